#pragma once

#include "ui/controllink.h"

#include <QLabel>

namespace tessel::ui {

// What the status bar says about the Router link: the client's state and,
// when closed, why.
enum class LinkWords { NotContacted, Connecting, Connected, NotRunning, ClosedByRouter, Lost, Remote };

QString linkStatusText(LinkWords words);

// A status-bar panel that follows a control link and says its state in words.
class LinkStatusLabel : public QLabel {
    Q_OBJECT
public:
    // Without a link (remote work) it says so and never changes.
    explicit LinkStatusLabel(ControlLinkClient* link, QWidget* parent = nullptr);
    LinkWords words() const { return words_; }

private:
    void say(LinkWords words);

    LinkWords words_ = LinkWords::NotContacted;
};

} // namespace tessel::ui
