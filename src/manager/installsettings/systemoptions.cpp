/*
 * Loads, checks and saves the Router's housekeeping options, and runs the dialog that edits them.
 * The dialog loads one copy of the options when it is built and keeps it unchanged. On OK it fills
 * a second copy from the controls, validates that against the loaded one, and writes it only when
 * nothing is refused. The day count is checked by one shared routine, both while the operator
 * types and again on OK. Most values are keys under the product root; the day count is a
 * configuration item reached through DataHandler.
 */
#include "manager/installsettings/systemoptions.h"

#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "router/housekeeping.h"
#include "router/updatecheck.h"
#include "ui/messageboxes.h"
#include "ui/product.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace tessel::installsettings {

namespace {

// load() and save() must use the same item name, or a saved age would not be found at the next
// start.
const QString kPurgeDays = QStringLiteral("Purge_EventLog_Days");

// The live check of the day box and the check on OK both give this refusal, so the operator sees
// the same message either way.
Refusal badDays()
{
    return {QStringLiteral("Invalid entry"), QStringLiteral("Please enter a valid number of days"),
            QStringLiteral("txtPurgeELIDays")};
}

} // namespace

void SystemOptions::load()
{
    const SettingsKey root{QString()};
    sysAdmin = root.read(QStringLiteral("SysAdmin"), QString());
    deadMsgNotify = router::DeadMessageNoticesOn(root.read(QStringLiteral("DeadMsgNotify"), QStringLiteral("1")));
    purgeEventLog = flagOf(root.read(QStringLiteral("PurgeELI"), QStringLiteral("0")));
    DataHandler data;
    purgeDays = data.ReadConfItem(ui::routerName(), kPurgeDays, purgeDays);
    // What the Router does with the value, not the value a fresh one is meant to have.
    updateChecks = router::AutomaticChecksOn(root.read(QStringLiteral("IUC"), QString()));
}

// The address is judged before the notices, so a malformed address is reported as such even when
// notices are on. The first refusal ends the check, and the caller gets one message and one field
// to focus.
Check SystemOptions::validate(const SystemOptions* shown) const
{
    // This method is const and the address must reach the store as typed, so the validator works
    // on a copy.
    QString copy = sysAdmin;
    if (!sysAdmin.isEmpty() && !modUtils::ValidateEmailAddress(copy))
        return Refusal{QStringLiteral("Invalid Address"), QStringLiteral("Please enter a valid e-mail address"),
                       QStringLiteral("txtSysAdmin")};
    // The Router sends no notice without an address, which the dialog says:
    // kept as loaded, that state is no error of the operator's.
    const bool keptAsShown = shown && shown->deadMsgNotify && shown->sysAdmin.isEmpty();
    // Loaded with notices on and no address, the same state passes again. Clearing an address that
    // was loaded, or ticking notices that were loaded off while the address is empty, is refused.
    // Without SHOWN there is no exception.
    if (deadMsgNotify && sysAdmin.isEmpty() && !keptAsShown)
        return Refusal{QStringLiteral("Dead Message Notifications"),
                       QStringLiteral("Please enter a valid e-mail address for the Systems Administrator"),
                       QStringLiteral("txtSysAdmin")};
    // The Router reads the age as a number: a refused day text is not saved.
    QString days = purgeDays;
    // The routine corrects its argument, so a difference afterwards means the text was not yet in
    // its final form: "400" comes back as "365" and is refused here, while "90" comes back equal
    // and passes.
    if (checkPurgeDays(days) || days != purgeDays)
        return badDays();
    return std::nullopt;
}

// Nothing is checked here, so validate() has to pass first. The values are written one by one, not
// as a unit.
void SystemOptions::save() const
{
    const SettingsKey root{QString()};
    root.write(QStringLiteral("SysAdmin"), sysAdmin);
    root.write(QStringLiteral("DeadMsgNotify"), flagText(deadMsgNotify));
    root.write(QStringLiteral("PurgeELI"), flagText(purgeEventLog));
    DataHandler data;
    data.WriteConfItem(ui::routerName(), kPurgeDays, purgeDays, false);
    root.write(QStringLiteral("IUC"), flagText(updateChecks));
}

// Spaces around the number are ignored and the text is read as a double, then rounded and brought
// into 1..365. TEXT is changed only on success; after a refusal it still holds what was typed.
Check SystemOptions::checkPurgeDays(QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return badDays();
    // The purge reads the age as digits alone: "1.5", "3e1" or " 30" would
    // stop it without a word, so the text becomes the whole number it means.
    const double whole = std::clamp(std::nearbyint(value), 1.0, 365.0);
    // The clamp comes before the cast, so even "1e12" fits an int and becomes "365". "0" and "-5"
    // become "1"; "1.5" becomes "2".
    text = QString::number(int(whole));
    return std::nullopt;
}

