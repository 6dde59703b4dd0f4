/*
 * Keeps the mobile-number filter in the settings store and lets the operator edit it. The dialog's
 * constructor builds the controls and fills them from a freshly loaded AccountOptions;
 * checkAndSave goes the other way, from the controls through a new AccountOptions to the store.
 * Two guards hold the mask to its length: an event filter for typed keys and a textChanged handler
 * for text that arrives any other way.
 */
#include "manager/installsettings/accountoptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>

namespace tessel::installsettings {

namespace {
const QString kKey = QStringLiteral("Accounts");
}

void AccountOptions::load()
{
    const SettingsKey key(kKey);
    filterMobileNumbers = flagOf(key.read(QStringLiteral("FilterMobileNumbers"), QStringLiteral("0")));
    // The member's own value is the default, so on a fresh object a missing entry leaves the mask
    // "-( )".
    mobileNumberFilter = key.read(QStringLiteral("MobileNumberFilter"), mobileNumberFilter);
}

void AccountOptions::save() const
{
    const SettingsKey key(kKey);
    key.write(QStringLiteral("FilterMobileNumbers"), flagText(filterMobileNumbers));
    key.write(QStringLiteral("MobileNumberFilter"), mobileNumberFilter);
}

AccountOptionsDialog::AccountOptionsDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmAcctOptions"), QStringLiteral("Accounts Connector Options"), boxes, parent)
{
    note()->hide();
    QGridLayout* grid = nullptr;
    QGroupBox* settings = frame(QStringLiteral("fraSettings"), QStringLiteral("Settings"), grid);
    filter_ = checkBox(QStringLiteral("chkFilterMobileNumbers"), QStringLiteral("&Apply filter to mobile numbers"),
                       QStringLiteral("Cheking this option applies the character filter (below) to the mobile "
                                      "number field in each SMS user record"),
                       settings);
    grid->addWidget(filter_, 0, 0, 1, 2);
    mask_ = textBox(grid, 1, QStringLiteral("txtMobileNumberFilter"), QStringLiteral("Filter Mask:"),
                    QStringLiteral("Characters that should be filtered from the SMS users mobile number field"), settings);
    // At 16 characters typing stops, even over a selection; a change that
    // leaves more (a paste) keeps the first 16.
    mask_->installEventFilter(this);
    // Cutting the text emits textChanged again, now with 16 characters, so the nested call does
    // nothing. Being connected before the load below, it also shortens a longer stored mask.
    connect(mask_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() > AccountOptions::kMaskLength)
            mask_->setText(text.left(AccountOptions::kMaskLength));
    });
    body()->addWidget(settings);

    AccountOptions s;
    s.load();
    filter_->setChecked(s.filterMobileNumbers);
    mask_->setText(s.mobileNumberFilter);
    mask_->end(false);
    // Set directly, since the connection below comes after the check box got its state and reports
    // later changes only.
    mask_->setEnabled(s.filterMobileNumbers);
    connect(filter_, &QCheckBox::toggled, mask_, &QLineEdit::setEnabled);
}

// Returning true swallows the key. With 16 characters in the box an "x" is dropped, with 15 it
// passes; arrows and Ctrl+V carry no printable text and pass at any length.
bool AccountOptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mask_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Backspace && !key->text().isEmpty() && key->text().at(0).isPrint()
            && mask_->text().size() >= AccountOptions::kMaskLength)
            return true;
    }
    return SettingsDialog::eventFilter(watched, event);
}

Check AccountOptionsDialog::checkAndSave()
{
    AccountOptions s;
    s.filterMobileNumbers = filter_->isChecked();
    s.mobileNumberFilter = mask_->text();
    s.save();
    return std::nullopt;
}

} // namespace tessel::installsettings
