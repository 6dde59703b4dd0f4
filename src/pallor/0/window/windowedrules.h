#pragma once

#include "pallor/0/inboundrule.h"
#include "pallor/0/outboundrule.h"

namespace tessel::pallor0 {

// The conversion rules as the plug-in offers them: Configure shows the
// class's settings window, which closes when the object that opened it ends.
class WindowedInboundRule : public InboundRule {
public:
    ~WindowedInboundRule() override;

protected:
    void OpenSettingsWindow() override;
};

class WindowedOutboundRule : public OutboundRule {
public:
    ~WindowedOutboundRule() override;

protected:
    void OpenSettingsWindow() override;
};

} // namespace tessel::pallor0
