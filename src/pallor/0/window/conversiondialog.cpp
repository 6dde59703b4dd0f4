#include "pallor/0/window/conversiondialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>

namespace tessel::pallor0 {

Qt::CheckState CheckStateFor(int state)
{
    return state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

int FormStateOf(Qt::CheckState state)
{
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

QCheckBox* ConversionDialog::addCheck(QWidget* page, const char* name, const QString& caption, const QString& tip)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QWidget* ConversionDialog::addOkCancel(QPushButton** ok, QPushButton** cancel)
{
    auto* buttons = new QDialogButtonBox(this);
    *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    (*ok)->setObjectName(QStringLiteral("cmdOK"));
    *cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    (*cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(*ok, &QPushButton::clicked, this, [this] { ClickOK(); });
    connect(*cancel, &QPushButton::clicked, this, &QDialog::reject);
    return buttons;
}

void ConversionDialog::onCheck(QCheckBox* box, std::function<void(int)> set)
{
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
