#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QNetworkRequest>
#include <QUrl>

namespace tessel::carrow {

// The request of one post on Qt's network access. The account of the URL,
// and that of an http proxy, go with it at once as Basic authorization
// (their text in UTF-8): one given only when asked for would need the
// request sent again. The URL it names carries no account, and a redirect
// is not followed.
QNetworkRequest NetworkPostRequest(const QUrl& url, qint64 bodySize);

// The body of one post, read once. Qt sends a request again when its
// connection closes before the answer; a body that cannot be read a second
// time makes that fail instead, so that nothing reaches the gateway twice.
class OnceBody : public QIODevice {
public:
    OnceBody(const QByteArray& body, QObject* parent);

    // Whether any of it was read: the request may have gone out.
    bool Taken() const { return taken_; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    const QByteArray body_;
    qint64 at_ = 0;
    bool taken_ = false;
};

} // namespace tessel::carrow
