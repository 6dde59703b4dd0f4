// A small server program for the link tests: one class on the main thread,
// the same class on threads of their own.
#include "platform/com/comerror.h"
#include "platform/rpc/noticeoutlet.h"
#include "platform/rpc/serverhost.h"
#include "platform/rpc/serverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

using namespace tessel;

namespace {

std::atomic<int> gInstances{0};
std::atomic<int> gLive{0};
std::atomic<int> gBusy{0};
std::atomic<bool> gDestroyedWhileBusy{false};

class EchoObject : public rpc::DispatchObject {
public:
    explicit EchoObject(const QString& className) : className_(className)
    {
        ++gInstances;
        ++gLive;
        addMethod("Echo", [](QCborArray& a) { return a.at(0); });
        addMethod("Add", [](QCborArray& a) { return QCborValue(a.at(0).toInteger() + a.at(1).toInteger()); });
        addMethod("Swap", [](QCborArray& a) {
            const QCborValue first = a.at(0);
            a[0] = a.at(1);
            a[1] = first;
            return QCborValue(true);
        });
        addMethod("Pid", [](QCborArray&) { return QCborValue(qint64(::getpid())); });
        addMethod("InstanceCount", [](QCborArray&) { return QCborValue(gInstances.load()); });
        addMethod("LiveCount", [](QCborArray&) { return QCborValue(gLive.load()); });
        addMethod("ThreadId", [](QCborArray&) {
            return QCborValue(qint64(reinterpret_cast<quintptr>(QThread::currentThread())));
        });
        addMethod("Fail", [this](QCborArray& a) -> QCborValue {
            throw ComError(qint32(a.at(0).toInteger()), className_, a.at(1).toString());
        });
        addMethod("ThrowStd", [](QCborArray&) -> QCborValue { throw std::runtime_error("out of range"); });
        addProperty("Counter", [this] { return QCborValue(counter_); },
                    [this](const QCborValue& v) { counter_ = v.toInteger(); });

        // Raises "MessageRecieved"(Message, SafeStored by reference) during the
        // call and returns [answered, SafeStored].
        addMethod("Store", [this](QCborArray& a) {
            const EventReply r = emitEvent("MessageRecieved", {a.at(0), false});
            return QCborValue(QCborArray{r.answered, r.args.at(1)});
        });
        // COUNT events in a row; each handler answers its second argument.
        addMethod("Relay", [this](QCborArray& a) {
            qint64 sum = 0;
            for (qint64 i = 0; i < a.at(0).toInteger(); ++i)
                sum += emitEvent("Seq", {i, QCborValue()}).args.at(1).toInteger();
            return QCborValue(sum);
        });
        // Raises "Tick"(Text, Answer by reference) MS from now, outside any call.
        addMethod("RaiseLater", [this](QCborArray& a) {
            const QString text = a.at(1).toString();
            QTimer::singleShot(int(a.at(0).toInteger()), &timerContext_, [this, text] {
                lastTick_ = emitEvent("Tick", {text, QCborValue()}).args.at(1);
            });
            return QCborValue();
        });
        addMethod("LastTickAnswer", [this](QCborArray&) { return lastTick_; });
        // Raises COUNT "Offer"(Index, Answer by reference) events at once,
        // without waiting, each given up after TIMEOUTMS; the answers, as
        // [Index, answered, Answer], are read with OfferAnswers.
        addMethod("OfferMany", [this](QCborArray& a) {
            offerAnswers_ = QCborArray();
            qint64 sent = 0;
            for (qint64 i = 0; i < a.at(0).toInteger(); ++i) {
                const bool out = emitEventNoWait("Offer", {i, QCborValue()}, int(a.at(1).toInteger()),
                                                 [this, i](const EventReply& r) {
                                                     offerAnswers_.append(QCborArray{i, r.answered, r.args.at(1)});
                                                 });
                sent += out ? 1 : 0;
            }
            return QCborValue(sent);
        });
        addMethod("OfferAnswers", [this](QCborArray&) { return QCborValue(offerAnswers_); });
        // Notices through an outlet with the limit (MaxUnsentBytes); a
        // burst's count is raised as "Missed"(Count) through the same outlet.
        addMethod("SetNoticeLimits", [this](QCborArray& a) {
            rpc::NoticeOutlet::Limits limits;
            limits.maxUnsentBytes = a.at(0).toInteger();
            makeNotices(limits);
            return QCborValue();
        });
        // MS from now, outside any call, raises COUNT "Note"(Index, Padding)
        // notices in a row, Padding being PADDING bytes; NotifyResult then
        // gives [sent, missed, ms the run took].
        addMethod("NotifyLater", [this](QCborArray& a) {
            const qint64 count = a.at(1).toInteger();
            const QByteArray padding(qsizetype(a.at(2).toInteger()), 'x');
            QTimer::singleShot(int(a.at(0).toInteger()), &timerContext_, [this, count, padding] {
                QElapsedTimer took;
                took.start();
                qint64 sent = 0;
                qint64 missed = 0;
                for (qint64 i = 0; i < count; ++i) {
                    const auto r = notices_->raise(QStringLiteral("Note"), {i, padding});
                    sent += r == rpc::NoticeOutlet::Result::Sent ? 1 : 0;
                    missed += r == rpc::NoticeOutlet::Result::Missed ? 1 : 0;
                }
                notifyResult_ = QCborArray{sent, missed, took.elapsed()};
            });
            return QCborValue();
        });
        // Outside any call, raises COUNT "Note"(Index) notices, and is killed
        // once its loop has had time to write them out.
        addMethod("NotifyThenDie", [this](QCborArray& a) {
            const qint64 count = a.at(0).toInteger();
            QTimer::singleShot(0, &timerContext_, [this, count] {
                for (qint64 i = 0; i < count; ++i)
                    notices_->raise(QStringLiteral("Note"), {i});
                QTimer::singleShot(200, [] { ::kill(::getpid(), SIGKILL); });
            });
            return QCborValue();
        });
        addMethod("NotifyResult", [this](QCborArray&) { return QCborValue(notifyResult_); });
        // MS from now, outside any call, works for WAITMS in a nested event
        // loop ("loop") or by serving events itself ("events"), as the modem
        // driver's deferred shutdown does; then touches the object again.
        addMethod("WaitLater", [this](QCborArray& a) {
            const int waitMs = int(a.at(1).toInteger());
            const bool ownLoop = a.at(2).toString() == QLatin1String("loop");
            QTimer::singleShot(int(a.at(0).toInteger()), &timerContext_, [this, waitMs, ownLoop] {
                busy_ = true;
                ++gBusy;
                QDeadlineTimer deadline(waitMs);
                if (ownLoop) {
                    QEventLoop loop;
                    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
                    loop.exec();
                } else {
                    while (!deadline.hasExpired())
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                --gBusy;
                busy_ = false;
                ++counter_;
            });
            return QCborValue();
        });
        addMethod("BusyCount", [](QCborArray&) { return QCborValue(gBusy.load()); });
        addMethod("DestroyedWhileBusy", [](QCborArray&) { return QCborValue(gDestroyedWhileBusy.load()); });
        // Waits without blocking the thread; the client can be killed meanwhile.
        addMethod("Wait", [](QCborArray& a) {
            QEventLoop loop;
            QTimer::singleShot(int(a.at(0).toInteger()), &loop, &QEventLoop::quit);
            loop.exec();
            return QCborValue(true);
        });
        // Blocks the thread: a server that never answers.
        addMethod("Freeze", [](QCborArray& a) {
            QThread::msleep(quint64(a.at(0).toInteger()));
            return QCborValue(true);
        });
        addMethod("Shutdown", [this](QCborArray&) {
            endProcessAfterReply(50);
            return QCborValue(true);
        });
        makeNotices({});
        addMethod("ExitNow", [](QCborArray&) -> QCborValue { rpc::endProcessNow(0); });
        addMethod("IgnoreTerm", [](QCborArray&) {
            ::signal(SIGTERM, SIG_IGN);
            return QCborValue(true);
        });
    }

    ~EchoObject() override
    {
        if (busy_)
            gDestroyedWhileBusy = true;
        --gLive;
    }

private:
    void makeNotices(const rpc::NoticeOutlet::Limits& limits)
    {
        notices_ = std::make_unique<rpc::NoticeOutlet>(*this, limits, [this](qint64 missed) {
            notices_->raise(QStringLiteral("Missed"), {missed});
        });
    }

    QString className_;
    qint64 counter_ = 0;
    bool busy_ = false;
    QCborValue lastTick_;
    QCborArray offerAnswers_;
    std::unique_ptr<rpc::NoticeOutlet> notices_;
    QCborArray notifyResult_;
    QObject timerContext_; // cancels a pending tick when the object goes
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rpc::ServerHost host;
    host.registerClass("RpcTest.Echo", [] { return std::make_unique<EchoObject>("RpcTest.Echo"); });
    host.registerClass("RpcTest.Threaded", [] { return std::make_unique<EchoObject>("RpcTest.Threaded"); },
                       rpc::ServerHost::Placement::OwnThread);
    return host.run();
}
