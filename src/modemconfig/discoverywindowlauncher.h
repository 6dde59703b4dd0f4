#pragma once

#include "modemconfig/discoverydialog.h"
#include "modemconfig/discoverylauncher.h"

#include <QPointer>

namespace tessel::modemconfig {

// Opens the discovery window modally for the configuration window. A run
// cancelled while its driver was busy may still be ending when the next one
// is asked for; the next one waits for it, so two drivers never contend for
// the ports.
class DiscoveryWindowLauncher : public DiscoveryLauncher {
public:
    explicit DiscoveryWindowLauncher(ui::MessageBoxes& boxes, DiscoveryDialog::Hooks hooks = {});

    // The devices found when the window closed with OK; none after Cancel.
    QList<FoundDevice> run(QWidget* parent, const DiscoveryChoices& choices) override;

private:
    ui::MessageBoxes& boxes_;
    DiscoveryDialog::Hooks hooks_;
    QPointer<DiscoveryRun> previous_;
};

} // namespace tessel::modemconfig
