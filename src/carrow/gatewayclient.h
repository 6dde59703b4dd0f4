#pragma once

#include "carrow/gatewayposts.h"

#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace tessel::carrow {

class GatewayLink;

// Posts to the carrier gateway over HTTP/1.1 connections of its own, on
// its owner's thread, and keeps them open from one run of posts to the
// next (persistent connections; one request at a time on each). A URL that
// these connections do not serve as such (a proxy applies to it, it
// carries credentials, or it is no http or https URL) goes through Qt's
// network access instead, with its own thread.
//
// A request goes out once at most: an idle connection the gateway has
// closed is found closed before it is used; a request whose connection
// closes after it was written is not sent again, and its outcome is unknown.
class GatewayClient : public QObject {
public:
    explicit GatewayClient(QObject* parent = nullptr);
    ~GatewayClient() override;

    // As PostAll: each body posted to the URL as text/xml, at most inFlight
    // at once, each within timeoutMs of its start, the results in the order
    // of the bodies; `ended`, when given, has each one as soon as it is
    // known; `gate`, when given, holds back or gives up those not yet
    // started. Waits in a nested event loop.
    std::vector<PostResult> PostAll(const QUrl& url, const std::vector<QByteArray>& bodies, int inFlight,
                                    int timeoutMs, const PostEnded& ended = {}, PostGate* gate = nullptr);

    // Connections kept open between runs.
    int IdleConnections() const { return int(idle_.size()); }

private:
    friend class DirectRun;
    friend class GatewayLink;

    // What a run to the URL needs from it: the origin its connections serve
    // and the request's head up to the Content-Length value.
    struct Route {
        QUrl url;
        QString origin;
        QByteArray head;
    };
    // Made again only when the URL changes.
    const Route& RouteTo(const QUrl& url);

    // Whether the client's own connections serve the URL.
    static bool Direct(const QUrl& url);
    // An idle connection to the origin that is still open, or null.
    GatewayLink* TakeIdle(const QString& origin);
    void KeepIdle(GatewayLink* link);

    std::vector<GatewayLink*> idle_; // children of the client
    std::optional<Route> route_;
    std::unique_ptr<QNetworkAccessManager> fallback_;
};

} // namespace tessel::carrow
