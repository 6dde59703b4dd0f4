#pragma once

#include "modemconfig/discoverylog.h"
#include "modemconfig/discoveryrun.h"
#include "ui/messageboxes.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace tessel::modemconfig {

// "Query Devices": runs the modem driver once in query mode with the
// configuration window's unsaved choices, shows every message the driver
// logs and lists the modems it finds. Closing it, whenever, is immediate;
// OK saves the log to "GSMDevices.log" when COM port logging was chosen.
class DiscoveryDialog : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The run's options (the driver program in tests).
        DiscoveryRun::Options runOptions;
        // Where OK saves the log; empty: deviceLogPath().
        QString logPath;
        // An earlier run whose driver may still be ending after its window
        // closed: this run starts once that driver has gone and freed the ports.
        QPointer<DiscoveryRun> previousRun;
    };

    DiscoveryDialog(ui::MessageBoxes& boxes, DiscoveryChoices choices, Hooks hooks, QWidget* parent = nullptr);
    ~DiscoveryDialog() override;

    // The run starts by itself 50 ms after the window is first shown.
    const DiscoveryLog& log() const { return log_; }
    const QList<FoundDevice>& devices() const { return devices_; }
    bool runFinished() const { return finished_; }
    // This window's run, until it has ended (also after the window closed).
    QPointer<DiscoveryRun> run() const { return lastRun_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRun();
    void addLogItem(const QString& line);
    void addDevice(const FoundDevice& device);
    void showGeneralError(qint64 number, const QString& description);

    ui::MessageBoxes& boxes_;
    DiscoveryChoices choices_;
    Hooks hooks_;
    DiscoveryRun* run_ = nullptr;  // released, never deleted, by this window
    QPointer<DiscoveryRun> lastRun_;
    DiscoveryLog log_;
    QList<FoundDevice> devices_;
    bool started_ = false;
    bool finished_ = false;

    QTimer* startTimer_ = nullptr;
    QListWidget* logList_ = nullptr;
    QTreeWidget* deviceList_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tessel::modemconfig
