#pragma once

#include "ui/messageboxes.h"

#include <QDialog>

class QComboBox;
class QTreeWidget;

namespace tessel::modemconfig {

// "Serial Ports": the COMn names the driver knows with the serial device each
// stands for, and a mapping of a free COMn to a serial device present on
// this machine. A device that is not present is refused and the reason shown.
class PortMapDialog : public QDialog {
public:
    explicit PortMapDialog(ui::MessageBoxes& boxes, QString devRoot = QStringLiteral("/dev"), QWidget* parent = nullptr);

    // The Add button's work, and Enter's in the port or the device box;
    // true when the mapping was stored.
    bool addMapping(const QString& port, const QString& device);
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::MessageBoxes& boxes_;
    QString devRoot_;
    QTreeWidget* list_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* device_ = nullptr;
};

} // namespace tessel::modemconfig
