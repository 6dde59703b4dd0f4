/*
 * Edits the costs that apply per network, direction and time span. loadRow copies a list row into
 * the form; fields gathers the form into a CostFields, which addOrUpdate validates, compares with
 * the stored records for conflicts and saves through model_. After a successful save or a
 * confirmed removal the form is cleared and the list read again. The time boxes are also checked
 * on their own, when the focus leaves them.
 */
#include "manager/routing/costdialog.h"

#include "manager/routing/prefixdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QTreeWidget>

namespace tessel::routing {

namespace {

const QString kAllNetworks = QStringLiteral("2");
const QString kStartOfDay = QStringLiteral("00:00:00");
const QString kEndOfDay = QStringLiteral("23:59:59");

QLineEdit* textBox(const char* name, const QString& tip)
{
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QString directionText(const QString& letter)
{
    // Every text starts with an empty string, so without the second test an empty letter would
    // pick the first direction.
    for (const QString& text : kCostDirections)
        if (text.startsWith(letter) && !letter.isEmpty())
            return text;
    return QString();
}

} // namespace

CostDialog::CostDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : ListEditorDialog(boxes,
                       {QStringLiteral("frmEditCosts"), QStringLiteral("Edit Costs"), QStringLiteral("fraCost"),
                        QStringLiteral("Cost"), QStringLiteral("lstCosts"), QStringLiteral("txtCostID")},
                       parent)
{
    name_ = textBox("txtCostName", QStringLiteral("Name of cost"));
    start_ = textBox("txtStartTime", QStringLiteral("Start time for this cost"));
    end_ = textBox("txtEndTime", QStringLiteral("End time for this cost"));
    cost_ = textBox("txtCost", QStringLiteral("Cost in local currency"));
    network_ = new QComboBox;
    network_->setObjectName(QStringLiteral("dtcNetworks"));
    network_->setToolTip(QStringLiteral("Network to which this cost is associated"));
    direction_ = new QComboBox;
    direction_->setObjectName(QStringLiteral("dtcDirection"));
    direction_->setToolTip(QStringLiteral("Message direction this cost applies to"));
    enabled_ = new QCheckBox(QStringLiteral("&Enabled"));
    enabled_->setObjectName(QStringLiteral("chkEnabled"));
    enabled_->setToolTip(QStringLiteral(" Enable/Disable cost"));
    enabled_->setChecked(true);
    form()->addRow(QStringLiteral("Name:"), name_);
    form()->addRow(QStringLiteral("Start Time:"), start_);
    form()->addRow(QStringLiteral("End Time:"), end_);
    form()->addRow(QStringLiteral("Cost"), cost_);
    form()->addRow(QStringLiteral("Network:"), network_);
    form()->addRow(QStringLiteral("Direction:"), direction_);
    form()->addRow(enabled_);
    for (QLineEdit* box : {start_, end_})
        box->installEventFilter(this);

    start_->setText(kStartOfDay);
    end_->setText(kEndOfDay);
    cost_->setText(CostEditorModel::currencyText(QStringLiteral("0")));
    // Column widths of 1330, 2200, 900, 900, 650, 450 and 780 twips at
    // least; wider where the headers or the rows need it.
    quietly([this] {
        // Columns 7 and 8, of width 0, carry the ids that loadRow and removeRow read by position,
        // so a column moved here has to move there too.
        setColumns({QStringLiteral("Cost Name"), QStringLiteral("Network"), QStringLiteral("Start Time"),
                    QStringLiteral("End Time"), QStringLiteral("Value"), QStringLiteral("Dir"),
                    QStringLiteral("Enabled"), QStringLiteral("CostID"), QStringLiteral("NetworkID")},
                   {100, 150, 72, 72, 60, 36, 60, 0, 0});
    });
    refreshList();
    refreshChoosers();
}

QWidget* CostDialog::firstField() const
{
    return name_;
}

void CostDialog::refreshList()
{
    refreshRows([this] { return model_.costs(); });
}

void CostDialog::refreshChoosers()
{
    try {
        // When the list lacks that id, findData gives -1 and nothing is selected, and fields then
        // returns an empty network id.
        if (fillNetworkChooser(network_, networkChoices()))
            network_->setCurrentIndex(network_->findData(kAllNetworks));
    } catch (const std::exception&) {
        // Without the networks the direction chooser stays empty too.
        return;
    }
    direction_->clear();
    direction_->addItems(kCostDirections);
    direction_->setCurrentIndex(0);
}

void CostDialog::leaveTimeBox(QLineEdit* box)
{
    quietly([&] {
        // A valid time is written back in the model's normal form; any other text stays in the box
        // and is refused.
        if (const std::optional<QString> time = CostEditorModel::normalTime(box->text())) {
            box->setText(*time);
            return;
        }
        refuse(Refusal{QStringLiteral("Invalid entry"),
                       box == start_ ? QStringLiteral("Please enter a valid start time")
                                     : QStringLiteral("Please enter a valid end time"),
                       box->objectName()},
               true);
    });
}

bool CostDialog::eventFilter(QObject* watched, QEvent* event)
{
    // While a check is running, further focus changes go straight to the base class, so the check
    // can't start inside itself.
    if ((watched == start_ || watched == end_) && event->type() == QEvent::FocusOut && !checkingTime_) {
        // Only a move of the focus inside the window checks the box, not the
        // message box that the check itself shows.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup menu leaves half-typed text alone.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The box ends its own focus first (it drops its selection), so
            // that a refused text stays selected.
            checkingTime_ = true;
            watched->event(event);
            leaveTimeBox(static_cast<QLineEdit*>(watched));
            checkingTime_ = false;
            // The box has already handled the event through the direct call above, so it must not
            // be delivered a second time.
            return true;
        }
    }
    return ListEditorDialog::eventFilter(watched, event);
}

void CostDialog::clearFields()
{
    name_->clear();
    start_->setText(kStartOfDay);
    end_->setText(kEndOfDay);
    cost_->setText(CostEditorModel::currencyText(QStringLiteral("0")));
    network_->setCurrentIndex(network_->findData(kAllNetworks));
    direction_->setCurrentIndex(direction_->findText(kCostDirections.first()));
}

void CostDialog::loadRow(const QTreeWidgetItem& row)
{
    name_->setText(row.text(0));
    // Selected by the id in column 8, because the chooser is searched by item data and not by the
    // caption in column 1.
    network_->setCurrentIndex(network_->findData(row.text(8)));
    start_->setText(row.text(2));
    end_->setText(row.text(3));
    cost_->setText(row.text(4));
    // The Dir column is matched as a prefix of the full direction texts; without a match findText
    // gets an empty string.
    direction_->setCurrentIndex(direction_->findText(directionText(row.text(5))));
    enabled_->setChecked(row.text(6) == QLatin1String("Yes"));
    idBox()->setText(row.text(7));
}

CostFields CostDialog::fields() const
{
    // Filled by position, so the order has to match the members of CostFields.
    return CostFields{idBox()->text(),
                      name_->text(),
                      start_->text(),
                      end_->text(),
                      cost_->text(),
                      network_->currentIndex() >= 0 ? network_->currentData().toString() : QString(),
                      direction_->currentText(),
                      enabled_->isChecked()};
}

// Invalid fields and a duplicate name end the method with nothing saved; an overlap in network and
// times only switches the cost off and still saves it.
void CostDialog::addOrUpdate()
{
    CostFields entered = fields();
    if (const Check refusal = CostEditorModel::validate(entered)) {
        refuse(*refusal, refusal->field == cost_->objectName());
        return;
    }
    // The records are read inside run as well, so a failure to fetch them is handled the same way
    // as one in the comparison.
    CostConflict conflict;
    // A failing check is reported and counts as no conflict.
    run([&] { conflict = CostEditorModel::findConflict(entered, model_.records()); });
    if (conflict.sameName) {
        refuse(Refusal{QStringLiteral("Duplicate cost name found"),
                       QStringLiteral("There is already a cost item named ") + conflict.name, name_->objectName()},
               true);
        return;
    }
    if (!conflict.name.isEmpty()) {
        if (enabled_->isChecked())
            inform(QStringLiteral("Duplicate cost parameters detected"),
                   QStringLiteral("The network and times entered overlap with an existing cost item named '") +
                       conflict.name + QStringLiteral("'.\r\n\r\nThe record will be saved but not enabled"));
        enabled_->setChecked(false);
    }
    // Read again, because the overlap branch may have unticked the box after fields took its copy.
    // A cost entered as enabled that overlaps another would otherwise be saved as enabled.
    entered.enabled = enabled_->isChecked();
    if (entered.enabled && entered.networkId == kAllNetworks) {
        inform(QStringLiteral("Please note"),
               QStringLiteral("Individual network cost items will take precedence over any 'All Networks' entries"));
        cost_->setFocus();
    }
    const bool saved = model_.save(entered);
    // Done before the result is tested, so a failed save also leaves this id in the box for the
    // next attempt.
    idBox()->setText(entered.costId);
    if (!saved) {
        refuse(Refusal{QStringLiteral("Item not saved"), QStringLiteral("Cost item could not be written to the database"),
                       {}});
        // Leaves the form as typed; clear runs only after a successful save.
        return;
    }
    clear();
    refreshList();
}

void CostDialog::removeRow(const QTreeWidgetItem& row)
{
    if (!confirm(QStringLiteral("Are you sure you want to remove this cost item?")))
        return;
    // row has to stay valid until its id is read, so the list may be reloaded only after the
    // remove.
    clear();
    // The list shows what is stored, whatever the delete's answer.
    model_.remove(row.text(7));
    refreshList();
}

} // namespace tessel::routing
