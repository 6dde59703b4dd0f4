#include "carrow/gatewayposts.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace tessel::carrow {

namespace {

// What the finished reply holds, read in one piece of its own size: readAll
// grows a buffer of the device's chunk size for every answer of a few bytes.
QByteArray readAnswer(QNetworkReply& reply)
{
    QByteArray answer;
    while (const qint64 available = reply.bytesAvailable()) {
        const qsizetype had = answer.size();
        answer.resize(had + qsizetype(available));
        const qint64 read = reply.read(answer.data() + had, available);
        answer.resize(had + qsizetype(qMax<qint64>(read, 0)));
        if (read <= 0)
            break;
    }
    return answer;
}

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
    // Why a request was aborted before its answer was whole.
    struct Cut {
        bool timedOut = false;
        bool tooLong = false;
    };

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
            QMetaObject::invokeMethod(this, [this, index] { finish(index, nullptr, Cut()); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray& body = bodies_[index];
        QNetworkRequest request{url_};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        const QPointer<QNetworkReply> reply = http_->post(request, body);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        auto cut = std::make_shared<Cut>();
        connect(timer, &QTimer::timeout, this, [reply, cut] {
            cut->timedOut = true;
            if (reply)
                reply->abort();
        });
        // The announced length or what has come so far: either is enough to stop.
        connect(reply.data(), &QNetworkReply::downloadProgress, this, [reply, cut](qint64 received, qint64 total) {
            if (cut->tooLong || (received <= kMaxAnswerBytes && total <= kMaxAnswerBytes))
                return;
            cut->tooLong = true;
            if (reply)
                reply->abort();
        });
        connect(reply.data(), &QNetworkReply::finished, this,
                [this, index, reply, timer, cut] {
                    finish(index, reply, *cut);
                    timer->deleteLater();
                });
        connect(reply.data(), &QObject::destroyed, this, [this, index, timer] {
            finish(index, nullptr, Cut());
            timer->deleteLater();
        });
        timer->start(timeoutMs_);
        // A request that failed at once may already be finished.
        if (reply->isFinished())
            QMetaObject::invokeMethod(
                this, [this, index, reply, cut] { finish(index, reply, *cut); }, Qt::QueuedConnection);
    }

    void finish(size_t index, QNetworkReply* reply, const Cut& cut)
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
            if (cut.timedOut) {
                result.why = QStringLiteral("no answer within %1 ms").arg(timeoutMs_);
                result.outcomeUnknown = true;
            } else if (cut.tooLong) {
                result.why = QStringLiteral("the answer was longer than %1 bytes and was not read").arg(kMaxAnswerBytes);
                result.outcomeUnknown = true;
            } else if (reply->error() != QNetworkReply::NoError)
                result.why = reply->errorString();
            else {
                result.answer = readAnswer(*reply);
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
