/*
 * Gives the inbound and the outbound rules one settings window slot each. OpenSettingsWindow
 * passes its slot the rule and a function that makes the window; the rule's destructor uses the
 * same pointer to close what it opened.
 */
#include "pallor/0/window/windowedrules.h"

#include "pallor/0/window/inboundwindow.h"
#include "pallor/0/window/outboundwindow.h"
#include "pallor/window/settingswindowslot.h"

namespace tessel::pallor0 {

namespace {

SettingsWindowSlot& inboundWindow()
{
    // Created on first use and shared by all inbound rule objects.
    static SettingsWindowSlot slot;
    return slot;
}

SettingsWindowSlot& outboundWindow()
{
    static SettingsWindowSlot slot;
    return slot;
}

} // namespace

WindowedInboundRule::~WindowedInboundRule() { inboundWindow().CloseOpenedBy(this); }

void WindowedInboundRule::OpenSettingsWindow()
{
    inboundWindow().Show(this, [] { return new InboundSettingsWindow(); });
}

WindowedOutboundRule::~WindowedOutboundRule() { outboundWindow().CloseOpenedBy(this); }

void WindowedOutboundRule::OpenSettingsWindow()
{
    outboundWindow().Show(this, [] { return new OutboundSettingsWindow(); });
}

} // namespace tessel::pallor0
