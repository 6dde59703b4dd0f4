/*
 * Carries what conversion settings windows have in common: a click reaches the form through the
 * given setter and the controls are then filled from it again, and the form learns of each show
 * and hide event.
 */
#include "pallor/0/window/conversiondialog.h"

#include "pallor/window/dialogparts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>

namespace tessel::pallor0 {

QCheckBox* ConversionDialog::addCheck(QWidget* page, const char* name, const QString& caption, const QString& tip)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QWidget* ConversionDialog::addOkCancel(QPushButton** ok, QPushButton** cancel)
{
    // The buttons are found by object name below and would be null under other names.
    QDialogButtonBox* buttons = pallor::makeOkCancel(this, [this] { ClickOK(); });
    *ok = buttons->findChild<QPushButton*>(QStringLiteral("cmdOK"));
    *cancel = buttons->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    return buttons;
}

void ConversionDialog::onCheck(QCheckBox* box, std::function<void(int)> set)
{
    // The clicked signal comes from the user's clicks, not from setCheckState, so ShowForm does
    // not set this off.
    connect(box, &QCheckBox::clicked, this, [this, box, set = std::move(set)] {
        if (showing_)
            return;
        set(FormStateOf(box->checkState()));
        ShowForm();
    });
}

void ConversionDialog::showEvent(QShowEvent* event)
{
    SetFormVisible(true);
    QDialog::showEvent(event);
}

void ConversionDialog::hideEvent(QHideEvent* event)
{
    SetFormVisible(false);
    QDialog::hideEvent(event);
}

} // namespace tessel::pallor0
