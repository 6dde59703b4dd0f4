/*
 * Opens the discovery window for each request and remembers its run, so that the next window can
 * wait for it.
 */
#include "modemconfig/discoverywindowlauncher.h"

namespace tessel::modemconfig {

namespace {

// The boxes are made before the launcher that holds on to them.
struct RealBoxes {
    ui::QtMessageBoxes boxes;
};

// RealBoxes must stay the first base, since bases are constructed in the order listed.
class OwnBoxesLauncher : private RealBoxes, public DiscoveryWindowLauncher {
public:
    OwnBoxesLauncher() : DiscoveryWindowLauncher(boxes) {}
};

} // namespace

DiscoveryWindowLauncher::DiscoveryWindowLauncher(ui::MessageBoxes& boxes, DiscoveryDialog::Hooks hooks)
    : boxes_(boxes), hooks_(std::move(hooks))
{
}

QList<FoundDevice> DiscoveryWindowLauncher::run(QWidget* parent, const DiscoveryChoices& choices)
{
    DiscoveryDialog::Hooks hooks = hooks_;
    hooks.previousRun = previous_;
    DiscoveryDialog dialog(boxes_, choices, hooks, parent);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Taken while the dialog still exists; the QPointer becomes null by itself once the run is
    // deleted.
    previous_ = dialog.run();
    return accepted ? dialog.devices() : QList<FoundDevice>{};
}

std::unique_ptr<DiscoveryLauncher> makeDiscoveryLauncher() { return std::make_unique<OwnBoxesLauncher>(); }

} // namespace tessel::modemconfig
