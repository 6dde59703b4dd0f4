#pragma once

#include "modemconfig/devicelist.h"
#include "modemconfig/devicestore.h"
#include "modemconfig/discoverylauncher.h"
#include "modemconfig/globalform.h"
#include "ui/messageboxes.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tessel::modemconfig {

// Opens the device dialog over parent, for a new device (editPort empty) or
// the device on editPort, and returns when it has closed. listedNames are the
// listed devices' names by port.
using DeviceDialogOpener =
    std::function<void(QWidget* parent, const QString& editPort, const QMap<QString, QString>& listedNames)>;
// Opens the serial port mappings over parent and returns when they have closed.
using PortMapOpener = std::function<void(QWidget* parent)>;

// "Configure GSM Connector": the driver's global modem settings and its
// manual device list. OK writes the global settings; the device dialog, the
// list's popup and Remove write the devices at once.
class ConfigWindow : public QDialog {
public:
    static QString caption() { return QStringLiteral("Configure GSM Connector"); }

    struct Services {
        ui::MessageBoxes& boxes;
        ValueWriter& writer;
        DeviceDialogOpener openDevice;
        PortMapOpener openPorts;
        DiscoveryLauncher* discovery = nullptr; // none: the Query button says discovery is not available
        bool discoveryAllowed = true;           // false: the Query button stays disabled (the driver serves)
    };

    explicit ConfigWindow(Services services, QWidget* parent = nullptr);

    GlobalForm form() const;
    void setForm(const GlobalForm& form);
    DiscoveryChoices discoveryChoices() const;
    QList<DeviceRow> rows() const { return rows_; }
    void selectRow(int row);

    // The buttons' and the popup's work, for tests and key handling.
    void addDevice();
    void editDevice();
    void removeDevice();
    void query();
    void defaults();
    bool confirm(); // OK: true when the settings were written and the window closed
    // The list's popup with its entries enabled for the selected row.
    QMenu* preparedDeviceMenu();
    void refreshDevices();

    // The devices found by the last discovery run.
    QList<FoundDevice> foundDevices() const { return found_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing by any means keeps the window's size for its next opening.
    void done(int result) override;

private:
    int selectedRow() const;
    void switchSelected(bool on);
    void showFailure(const QString& text);
    void guarded(const std::function<void()>& handler);
    void fitColumns();
    void restoreSize();

    Services services_;
    GlobalForm carried_; // the values the window does not show
    QList<DeviceRow> rows_;
    QList<FoundDevice> found_;

    QRadioButton* autoConfig_ = nullptr;
    QRadioButton* manual_ = nullptr;
    QPushButton* query_ = nullptr;
    QLineEdit* timeOut_ = nullptr;
    QLineEdit* retries_ = nullptr;
    QLineEdit* stateCheck_ = nullptr;
    QCheckBox* battery_ = nullptr;
    QCheckBox* charger_ = nullptr;
    QCheckBox* logging_ = nullptr;
    QTreeWidget* devices_ = nullptr;
    QPushButton* remove_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
    QAction* enable_ = nullptr;
    QAction* disable_ = nullptr;
    QAction* edit_ = nullptr;
};

// The text of the general error box for a failure: its number, source and description.
QString generalErrorText(const std::exception& failure);

} // namespace tessel::modemconfig