SystemOptionsDialog::SystemOptionsDialog(ui::MessageBoxes& boxes, QWidget* parent, ui::UserPicker pickEmailUser)
    : SettingsDialog(QStringLiteral("frmSysOptions"), QStringLiteral("System Options"), boxes, parent)
{
    QGridLayout* grid = nullptr;
    QGroupBox* management = frame(QStringLiteral("fraMangement"), QStringLiteral("Management"), grid);
    sysAdmin_ = textBox(grid, 0, QStringLiteral("txtSysAdmin"), QStringLiteral("SysAdmin's e-mail address:"),
                        QStringLiteral("Systems Administrator's e-mail address"), management);
    userListButton(grid, 0, QStringLiteral("cmdEmailUserList"), sysAdmin_, std::move(pickEmailUser));
    notify_ = checkBox(QStringLiteral("chkDeadMsgNotify"), QStringLiteral("&Dead message notifications"),
                       QStringLiteral("Notify Systems Administrator via e-mail of any dead messages found in the queues"),
                       management);
    grid->addWidget(notify_, 1, 0, 1, 2);
    noticeWait_ = new QLabel(QStringLiteral("No notices are sent until the administrator's address is entered."),
                             management);
    noticeWait_->setObjectName(QStringLiteral("lblNoticeWait"));
    noticeWait_->setWordWrap(true);
    grid->addWidget(noticeWait_, 2, 0, 1, 3);
    body()->addWidget(management);
    QGroupBox* pruning = frame(QStringLiteral("fraPruning"), QStringLiteral("Database Pruning"), grid);
    purge_ = checkBox(QStringLiteral("chkPurgeELI"), QStringLiteral("&Purge Event log items older than:"),
                      QStringLiteral("Enable/Disable purging of Event log items"), pruning);
    days_ = new QLineEdit(pruning);
    days_->setObjectName(QStringLiteral("txtPurgeELIDays"));
    days_->setToolTip(QStringLiteral("Purge all items older than the defined number of days"));
    grid->addWidget(purge_, 0, 0);
    grid->addWidget(days_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Days"), pruning), 0, 2);
    body()->addWidget(pruning);
    QGroupBox* updates = frame(QStringLiteral("fraUpdates"), QStringLiteral("Software Updates"), grid);
    updates_ = checkBox(QStringLiteral("chkIUC"), QStringLiteral("Periodically check for program &updates"),
                        QStringLiteral("Enable/Disable Automatic Update Checks via the Internet"), updates);
    grid->addWidget(updates_, 0, 0);
    body()->addWidget(updates);

    // The controls are filled before their signals are connected. Otherwise a stored day text that
    // is no number would raise a message box while the dialog is still being built.
    loaded_.load();
    sysAdmin_->setText(loaded_.sysAdmin);
    notify_->setChecked(loaded_.deadMsgNotify);
    purge_->setChecked(loaded_.purgeEventLog);
    days_->setText(loaded_.purgeDays);
    updates_->setChecked(loaded_.updateChecks);
    connect(days_, &QLineEdit::textChanged, this, &SystemOptionsDialog::daysEdited);
    connect(notify_, &QCheckBox::toggled, this, &SystemOptionsDialog::showNoticeWait);
    connect(sysAdmin_, &QLineEdit::textChanged, this, &SystemOptionsDialog::showNoticeWait);
    // The signals were connected after the controls were filled, so the label's first state has to
    // be set by hand.
    showNoticeWait();
    note()->setText(restartRouterNote());
}

void SystemOptionsDialog::showNoticeWait()
{
    noticeWait_->setVisible(notify_->isChecked() && sysAdmin_->text().isEmpty());
}

// A refused text stays in the box, selected, so the next key replaces it. Emptying the box counts
// as a refusal too. An accepted text is replaced by its corrected form.
void SystemOptionsDialog::daysEdited()
{
    QString text = days_->text();
    if (const Check refusal = SystemOptions::checkPurgeDays(text)) {
        boxes().show(this, ui::BoxIcon::Exclamation, refusal->title, refusal->text);
        days_->setFocus();
        days_->selectAll();
        return;
    }
    // setText emits textChanged and so calls this method again. The comparison ends that: "400" is
    // set to "365", and the second pass finds "365" unchanged.
    if (text != days_->text())
        days_->setText(text);
}

Check SystemOptionsDialog::checkAndSave()
{
    SystemOptions s;
    s.sysAdmin = sysAdmin_->text();
    s.deadMsgNotify = notify_->isChecked();
    s.purgeEventLog = purge_->isChecked();
    s.purgeDays = days_->text();
    s.updateChecks = updates_->isChecked();
    // loaded_ still holds what the dialog showed at first, which is what lets an untouched dialog
    // without an address be saved.
    if (Check refusal = s.validate(&loaded_))
        return refusal;
    s.save();
    return std::nullopt;
}

} // namespace tessel::installsettings
