/*
 * Provides the common frame of the settings dialogs: the window with its note and buttons, the
 * path OK takes, and builders for the controls. A subclass fills body() in its constructor and
 * implements checkAndSave(). clickOk() applies the registered corrections, calls checkAndSave(),
 * and then either passes the refusal to refuse() or closes the dialog. Refusals find their control
 * by object name, so the names given to the builders must match those in the checks.
 */
#include "manager/installsettings/settingsdialog.h"

#include "ui/dialogkeys.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessel::installsettings {

namespace {

// Only text the operator changed is corrected.
void correctTyped(QLineEdit* box, const std::function<QString(const QString&)>& fix)
{
    if (!box->isModified())
        return;
    const QString fixed = fix(box->text());
    // setText() also clears the modified flag, so a corrected text is not corrected again until
    // the operator types, and isModified() is false from then on. A text that already fits keeps
    // its flag.
    if (fixed != box->text())
        box->setText(fixed);
}

// Owned by the box it watches, so it goes away together with it and its pointer does not dangle.
class LeaveFilter : public QObject {
public:
    LeaveFilter(QLineEdit* box, std::function<QString(const QString&)> fix) : QObject(box), box_(box), fix_(std::move(fix)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            correctTyped(box_, fix_);
        // The event is only observed; returning true would keep the box from handling its own loss
        // of focus.
        return false;
    }

private:
    QLineEdit* box_;
    std::function<QString(const QString&)> fix_;
};

} // namespace

void SettingsDialog::correctOnLeaving(QLineEdit* box, Fix fix)
{
    // The filter takes its copy before the next line moves the function into the list that
    // clickOk() runs through.
    box->installEventFilter(new LeaveFilter(box, fix));
    corrections_.append({box, std::move(fix)});
}

SettingsDialog::SettingsDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes)
{
    setObjectName(id);
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // At least 460 pixels wide, and never narrower than the content: an
    // explicit minimum width would stop the layout from enforcing its own.
    layout->addStrut(460);
    // Added before the note, so fields that a subclass puts in later still appear above the note
    // and the buttons.
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblNote"));
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    ok_->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(ok_, &QPushButton::clicked, this, &SettingsDialog::clickOk);
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
    layout->addWidget(buttons);
    // The buttons are made before the subclass's fields, which come first all the same.
    ui::settleDialogKeys(this);
}

void SettingsDialog::clickOk()
{
    // Enter leaves the focus where it is: the field it is in is corrected here.
    for (const Correction& correction : corrections_)
        correctTyped(correction.box, correction.fix);
    // checkAndSave() has already stored the values when it returns no refusal; accept() only
    // closes the dialog.
    if (const Check refusal = checkAndSave()) {
        refuse(*refusal);
        return;
    }
    accept();
}

void SettingsDialog::refuse(const Refusal& refusal)
{
    if (refusal.title.isEmpty())
        return; // a failure that ends the handler without a message
    boxes_.show(this, ui::BoxIcon::Critical, refusal.title, refusal.text);
    // An empty name would match any child: such a refusal moves no focus.
    QWidget* field = refusal.field.isEmpty() ? nullptr : findChild<QWidget*>(refusal.field);
    // A tab widget keeps its pages in an inner stacked widget, so a page is recognised by its
    // parent being that stack and its grandparent the tab widget. The walk goes on up to the
    // dialog, which also brings outer tabs forward when tabs are nested.
    if (field) {
        // A field on another tab: that tab comes to the front first.
        for (QWidget* page = field; page && page != this; page = page->parentWidget())
            if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget()))
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                    tabs->setCurrentWidget(page);
        field->setFocus(Qt::OtherFocusReason);
        if (auto* box = qobject_cast<QLineEdit*>(field))
            box->selectAll();
    }
}

// The box has no parent yet: the caller has to add it to a layout, as RulesHostDialog does with
// body(), and the dialog then owns it.
QGroupBox* SettingsDialog::frame(const QString& name, const QString& caption, QGridLayout*& grid)
{
    auto* box = new QGroupBox(caption);
    box->setObjectName(name);
    grid = new QGridLayout(box);
    return box;
}

QPushButton* SettingsDialog::userListButton(QGridLayout* grid, int row, const QString& name, QLineEdit* box,
                                           ui::UserPicker pick)
{
    auto* button = new QPushButton(QStringLiteral("..."), box->parentWidget());
    button->setObjectName(name);
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
    // Has to come before the connect below, which moves the picker away.
    button->setEnabled(bool(pick));
    grid->addWidget(button, row, 2);
    connect(button, &QPushButton::clicked, this, [this, box, pick = std::move(pick)] {
        // Nothing chosen (Cancel, the close box, OK on no entry) keeps the text.
        const std::optional<QString> chosen = pick(this);
        if (chosen && !chosen->isEmpty())
            box->setText(*chosen);
        box->setFocus();
        // Puts the cursor behind the text without selecting it, so further typing does not replace
        // the choice.
        box->end(false);
    });
    return button;
}

QLineEdit* SettingsDialog::textBox(QGridLayout* grid, int row, const QString& name, const QString& label,
                                   const QString& tip, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    auto* caption = new QLabel(label, parent);
    // Lets a shortcut letter marked with & in the label move the focus to the box.
    caption->setBuddy(box);
    grid->addWidget(caption, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

QCheckBox* SettingsDialog::checkBox(const QString& name, const QString& caption, const QString& tip, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

// The caller's array needs a slot for each choice, as its size is not checked. The buttons get
// their parent from the grid; radio buttons under one parent exclude each other, so separate
// groups need separate frames. Three choices with inColumn set fill rows 0 to 2 of column 0.
void SettingsDialog::optionButtons(QGridLayout* grid, const QString& name, std::initializer_list<Choice> choices,
                                   QRadioButton** buttons, bool inColumn)
{
    int i = 0;
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.caption));
        button->setObjectName(name + QString::number(i));
        button->setToolTip(QString::fromUtf8(choice.tip));
        grid->addWidget(button, inColumn ? i : 0, inColumn ? 0 : i);
        buttons[i++] = button;
    }
}

} // namespace tessel::installsettings
