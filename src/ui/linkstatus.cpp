/*
 * Turns the control link's state and signals into the words shown in a status label. The label
 * reads the state once when it is made and then follows the link's signals, each of which leads to
 * say(). The words last shown are also its memory: they decide whether a new connection attempt is
 * worth showing.
 */
#include "ui/linkstatus.h"

#include "ui/product.h"

namespace tessel::ui {

QString linkStatusText(LinkWords words)
{
    const QString router = routerName();
    switch (words) {
    case LinkWords::NotContacted: return router + QStringLiteral(" not contacted yet");
    case LinkWords::Connecting: return QStringLiteral("Connecting to ") + router + QStringLiteral("...");
    case LinkWords::Connected: return router + QStringLiteral(" connected");
    case LinkWords::NotRunning: return router + QStringLiteral(" not running");
    case LinkWords::ClosedByRouter: return router + QStringLiteral(" closed the connection");
    case LinkWords::Lost: return QStringLiteral("Connection to ") + router + QStringLiteral(" lost");
    case LinkWords::Remote: return QStringLiteral("Remote: no ") + router + QStringLiteral(" on this computer");
    }
    // Reached only by a value that is none of the named ones; the switch has no default, so a
    // compiler can warn when a new one is left out.
    return {};
}

LinkStatusLabel::LinkStatusLabel(ControlLinkClient* link, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("lblLinkStatus"));
    // Nothing is connected in this case, so the text stays as it is.
    if (!link) {
        say(LinkWords::Remote);
        return;
    }
    // The link may have been started before the label was made, and signals tell only of later
    // changes, so the present state is read here.
    say(link->isConnected() ? LinkWords::Connected
                             : link->state() == ControlLinkClient::State::Connecting ? LinkWords::Connecting
                                                                                      : LinkWords::NotContacted);
    connect(link, &ControlLinkClient::stateChanged, this, [this](ControlLinkClient::State state) {
        // A close is worded by the signal that tells why; a retry after a
        // failure keeps the failure's words until it succeeds.
        if (state == ControlLinkClient::State::Connecting && words_ == LinkWords::NotContacted)
            say(LinkWords::Connecting);
        else if (state == ControlLinkClient::State::Connected)
            say(LinkWords::Connected);
    });
    // From here a retry's Connecting state no longer changes the text; a Connected state does.
    connect(link, &ControlLinkClient::connectTimedOut, this, [this] { say(LinkWords::NotRunning); });
    connect(link, &ControlLinkClient::disconnected, this,
            [this](bool byPeer) { say(byPeer ? LinkWords::ClosedByRouter : LinkWords::Lost); });
}

void LinkStatusLabel::say(LinkWords words)
{
    // Kept in step with the text, since the stateChanged handler tests words_.
    words_ = words;
    setText(linkStatusText(words));
}

} // namespace tessel::ui
