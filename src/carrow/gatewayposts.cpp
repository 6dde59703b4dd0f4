#include "carrow/gatewayposts.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace tessel::carrow {

namespace {

// One run of posts; lives on the caller's stack for the length of the wait.
class PostRun : public QObject {
public:
    PostRun(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies, int inFlight,
            int timeoutMs)
        : http_(&http), url_(url), bodies_(bodies), inFlight_(qMax(1, inFlight)), timeoutMs_(timeoutMs),
          results_(bodies.size()), finished_(bodies.size(), false)
    {
    }

    std::vector<PostResult> run()
    {
        startMore();
        if (done_ < bodies_.size())
            loop_.exec();
        return std::move(results_);
    }

private:
    void startMore()
    {
        while (open_ < inFlight_ && next_ < bodies_.size())
            start(next_++);
    }

    void start(size_t index)
    {
        ++open_;
        if (!http_) {
            // The manager went with its owner during the wait.
            QMetaObject::invokeMethod(this, [this, index] { finish(index, nullptr, false); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray& body = bodies_[index];
        QNetworkRequest request{url_};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        const QPointer<QNetworkReply> reply = http_->post(request, body);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        auto timedOut = std::make_shared<bool>(false);
        connect(timer, &QTimer::timeout, this, [reply, timedOut] {
            *timedOut = true;
            if (reply)
                reply->abort();
        });
        connect(reply.data(), &QNetworkReply::finished, this,
                [this, index, reply, timer, timedOut] {
                    finish(index, reply, *timedOut);
                    timer->deleteLater();
                });
        connect(reply.data(), &QObject::destroyed, this, [this, index, timer] {
            finish(index, nullptr, false);
            timer->deleteLater();
        });
        timer->start(timeoutMs_);
        // A request that failed at once may already be finished.
        if (reply->isFinished())
            QMetaObject::invokeMethod(
                this, [this, index, reply, timedOut] { finish(index, reply, *timedOut); }, Qt::QueuedConnection);
    }

    void finish(size_t index, QNetworkReply* reply, bool timedOut)
    {
        if (finished_[index])
            return;
        finished_[index] = true;
        PostResult& result = results_[index];
        if (!reply) {
            result.why = QStringLiteral("the request was dropped");
        } else {
            reply->disconnect(this);
            reply->deleteLater();
            if (timedOut)
                result.why = QStringLiteral("no answer within %1 ms").arg(timeoutMs_);
            else if (reply->error() != QNetworkReply::NoError)
                result.why = reply->errorString();
            else {
                result.answer = reply->readAll();
                result.ok = true;
            }
        }
        --open_;
        ++done_;
        startMore();
        if (done_ == bodies_.size())
            loop_.quit();
    }

    QPointer<QNetworkAccessManager> http_;
    const QUrl url_;
    const std::vector<QByteArray>& bodies_;
    const int inFlight_;
    const int timeoutMs_;
    std::vector<PostResult> results_;
    std::vector<bool> finished_;
    int open_ = 0;
    size_t next_ = 0;
    size_t done_ = 0;
    QEventLoop loop_;
};

} // namespace

std::vector<PostResult> PostAll(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies,
                                int inFlight, int timeoutMs)
{
    PostRun run(http, url, bodies, inFlight, timeoutMs);
    return run.run();
}

} // namespace tessel::carrow
