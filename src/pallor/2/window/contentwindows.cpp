/*
 * Shows the two dialogs for the SMS criteria: a settings window with the hand-off options and the
 * criteria list, and an editor it opens for one criterion. Each dialog copies its controls into a
 * plain settings or editor object, which checks and stores them, and then sets its controls from
 * that object's answers. The editor writes to the store itself, so the settings window reads the
 * whole list again after each editor run or removal. A refused entry leaves a dialog open, while a
 * ComError on OK closes it as cancelled.
 */
#include "pallor/2/window/contentwindows.h"

#include "pallor/window/dialogparts.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::pallor2 {

using pallor::makeButton;

namespace {

// Names the source in the ComError that RemoveSelected builds itself.
const QString kRuleSource = QStringLiteral("SMS ECL");

// Returns the widget with its own type, so creating, naming and storing it fit in one expression.
// An empty tip leaves the tool tip unset.
template <typename Widget>
Widget* Named(Widget* widget, const char* name, const QString& tip = QString())
{
    widget->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        widget->setToolTip(tip);
    return widget;
}

QComboBox* DropDownList(const QStringList& entries, const char* name, const QString& tip, QWidget* parent)
{
    auto* box = Named(new QComboBox(parent), name, tip);
    box->addItems(entries);
    return box;
}

// The list columns: ID 500 twips, Name, Condition and Value sharing what is
// left beside ID and Enabled, Enabled and Forward 800, E-mail Address 2500
// (the ConfID column is hidden).
void SizeCriteriaColumns(QTreeWidget* list, int listTwips)
{
    // For 7000 twips this is (7000 - 1300) / 3 = 1900 for each of the three columns. The absolute
    // value keeps the width from going negative when the list is narrower than 1300.
    const int shared = std::abs(listTwips - (500 + 800)) / 3;
    const int twips[] = {500, shared, shared, shared, 800, 800, 2500};
    int total = 0;
    for (int column = 0; column < 7; ++column) {
        list->setColumnWidth(column, ui::toPixels(twips[column]));
        // The width is read back because the header may not grant exactly what was asked, and the
        // minimum below must fit the real columns.
        total += list->columnWidth(column);
    }
    // Never narrower than its columns, so that the last ones (Forward, the
    // e-mail address) show without scrolling.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(total + 2 * list->frameWidth() + scrollBar);
}

} // namespace

