#pragma once

#include "pallor/1/framecontext.h"
#include "pallor/window/settingswindowslot.h"

namespace tessel::pallor {

// A rule class of the access and content libraries whose Configure shows its
// settings window; the window closes when the object that opened it ends.
template <typename Body>
class WindowedBodyRule : public BodyRule<Body> {
public:
    WindowedBodyRule(RuleClassInfo info, SettingsWindowSlot& slot, SettingsWindowSlot::Maker make)
        : BodyRule<Body>(std::move(info)), slot_(slot), make_(std::move(make))
    {
    }
    ~WindowedBodyRule() override { slot_.CloseOpenedBy(this); }

protected:
    void OpenSettingsWindow() override { slot_.Show(this, make_); }

private:
    SettingsWindowSlot& slot_;
    SettingsWindowSlot::Maker make_;
};

} // namespace tessel::pallor
