#pragma once

#include "manager/monitor/monitorlistview.h"
#include "transportui/connectorswitches.h"

#include <functional>

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::transportui {

// "Services/Linkwell" (frmLinkwells): the modem and phone-adaptor connectors
// with their switches; Properties opens a connector's configuration, Global
// Settings the transport service's global settings, and the popup's last
// entries the carriers' settings dialogs.
class ConnectorsView : public monitor::MonitorListView {
    Q_OBJECT
public:
    struct Services {
        // Shows the modem configuration window (in this process); its caption, empty on a failure.
        std::function<QString(ui::MessageBoxes& boxes, QWidget* parent)> configureModem;
        ConnectorSwitches::SupportCheck adaptorSupport;
        // What the phone library says against the configured phone; empty
        // when it answers.
        std::function<QString()> phoneComplaint;
    };
    static Services realServices();

    ConnectorsView(manager::ManagerShell& shell, Services services, QWidget* parent = nullptr);

    void refresh() override { loadConnectors(); }
    void showContextMenu(bool byKey, bool byNavTree) override;
    void buttonClicked(int index) override;
    void openSelected() override { configureConnector(); }

    void loadConnectors();
    void configureConnector();
    void toggleConnector();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCarrierButton();

    Services services_;
};

} // namespace tessel::transportui
