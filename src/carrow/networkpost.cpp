#include "carrow/networkpost.h"

#include <QNetworkProxy>
#include <cstring>

namespace tessel::carrow {

namespace {

QByteArray basic(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

} // namespace

QNetworkRequest NetworkPostRequest(const QUrl& url, qint64 bodySize)
{
    QUrl target = url;
    target.setUserInfo(QString());
    QNetworkRequest request{target};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodySize);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // A redirect is a refusal, as on the client's own connections: following
    // one would take another page's answer for the post's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!url.userInfo().isEmpty())
        request.setRawHeader("Authorization",
                             basic(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)));
    // Through a tunnel (https) the proxy's account belongs to the CONNECT,
    // which Qt may repeat; inside it would reach the gateway.
    if (target.scheme() == QLatin1String("http")) {
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(target));
        if (!proxies.isEmpty() && !proxies.front().user().isEmpty() &&
            (proxies.front().type() == QNetworkProxy::HttpProxy ||
             proxies.front().type() == QNetworkProxy::HttpCachingProxy))
            request.setRawHeader("Proxy-Authorization", basic(proxies.front().user(), proxies.front().password()));
    }
    return request;
}

OnceBody::OnceBody(const QByteArray& body, QObject* parent) : QIODevice(parent), body_(body)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 OnceBody::bytesAvailable() const
{
    return body_.size() - at_ + QIODevice::bytesAvailable();
}

bool OnceBody::reset()
{
    // Before the first read there is nothing to send again.
    return !taken_;
}

qint64 OnceBody::readData(char* data, qint64 maxSize)
{
    taken_ = true;
    const qint64 count = qMin(maxSize, qint64(body_.size()) - at_);
    if (count <= 0)
        return -1;
    std::memcpy(data, body_.constData() + at_, size_t(count));
    at_ += count;
    return count;
}

qint64 OnceBody::writeData(const char* /*data*/, qint64 /*maxSize*/)
{
    return -1;
}

} // namespace tessel::carrow
