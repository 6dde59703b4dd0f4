#include "carrow/gatewayposts.h"

#include "carrow/networkpost.h"
#include "carrow/postpacing.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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

// The status the gateway refused the request with, or 0.
int refusal(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 ? status : 0;
}

// Why the reply failed. The gateway's own refusal is told as the client's
// own connections tell it, and never with the URL (it may hold a password).
QString failure(const QNetworkReply& reply)
{
    const int status = refusal(reply);
    if (status == 0)
        return reply.errorString();
    return QStringLiteral("the gateway answered HTTP %1 %2")
        .arg(status)
        .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

// One run of posts; lives on the caller's stack for the length of the wait.
class PostRun : public PostPacing {
public:
    PostRun(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies, int inFlight,
            int timeoutMs, const PostEnded& ended, PostGate* gate)
        : PostPacing(bodies.size(), inFlight, timeoutMs, gate), http_(&http), url_(url), bodies_(bodies),
          results_(bodies.size()), replies_(bodies.size(), nullptr), sent_(bodies.size()), cuts_(bodies.size())
    {
        TellEnded(TellEach(ended, results_));
    }

    std::vector<PostResult> run()
    {
        RunAll();
        return std::move(results_);
    }

private:
    // Why a request was aborted before its answer was whole.
    struct Cut {
        bool timedOut = false;
        bool tooLong = false;
    };

    void Start(size_t index) override
    {
        if (!http_) {
            // The manager went with its owner during the wait.
            QMetaObject::invokeMethod(this, [this, index] { finish(index, Cut()); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray& body = bodies_[index];
        auto* once = new OnceBody(body, this);
        QNetworkReply* reply = http_->post(NetworkPostRequest(url_, body.size()), once);
        once->setParent(reply);
        replies_[index] = reply;
        sent_[index] = once;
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

    void Expire(size_t index) override
    {
        cuts_[index].timedOut = true;
        if (replies_[index])
            replies_[index]->abort();
    }

    void NotSent(size_t index) override { results_[index] = NotSentResult(); }

    void finish(size_t index, const Cut& cut)
    {
        if (Ended(index))
            return;
        QNetworkReply* reply = replies_[index];
        replies_[index] = nullptr;
        PostResult& result = results_[index];
        if (!reply) {
            result.why = QStringLiteral("the request was dropped");
        } else {
            reply->disconnect(this);
            reply->deleteLater();
            if (cut.timedOut) {
                result.why = QStringLiteral("no answer within %1 ms").arg(TimeoutMs());
                // A time-out while the connection was being made sent nothing.
                result.outcomeUnknown = sent_[index] && sent_[index]->Taken();
            } else if (cut.tooLong) {
                result.why = QStringLiteral("the answer was longer than %1 bytes and was not read").arg(kMaxAnswerBytes);
                result.outcomeUnknown = true;
            } else if (reply->error() != QNetworkReply::NoError || refusal(*reply) != 0) {
                result.why = failure(*reply);
                // Unless refused, a request that went out may have been taken.
                result.outcomeUnknown = refusal(*reply) == 0 && sent_[index] && sent_[index]->Taken();
            } else {
                result.answer = readAnswer(*reply);
                result.ok = true;
            }
        }
        End(index);
    }

    QPointer<QNetworkAccessManager> http_;
    const QUrl url_;
    const std::vector<QByteArray>& bodies_;
    std::vector<PostResult> results_;
    std::vector<QNetworkReply*> replies_; // those open; each cleared when it finishes or goes
    std::vector<QPointer<OnceBody>> sent_; // the body of each request, with its reply
    std::vector<Cut> cuts_;
};

} // namespace

PostResult NotSentResult()
{
    PostResult result;
    result.notSent = true;
    result.why = QStringLiteral("not sent: the sends were stopped");
    return result;
}

std::vector<PostResult> PostAll(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies,
                                int inFlight, int timeoutMs, const PostEnded& ended, PostGate* gate)
{
    PostRun run(http, url, bodies, inFlight, timeoutMs, ended, gate);
    return run.run();
}

} // namespace tessel::carrow
