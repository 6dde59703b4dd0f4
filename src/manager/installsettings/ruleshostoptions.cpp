/*
 * Loads, checks and stores the rules host's polling interval and its account cache flag, and
 * builds the dialog that edits them. The dialog keeps no model: the constructor loads one to fill
 * the controls, and OK builds a new one from the controls and saves it.
 */
#include "manager/installsettings/ruleshostoptions.h"

#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tessel::installsettings {

// The fields' current values serve as fallbacks, so missing entries leave a fresh object at its
// defaults.
void RulesHostOptions::load()
{
    const SettingsKey key(keyName());
    pollingInt = key.read(QStringLiteral("PollingInt"), pollingInt);
    cacheUserAccounts = flagOf(key.read(QStringLiteral("CacheUserAccounts"), flagText(cacheUserAccounts)));
}

void RulesHostOptions::save() const
{
    const SettingsKey key(keyName());
    key.write(QStringLiteral("PollingInt"), pollingInt);
    key.write(QStringLiteral("CacheUserAccounts"), flagText(cacheUserAccounts));
}

QString RulesHostOptions::cacheNote()
{
    return QStringLiteral("By checking this option, ") + displayName()
           + QStringLiteral(" performance is improved. However if you add, edit ")
           + QStringLiteral("or delete users in the accounts database, the ") + displayName()
           + QStringLiteral(" must be stopped and restarted for changes to take effect.");
}

RulesHostDialog::RulesHostDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmConfArbiter"), QStringLiteral("Arbiter Properties"), boxes, parent)
{
    // Set by frame(), which hands back the grid it makes inside the group box.
    QGridLayout* grid = nullptr;
    QGroupBox* settings = frame(QStringLiteral("fraRulesConfig"), QStringLiteral("Settings"), grid);
    interval_ = textBox(grid, 0, QStringLiteral("txtPollingInterval"), QStringLiteral("Polling Interval:"),
                        QStringLiteral("Frequency in which the service checks its queues"), settings);
    grid->addWidget(new QLabel(QStringLiteral("Seconds"), settings), 0, 2);
    cache_ = checkBox(QStringLiteral("chkCacheUserAccounts"), QStringLiteral("C&ache user accounts"),
                      QStringLiteral("Checking this option improves rules processing performance"), settings);
    // Spans the three columns of the row above: label, text box and unit.
    grid->addWidget(cache_, 1, 0, 1, 3);
    body()->addWidget(settings);

    RulesHostOptions s;
    s.load();
    // setText() clears the box's modified flag, which checkAndSave() relies on to recognise a
    // stored value nobody touched. setChecked() likewise emits no clicked signal, so loading a
    // ticked box does not bring the note.
    interval_->setText(s.pollingInt);
    cache_->setChecked(s.cacheUserAccounts);
    // Only an operator's click that ticks the box brings the note.
    connect(cache_, &QCheckBox::clicked, this, [this](bool ticked) {
        // The call needs this-> because the constructor's parameter of the same name hides the
        // accessor, and the parameter is not captured.
        if (ticked)
            this->boxes().show(this, ui::BoxIcon::Information, QStringLiteral("Please Note"), RulesHostOptions::cacheNote());
    });
    note()->setText(restartServiceNote(RulesHostOptions::displayName()));
}

Check RulesHostDialog::checkAndSave()
{
    // No load() is needed, since both fields are overwritten from the controls. A typed "61" is
    // refused and a typed "010" is stored as "10", while a stored "90" left alone is written back
    // as "90".
    RulesHostOptions s;
    s.pollingInt = interval_->text();
    // Refused outside the window's range, never replaced by another number;
    // a stored value left alone is kept as it is.
    if (interval_->isModified())
        if (Check refusal = checkWholeNumber(s.pollingInt, RulesHostOptions::kMinPollingInt,
                                             RulesHostOptions::kMaxPollingInt,
                                             QStringLiteral("The Polling Interval (seconds)"), interval_->objectName()))
            return refusal;
    s.cacheUserAccounts = cache_->isChecked();
    s.save();
    return std::nullopt;
}

} // namespace tessel::installsettings
