#pragma once

#include "pallor/1/framecontext.h"
#include "pallor/window/settingswindowslot.h"

namespace tessel::pallor {

// A rule class of the access and content libraries whose Configure shows its
// settings window, one per class in the library that holds the code; the
// window closes when the object that opened it ends.
template <typename Body>
class WindowedBodyRule : public BodyRule<Body> {
public:
    WindowedBodyRule(RuleClassInfo info, SettingsWindowSlot::Maker make)
        : BodyRule<Body>(std::move(info)), make_(std::move(make))
    {
    }
    ~WindowedBodyRule() override { slot().CloseOpenedBy(this); }

protected:
    void OpenSettingsWindow() override { slot().Show(this, make_); }

private:
    static SettingsWindowSlot& slot()
    {
        static SettingsWindowSlot window;
        return window;
    }

    SettingsWindowSlot::Maker make_;
};

} // namespace tessel::pallor
