#include "carrow/gatewayclient.h"

#include "carrow/httpanswer.h"
#include "carrow/postpacing.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace tessel::carrow {

namespace {

QString originOf(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
}

} // namespace

// What a connection tells whoever uses it: the run that has it busy, or
// the client that keeps it idle.
class LinkUser {
public:
    virtual void LinkReady(GatewayLink& link) = 0;
    virtual void LinkReadable(GatewayLink& link) = 0;
    virtual void LinkClosed(GatewayLink& link) = 0;
    // The link is being destroyed (with the client) while in use.
    virtual void LinkGone(GatewayLink& link) = 0;

protected:
    ~LinkUser() = default;
};

// One connection to the gateway's origin.
class GatewayLink : public QObject {
public:
    GatewayLink(const QUrl& url, QObject* parent) : QObject(parent), origin(originOf(url))
    {
        const bool tls = url.scheme() == QLatin1String("https");
        socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy);
        if (tls)
            connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, this, [this] { onReady(); });
        else
            connect(socket, &QAbstractSocket::connected, this, [this] { onReady(); });
        connect(socket, &QIODevice::readyRead, this, [this] {
            if (user)
                user->LinkReadable(*this);
        });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { onClosed(); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] { onClosed(); });
        const quint16 port = quint16(url.port(tls ? 443 : 80));
        if (tls)
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
        else
            socket->connectToHost(url.host(), port);
    }

    ~GatewayLink() override
    {
        if (LinkUser* had = std::exchange(user, nullptr))
            had->LinkGone(*this);
    }

    // Still open with nothing unasked waiting: a peer that closed an idle
    // connection is seen here, before a request could be lost on it.
    bool StillOpen() const
    {
        if (closed || !ready || socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
            return false;
        const int descriptor = int(socket->socketDescriptor());
        const bool tls = qobject_cast<QSslSocket*>(socket) != nullptr;
        // A TLS peer says goodbye before it closes, so bytes may wait ahead
        // of the close: ask whether the peer has shut its side at all. On a
        // plain connection the peek below tells a close or a reset itself.
        if (tls) {
            pollfd waiting{descriptor, POLLRDHUP, 0};
            if (::poll(&waiting, 1, 0) > 0 && (waiting.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                return false;
        }
        char byte;
        const ssize_t peeked = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0)
            return false;
        // TLS may carry records of its own (session tickets) on an idle line.
        if (tls)
            return true;
        // On a plain line, nothing to read is an open line; bytes nobody
        // asked for, a reset or any other failure are not.
        return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // Closes the connection without telling anyone.
    void Discard()
    {
        user = nullptr;
        closed = true;
        socket->abort();
        deleteLater();
    }

    const QString origin;
    QAbstractSocket* socket = nullptr;
    LinkUser* user = nullptr;
    bool ready = false; // connected, and encrypted for https
    bool closed = false;
    // The request on it, while busy.
    size_t index = 0;
    bool sent = false;
    std::optional<HttpAnswer> answer;
    QByteArray input;

private:
    void onReady()
    {
        ready = true;
        if (user)
            user->LinkReady(*this);
    }
    void onClosed()
    {
        if (closed)
            return;
        closed = true;
        if (user)
            user->LinkClosed(*this);
    }
};

// One run of posts over the client's connections; lives on the caller's
// stack for the length of the wait.
class DirectRun : public PostPacing, public LinkUser {
public:
    DirectRun(GatewayClient& client, const GatewayClient::Route& route, const std::vector<QByteArray>& bodies,
              int inFlight, int timeoutMs, const PostEnded& ended, PostGate* gate)
        : PostPacing(bodies.size(), inFlight, timeoutMs, gate), client_(&client), url_(route.url),
          origin_(route.origin), bodies_(bodies), head_(route.head), results_(bodies.size()),
          links_(bodies.size(), nullptr)
    {
        TellEnded(TellEach(ended, results_));
    }

    ~DirectRun() override
    {
        // Links go with the client when it goes.
        for (const QPointer<GatewayLink>& link : spare_)
            if (link && client_)
                client_->KeepIdle(link);
    }

    std::vector<PostResult> Run()
    {
        RunAll();
        return std::move(results_);
    }

    void LinkReady(GatewayLink& link) override
    {
        if (!link.sent)
            send(link);
    }

    void LinkReadable(GatewayLink& link) override
    {
        // Read in a piece of its own size: readAll grows a buffer of the
        // device's chunk size for every answer of a few hundred bytes.
        if (const qint64 available = link.socket->bytesAvailable(); available > 0) {
            const qsizetype had = link.input.size();
            link.input.resize(had + qsizetype(available));
            const qint64 read = link.socket->read(link.input.data() + had, available);
            link.input.resize(had + qsizetype(qMax<qint64>(read, 0)));
        }
        switch (link.answer->feed(link.input)) {
        case HttpAnswer::State::Reading:
            return;
        case HttpAnswer::State::Done:
            answered(link);
            return;
        case HttpAnswer::State::TooLong:
            fail(link, QStringLiteral("the answer was longer than %1 bytes and was not read").arg(kMaxAnswerBytes),
                 true);
            return;
        case HttpAnswer::State::Malformed:
            fail(link, link.answer->why(), true);
            return;
        }
    }

    void LinkClosed(GatewayLink& link) override
    {
        // What came before the close is the answer's end.
        if (link.socket->bytesAvailable() > 0) {
            LinkReadable(link);
            if (link.user != this)
                return;
        }
        if (link.sent && link.answer->closed() == HttpAnswer::State::Done) {
            answered(link);
            return;
        }
        if (!link.sent)
            fail(link, link.socket->errorString(), false);
        else
            fail(link, link.answer->why(), true);
    }

    void LinkGone(GatewayLink& link) override
    {
        links_[link.index] = nullptr;
        results_[link.index].why = QStringLiteral("the request was dropped");
        End(link.index);
    }

private:
    void Start(size_t index) override
    {
        if (!client_) {
            // The client went with its owner during the wait.
            results_[index].why = QStringLiteral("the request was dropped");
            QMetaObject::invokeMethod(this, [this, index] { End(index); }, Qt::QueuedConnection);
            return;
        }
        GatewayLink* link = nullptr;
        while (!link && !spare_.empty()) {
            link = spare_.back();
            spare_.pop_back();
            if (link && !link->StillOpen()) {
                link->Discard();
                link = nullptr;
            }
        }
        if (!link)
            link = client_->TakeIdle(origin_);
        if (!link)
            link = new GatewayLink(url_, client_);
        link->user = this;
        link->index = index;
        link->sent = false;
        link->answer.emplace(kMaxAnswerBytes);
        link->input.clear();
        links_[index] = link;
        if (link->ready)
            send(*link);
        else if (link->closed)
            // It failed while it was being made.
            QMetaObject::invokeMethod(
                this, [this, index] {
                    if (GatewayLink* failed = links_[index]; failed && !Ended(index))
                        fail(*failed, failed->socket->errorString(), false);
                },
                Qt::QueuedConnection);
    }

    void send(GatewayLink& link)
    {
        const QByteArray& body = bodies_[link.index];
        QByteArray request;
        request.reserve(head_.size() + 24 + body.size());
        request += head_;
        request += QByteArray::number(body.size());
        request += "\r\n\r\n";
        request += body;
        link.sent = true;
        link.socket->write(request);
    }

    void answered(GatewayLink& link)
    {
        const size_t index = link.index;
        PostResult& result = results_[index];
        const HttpAnswer& answer = *link.answer;
        if (answer.status() >= 200 && answer.status() < 300) {
            result.ok = true;
            result.answer = answer.body();
        } else {
            result.why = QStringLiteral("the gateway answered HTTP %1 %2")
                             .arg(answer.status())
                             .arg(QString::fromLatin1(answer.reason()));
        }
        release(link, answer.keepAlive() && link.input.isEmpty() && !link.closed);
        End(index);
    }

    // The request on the link ends without an answer; `unknown` when the
    // gateway may have taken it.
    void fail(GatewayLink& link, const QString& why, bool unknown)
    {
        const size_t index = link.index;
        results_[index].why = why;
        results_[index].outcomeUnknown = unknown;
        release(link, false);
        End(index);
    }

    void Expire(size_t index) override
    {
        if (GatewayLink* link = links_[index])
            fail(*link, QStringLiteral("no answer within %1 ms").arg(TimeoutMs()), link->sent);
    }

    void NotSent(size_t index) override { results_[index] = NotSentResult(); }

    void release(GatewayLink& link, bool reusable)
    {
        links_[link.index] = nullptr;
        link.answer.reset();
        if (reusable) {
            link.user = nullptr;
            spare_.push_back(QPointer<GatewayLink>(&link));
        } else {
            link.Discard();
        }
    }

    QPointer<GatewayClient> client_;
    const QUrl url_;
    const QString origin_;
    const std::vector<QByteArray>& bodies_;
    const QByteArray head_; // the request up to the Content-Length value
    std::vector<PostResult> results_;
    std::vector<GatewayLink*> links_; // the link of each open request
    std::vector<QPointer<GatewayLink>> spare_; // answered, kept open for the next request
};

GatewayClient::GatewayClient(QObject* parent) : QObject(parent) {}

GatewayClient::~GatewayClient()
{
    for (GatewayLink* link : idle_)
        link->user = nullptr;
}

bool GatewayClient::Direct(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (scheme != QLatin1String("http") && !(scheme == QLatin1String("https") && QSslSocket::supportsSsl()))
        return false;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy::ProxyType proxy = proxies.isEmpty() ? QNetworkProxy::NoProxy : proxies.front().type();
    return proxy == QNetworkProxy::NoProxy || proxy == QNetworkProxy::DefaultProxy;
}

std::vector<PostResult> GatewayClient::PostAll(const QUrl& url, const std::vector<QByteArray>& bodies, int inFlight,
                                               int timeoutMs, const PostEnded& ended, PostGate* gate)
{
    if (bodies.empty())
        return {};
    if (!Direct(url)) {
        if (!fallback_)
            fallback_ = std::make_unique<QNetworkAccessManager>();
        return carrow::PostAll(*fallback_, url, bodies, inFlight, timeoutMs, ended, gate);
    }
    DirectRun run(*this, RouteTo(url), bodies, inFlight, timeoutMs, ended, gate);
    return run.Run();
}

const GatewayClient::Route& GatewayClient::RouteTo(const QUrl& url)
{
    // A client posts to the same gateway run after run.
    if (route_ && route_->url == url)
        return *route_;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    route_ = Route{url, originOf(url),
                   "POST " + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() +
                       "\r\nContent-Type: text/xml\r\nAccept-Encoding: identity\r\nContent-Length: "};
    return *route_;
}

GatewayLink* GatewayClient::TakeIdle(const QString& origin)
{
    while (!idle_.empty()) {
        GatewayLink* link = idle_.back();
        idle_.pop_back();
        if (link->origin == origin && link->StillOpen())
            return link;
        link->Discard();
    }
    return nullptr;
}

void GatewayClient::KeepIdle(GatewayLink* link)
{
    link->user = nullptr;
    idle_.push_back(link);
    // A close of an idle connection is noticed at its next use (StillOpen).
}

} // namespace tessel::carrow
