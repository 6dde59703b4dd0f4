#include "carrow/gatewayposts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <deque>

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
          results_(bodies.size()), finished_(bodies.size(), false), replies_(bodies.size(), nullptr),
          cuts_(bodies.size())
    {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
        clock_.start();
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
            QMetaObject::invokeMethod(this, [this, index] { finish(index, Cut()); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray& body = bodies_[index];
        QNetworkRequest request{url_};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        QNetworkReply* reply = http_->post(request, body);
        replies_[index] = reply;
        // Requests start in order and share one time-out, so their deadlines
        // come in order too: one timer serves them all.
        deadlines_.push_back({clock_.elapsed() + timeoutMs_, index});
        if (!deadline_.isActive())
            armDeadline();
        // The announced length or what has come so far: either is enough to stop.
        connect(reply, &QNetworkReply::downloadProgress, this, [this, index](qint64 received, qint64 total) {
            if (cuts_[index].tooLong || (received <= kMaxAnswerBytes && total <= kMaxAnswerBytes))
                return;
            cuts_[index].tooLong = true;
            if (replies_[index])
                replies_[index]->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, index] { finish(index, cuts_[index]); });
        connect(reply, &QObject::destroyed, this, [this, index] {
            replies_[index] = nullptr;
            finish(index, Cut());
        });
        // A request that failed at once may already be finished.
        if (reply->isFinished())
            QMetaObject::invokeMethod(
                this, [this, index] { finish(index, cuts_[index]); }, Qt::QueuedConnection);
    }

    void armDeadline()
    {
        while (!deadlines_.empty() && finished_[deadlines_.front().index])
            deadlines_.pop_front();
        if (!deadlines_.empty())
            deadline_.start(int(qMax<qint64>(0, deadlines_.front().at - clock_.elapsed())));
    }

    void onDeadline()
    {
        const qint64 now = clock_.elapsed();
        while (!deadlines_.empty() && deadlines_.front().at <= now) {
            const size_t index = deadlines_.front().index;
            deadlines_.pop_front();
            if (finished_[index])
                continue;
            cuts_[index].timedOut = true;
            if (replies_[index])
                replies_[index]->abort();
        }
        armDeadline();
    }

    void finish(size_t index, const Cut& cut)
    {
        if (finished_[index])
            return;
        finished_[index] = true;
        QNetworkReply* reply = replies_[index];
        replies_[index] = nullptr;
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
        if (done_ == bodies_.size()) {
            deadline_.stop();
            loop_.quit();
        }
    }

    QPointer<QNetworkAccessManager> http_;
    const QUrl url_;
    const std::vector<QByteArray>& bodies_;
    const int inFlight_;
    const int timeoutMs_;
    std::vector<PostResult> results_;
    std::vector<bool> finished_;
    std::vector<QNetworkReply*> replies_; // those open; each cleared when it finishes or goes
    std::vector<Cut> cuts_;
    struct Deadline {
        qint64 at; // on clock_
        size_t index;
    };
    std::deque<Deadline> deadlines_;
    QElapsedTimer clock_;
    QTimer deadline_;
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
