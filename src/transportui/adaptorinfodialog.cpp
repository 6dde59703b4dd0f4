#include "transportui/adaptorinfodialog.h"

#include "ui/windowplacement.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::transportui {

AdaptorInfoDialog::AdaptorInfoDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConfig_NCM"));
    setWindowTitle(QStringLiteral("Handlink Library Connector"));
    auto* layout = new QVBoxLayout(this);
    auto* support = new QLabel(QStringLiteral("The Nokia 2.1 SMS library supports the following devices:"), this);
    support->setObjectName(QStringLiteral("lblSupport"));
    layout->addWidget(support);
    devices_ = new QTreeWidget(this);
    devices_->setObjectName(QStringLiteral("lstDevices"));
    devices_->setToolTip(QStringLiteral("Supported Nokia cellphones"));
    devices_->setRootIsDecorated(false);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    devices_->setHeaderLabels({QStringLiteral("Phone Model"), QStringLiteral("Connection Method")});
    static const char* const models[][2] = {
        {"Nokia 5110", "DAU-9P Cable"}, {"Nokia 5130", "DAU-9P Cable"}, {"Nokia 5190", "DAU-9P Cable"},
        {"Nokia 6110", "DAU-9P Cable"}, {"Nokia 6130", "DAU-9P Cable"}, {"Nokia 6150", "DAU-9P Cable"},
        {"Nokia 6190", "DAU-9P Cable"}, {"Nokia 7110", "DLR-3P Cable"}, {"Nokia 7160", "DLR-3P Cable"},
        {"Nokia 7190", "DLR-3P Cable"}};
    for (const auto& model : models)
        new QTreeWidgetItem(devices_, {QLatin1String(model[0]), QLatin1String(model[1])});
    devices_->installEventFilter(this);
    layout->addWidget(devices_, 1);
    auto* useConMan =
        new QLabel(QStringLiteral("Use 'Nokia Connection Manager' in the Control Panel to configure your device"), this);
    useConMan->setObjectName(QStringLiteral("lblUseConMan"));
    useConMan->setWordWrap(true);
    layout->addWidget(useConMan);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(380, 320);
}

bool AdaptorInfoDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Escape closes the dialog from the list only.
    if (watched == devices_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AdaptorInfoDialog::keyPressEvent(QKeyEvent* event)
{
    // There is no Cancel: Escape elsewhere does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AdaptorInfoDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int first = ui::toPixels(1400);
    devices_->setColumnWidth(0, first);
    devices_->setColumnWidth(1, qAbs(devices_->viewport()->width() - first));
}

} // namespace tessel::transportui