// The ConfID only decides the caption and which row OK replaces; it loads nothing. To change a
// criterion the caller must also call Fill before showing the dialog. The editor object keeps a
// reference to data_, so data_ has to stay declared before it.
CriterionDialog::CriterionDialog(ui::MessageBoxes& boxes, ui::UserPicker numberPicker, ui::UserPicker addressPicker,
                                 const QString& editedConfID, QWidget* parent)
    : QDialog(parent), boxes_(boxes), editor_(data_, editedConfID)
{
    setObjectName(QStringLiteral("frmCriterion"));
    setWindowTitle(editor_.Caption());

    auto* frame = new QGroupBox(QStringLiteral("Criteria"), this);
    txtCriteriaID_ = Named(new QLineEdit(frame), "txtCriteriaID", QStringLiteral("A unique ID number"));
    txtCriteriaName_ = Named(new QLineEdit(frame), "txtCriteriaName", QStringLiteral("A unique name"));
    dtcCondition_ = DropDownList(CriterionEditor::Conditions(), "dtcCondition", QStringLiteral("Select a condition"),
                                 frame);
    txtValue_ = Named(new QLineEdit(frame), "txtValue", QStringLiteral("Criterion value"));
    cmdSMSUserList_ = makeButton(QStringLiteral("..."), "cmdSMSUserList", frame);
    dtcCOMPort_ = DropDownList(CriterionEditor::Ports(), "dtcCOMPort",
                               QStringLiteral("The COM port the GSM device is attached to"), frame);
    chkEnabled_ = Named(new QCheckBox(QStringLiteral("&Enabled"), frame), "chkEnabled",
                        QStringLiteral("Enabled/Disable this exception criteria"));
    chkForwardToEmail_ = Named(new QCheckBox(QStringLiteral("&Forward to e-mail address:"), frame), "chkForwardToEmail",
                               QStringLiteral("Forward this exception SMS message to the specified e-mail address"));
    txtForwardTo_ = Named(new QLineEdit(frame), "txtForwardTo");
    cmdGWUserList_ = makeButton(QStringLiteral("..."), "cmdGWUserList", frame);
    // Each picker button ties a button to the text box beside it, so both must exist by now.
    numberPicker_ = new pallor::PickerButton(cmdSMSUserList_, std::move(numberPicker), txtValue_);
    addressPicker_ = new pallor::PickerButton(cmdGWUserList_, std::move(addressPicker), txtForwardTo_);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(QStringLiteral("ID Number:"), frame), 0, 0);
    grid->addWidget(txtCriteriaID_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), frame), 1, 0);
    grid->addWidget(txtCriteriaName_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Condition:"), frame), 2, 0);
    grid->addWidget(dtcCondition_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Value:"), frame), 3, 0);
    grid->addWidget(txtValue_, 3, 1);
    // The port list shares its cell with the value box; ConditionChanged shows just one of them at
    // a time.
    grid->addWidget(dtcCOMPort_, 3, 1);
    grid->addWidget(cmdSMSUserList_, 3, 2);
    grid->addWidget(chkEnabled_, 4, 0, 1, 3);
    grid->addWidget(chkForwardToEmail_, 5, 0, 1, 3);
    grid->addWidget(txtForwardTo_, 6, 0, 1, 2);
    grid->addWidget(cmdGWUserList_, 6, 2);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(pallor::makeOkCancel(this, [this] { ClickOK(); }));
    resize(ui::toPixels(5400), sizeHint().height());

    connect(dtcCondition_, &QComboBox::currentTextChanged, this, [this] { ConditionChanged(); });
    // ClickOK reads the value from the text box even while that box is hidden, so a port picked by
    // the user has to be copied there.
    connect(dtcCOMPort_, &QComboBox::textActivated, this, [this](const QString& port) { txtValue_->setText(port); });
    connect(chkForwardToEmail_, &QCheckBox::toggled, this, [this] { ForwardChanged(); });
    dtcCondition_->setCurrentIndex(0);
    // The box already stands on its first entry once filled, so setting index 0 need not signal a
    // change. This call sets up the first state in any case.
    ConditionChanged();
    // The forward box starts unticked and has not signalled yet, so this call is what disables the
    // address controls at first.
    ForwardChanged();
}

// The condition has to be set before the value, because a change of condition runs
// ConditionChanged, which overwrites the value box. With "By Device" and "COM3", the box first
// gets the chosen port, "COM1", and then "COM3" from the line.
void CriterionDialog::Fill(const CriterionLine& line)
{
    txtCriteriaID_->setText(line.id);
    txtCriteriaName_->setText(line.name);
    // A stored code outside the four leaves no condition chosen.
    dtcCondition_->setCurrentIndex(dtcCondition_->findText(line.condition));
    txtValue_->setText(line.value);
    // A text value such as "COMPLAINT" passes this test too, but a box that is not editable
    // ignores a text missing from its entries.
    if (line.value.left(3) == QLatin1String("COM"))
        dtcCOMPort_->setCurrentText(line.value);
    // An empty flag, from a stored value that is neither yes nor no, leaves the box as it was.
    if (line.enabled == QLatin1String("Yes") || line.enabled == QLatin1String("No"))
        chkEnabled_->setChecked(line.enabled == QLatin1String("Yes"));
    if (line.forward == QLatin1String("Yes") || line.forward == QLatin1String("No"))
        chkForwardToEmail_->setChecked(line.forward == QLatin1String("Yes"));
    // The address is filled in even when forwarding is off, so saving the criterion again does not
    // lose it.
    txtForwardTo_->setText(line.forwardAddress);
}

// Passes the choice to the editor object and then sets the controls from its answers, so the rules
// for each condition stay in one place.
void CriterionDialog::ConditionChanged()
{
    // The port goes first because "By Device" takes the new value from it.
    editor_.port = dtcCOMPort_->currentText();
    editor_.SetCondition(dtcCondition_->currentText());
    txtValue_->setVisible(!editor_.showsPorts());
    cmdSMSUserList_->setVisible(!editor_.showsPorts());
    dtcCOMPort_->setVisible(editor_.showsPorts());
    // For the other text conditions the button stays visible but is not allowed.
    numberPicker_->SetAllowed(editor_.offersNumberPicker());
    // This replaces whatever was typed before, since a value entered for one condition does not
    // carry over to the next.
    txtValue_->setText(editor_.value);
}

// The address text itself is left alone, so unticking and ticking the box again brings it back.
void CriterionDialog::ForwardChanged()
{
    txtForwardTo_->setEnabled(chkForwardToEmail_->isChecked());
    addressPicker_->SetAllowed(chkForwardToEmail_->isChecked());
}

void CriterionDialog::ClickOK()
{
    try {
        editor_.id = txtCriteriaID_->text();
        editor_.name = txtCriteriaName_->text();
        // Assigned directly and not through SetCondition, which would empty the value.
        editor_.condition = dtcCondition_->currentText();
        editor_.value = txtValue_->text();
        editor_.port = dtcCOMPort_->currentText();
        editor_.enabled = chkEnabled_->isChecked();
        editor_.forward = chkForwardToEmail_->isChecked();
        editor_.forwardAddress = txtForwardTo_->text();
        if (const std::optional<pallor::Refusal> refusal = editor_.Accept()) {
            pallor::showRefusal(boxes_, this, *refusal);
            return;
        }
        accept();
    } catch (const ComError& failure) {
        // A failure of the store ends the dialog as cancelled, unlike a refusal, which the user
        // can correct and try again.
        pallor::showNonFatalError(boxes_, this, failure);
        reject();
    }
}

// Builds all controls first and loads the stored settings last, since loading writes into the
// controls. The address picker is copied, not moved, because it serves this window's own button
// and every editor opened later.
ContentSettingsWindow::ContentSettingsWindow(ui::MessageBoxes& boxes, ui::UserPicker numberPicker,
                                             ui::UserPicker addressPicker, QWidget* parent)
    : QDialog(parent), boxes_(boxes), numberPicker_(std::move(numberPicker)), addressPicker_(addressPicker),
      runEditor_([](CriterionDialog& editor) { return editor.exec(); })
{
    setObjectName(QStringLiteral("frmConfIn"));
    setWindowTitle(QStringLiteral("SMS Exception Control List Configuration"));

    auto* criteria = Named(new QGroupBox(QStringLiteral("Criteria"), this), "fraCriteria");
    // The ConfID sits in the last column, index 7, where EditSelected and RemoveSelected read it
    // back.
    lstCriteria_ = pallor::makeReportList("lstCriteria", QString(),
                                          {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Condition"),
                                           QStringLiteral("Value"), QStringLiteral("Enabled"), QStringLiteral("Forward"),
                                           QStringLiteral("E-mail Address"), QStringLiteral("ConfID")},
                                          7, criteria);
    SizeCriteriaColumns(lstCriteria_, 7000);
    cmdAddCriteria_ = makeButton(QStringLiteral("&Add..."), "cmdAddCriteria", criteria);
    cmdRemoveCriteria_ = makeButton(QStringLiteral("&Remove"), "cmdRemoveCriteria", criteria);
    pallor::editOnEnterKey(lstCriteria_, [this] { EditSelected(); });
    pallor::removeOnDeleteKey(lstCriteria_, cmdRemoveCriteria_, [this] { RemoveSelected(); });
    connect(lstCriteria_, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(cmdAddCriteria_, &QPushButton::clicked, this, &ContentSettingsWindow::AddCriterion);
    connect(cmdRemoveCriteria_, &QPushButton::clicked, this, &ContentSettingsWindow::RemoveSelected);
    auto* criteriaButtons = new QHBoxLayout;
    criteriaButtons->addStretch();
    criteriaButtons->addWidget(cmdAddCriteria_);
    criteriaButtons->addWidget(cmdRemoveCriteria_);
    auto* criteriaLayout = new QVBoxLayout(criteria);
    criteriaLayout->addWidget(lstCriteria_);
    criteriaLayout->addLayout(criteriaButtons);

    auto* handOff = Named(new QGroupBox(QStringLiteral("Hand Off Incoming SMS Messages"), this), "fraHandOff");
    const struct {
        const char* caption;
        const char* tip;
    } options[] = {
        {"&None", "Do not process any incoming SMS messages"},
        {"Al&l", "Hand off all incoming SMS messages to external applications"},
        {"&By Criteria", "Only hand off incoming SMS messages that match the criteria defined below"},
    };
    auto* optionRow = new QHBoxLayout;
    for (int index = 0; index < 3; ++index) {
        optHandOff_[index] = new QRadioButton(QString::fromLatin1(options[index].caption), handOff);
        optHandOff_[index]->setObjectName(QStringLiteral("OptHandOff_%1").arg(index));
        optHandOff_[index]->setToolTip(QString::fromLatin1(options[index].tip));
        // The clicked signal comes from the user only, so ticking an option in code does not run
        // ChooseHandOff, which could clear the loaded forward setting.
        connect(optHandOff_[index], &QRadioButton::clicked, this, [this, index] { ChooseHandOff(index); });
        optionRow->addWidget(optHandOff_[index]);
    }
    optHandOff_[0]->setChecked(true);
    chkForwardToEmail_ = Named(new QCheckBox(QStringLiteral("&Forward to e-mail address:"), handOff),
                               "chkForwardToEmail",
                               QStringLiteral("Forward all exception SMS messages to the specified e-mail address"));
    txtForwardTo_ = Named(new QLineEdit(handOff), "txtForwardTo");
    cmdUserList_ = makeButton(QStringLiteral("..."), "cmdUserList", handOff);
    addressPickerButton_ = new pallor::PickerButton(cmdUserList_, addressPicker_, txtForwardTo_);
    // Using clicked here keeps UpdateHandOffControls, which sets this box itself, from calling
    // back into ForwardChanged.
    connect(chkForwardToEmail_, &QCheckBox::clicked, this, [this] { ForwardChanged(); });
    auto* forwardRow = new QHBoxLayout;
    forwardRow->addWidget(chkForwardToEmail_);
    forwardRow->addWidget(txtForwardTo_, 1);
    forwardRow->addWidget(cmdUserList_);
    auto* handOffLayout = new QVBoxLayout(handOff);
    handOffLayout->addLayout(optionRow);
    handOffLayout->addLayout(forwardRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(handOff);
    layout->addWidget(criteria, 1);
    layout->addWidget(pallor::makeOkCancel(this, [this] { ClickOK(); }));
    // The list's columns add up to 10300 twips and set its minimum width, so the layout can make
    // the window wider than this.
    resize(ui::toPixels(7400), ui::toPixels(5600));

    // Must come before LoadCriteriaList, which ends by setting the controls from these settings.
    settings_.LoadSettings();
    // The array has three buttons, so the index must be 0 to 2; LoadSettings keeps 0 for a stored
    // value outside that range.
    optHandOff_[settings_.handOffIndex]->setChecked(true);
    chkForwardToEmail_->setChecked(settings_.forwardToEmail);
    txtForwardTo_->setText(settings_.forwardAddress);
    LoadCriteriaList();
    UpdateHandOffControls();
}

// Rebuilds the list from the store, so items taken from it earlier are gone afterwards and the
// selection returns to the first row.
void ContentSettingsWindow::LoadCriteriaList()
{
    const std::optional<QString> failure = settings_.LoadCriteria();
    lstCriteria_->clear();
    // An item made with the list as its parent is added to it and owned by it, so clear also
    // deletes it.
    for (const CriterionLine& line : settings_.criteria())
        new QTreeWidgetItem(lstCriteria_, {line.id, line.name, line.condition, line.value, line.enabled, line.forward,
                                           line.forwardAddress, line.confID});
    if (lstCriteria_->topLevelItemCount() > 0)
        lstCriteria_->setCurrentItem(lstCriteria_->topLevelItem(0));
    UpdateHandOffControls();
    // The lines read before the failure stay.
    if (failure && isVisible())
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), *failure);
}

// The choice may clear the forward setting, and the update then shows that in the check box.
void ContentSettingsWindow::ChooseHandOff(int index)
{
    settings_.ChooseHandOff(index);
    UpdateHandOffControls();
}

void ContentSettingsWindow::ForwardChanged()
{
    // The tick must be stored before the update, which sets the box from settings_ and would
    // otherwise undo the click.
    settings_.forwardToEmail = chkForwardToEmail_->isChecked();
    UpdateHandOffControls();
}

// Works from settings_ to the controls only. The address text is not refreshed, so what the user
// is typing stays.
void ContentSettingsWindow::UpdateHandOffControls()
{
    const HandOffControls controls = settings_.Controls();
    lstCriteria_->setEnabled(controls.criteriaEnabled);
    cmdAddCriteria_->setEnabled(controls.criteriaEnabled);
    cmdRemoveCriteria_->setEnabled(controls.removeEnabled);
    chkForwardToEmail_->setChecked(settings_.forwardToEmail);
    chkForwardToEmail_->setEnabled(controls.forwardBoxEnabled);
    txtForwardTo_->setEnabled(controls.addressEnabled);
    addressPickerButton_->SetAllowed(controls.addressEnabled);
}

void ContentSettingsWindow::AddCriterion()
{
    CriterionDialog editor(boxes_, numberPicker_, addressPicker_, QString(), this);
    // The result is ignored and the list is read again even after a cancel, as the editor stores
    // its own changes.
    runEditor_(editor);
    LoadCriteriaList();
}

void ContentSettingsWindow::EditSelected()
{
    QTreeWidgetItem* item = lstCriteria_->currentItem();
    // With nothing selected an edit does nothing, whereas RemoveSelected treats the same case as
    // an error.
    if (!item || lstCriteria_->topLevelItemCount() == 0)
        return;
    // The texts are copied in the column order that LoadCriteriaList fills, so the two must change
    // together.
    const CriterionLine line{item->text(0), item->text(1), item->text(2), item->text(3),
                             item->text(4), item->text(5), item->text(6), item->text(7)};
    CriterionDialog editor(boxes_, numberPicker_, addressPicker_, line.confID, this);
    editor.Fill(line);
    runEditor_(editor);
    LoadCriteriaList();
}

void ContentSettingsWindow::RemoveSelected()
{
    QTreeWidgetItem* item = lstCriteria_->currentItem();
    // With no selection the window reports error 91, if it is visible, and closes as cancelled.
    // Criteria stored earlier stay stored, but unsaved hand-off settings are dropped.
    if (!item) {
        if (isVisible())
            pallor::showNonFatalError(boxes_, this,
                                      ComError(91, kRuleSource, QStringLiteral("No criterion is selected")));
        reject();
        return;
    }
    CriterionLine line;
    line.name = item->text(1);
    // Only a clear Yes goes on; any other answer leaves the row in place.
    if (boxes_.show(this, ui::BoxIcon::Question, ContentExceptionSettings::RemovalTitle(line),
                    QStringLiteral("Are you sure you want to remove this entry?"), ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return;
    // The ConfID has to be read before the reload, which deletes the item.
    settings_.RemoveCriterion(item->text(7));
    LoadCriteriaList();
}

void ContentSettingsWindow::ClickOK()
{
    // No signal carries typed text into settings_, so the address is fetched here; the option and
    // the tick are already there from their click handlers.
    settings_.forwardAddress = txtForwardTo_->text();
    try {
        if (const std::optional<pallor::Refusal> refusal = settings_.Accept()) {
            pallor::showRefusal(boxes_, this, *refusal);
            return;
        }
    } catch (const ComError& failure) {
        // The box is shown only over a visible window, but the window is closed as cancelled
        // either way.
        if (isVisible())
            pallor::showNonFatalError(boxes_, this, failure);
        reject();
        return;
    }
    // Reached only when Accept gave no refusal and no ComError, so the settings have been saved by
    // now.
    accept();
}

} // namespace tessel::pallor2
