// The link layer against a real second process: tessel-rpc-testserver.
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/rpc/unixsocket.h"
#include "support/testenv.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessel;
using namespace tessel::rpc;

namespace {

// One program serves both classes, so objects of either share its process. Echo objects run on one
// common thread and each Threaded object gets a thread to itself, which is why many tests run once
// for each class.
const QString kProgram = QStringLiteral("tessel-rpc-testserver");
const QString kEcho = QStringLiteral("RpcTest.Echo");
const QString kThreaded = QStringLiteral("RpcTest.Threaded");

// Generous: only reached when something is broken.
constexpr int kPatienceMs = 15000;

// A forked child of this test program, killed and reaped at the end. Its
// body may use only what is safe after fork() in a threaded process.
class ForkedChild {
public:
    // BODY runs inside this constructor, in the child's copy of the caller's stack, so it may use
    // the caller's locals by reference. The child leaves through _exit, so neither destructors nor
    // exit handlers of the test program run in it; the parent goes on with the pid.
    explicit ForkedChild(const std::function<void()>& body)
        : pid_(::fork())
    {
        if (pid_ == 0) {
            body();
            ::_exit(0);
        }
    }
    ~ForkedChild()
    {
        // After a failed fork pid_ is -1, and kill(-1, SIGKILL) would reach every process this one
        // may signal. The wait after the kill keeps the child from staying behind as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // One owner for each child: a copy would kill and wait for the same pid a second time, when
    // the number may already belong to another process.
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t pid() const { return pid_; }
    // With WNOHANG, waitpid answers 0 at once while the child has not ended. A child that could
    // not be forked counts as not running.
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_;
};

[[noreturn]] void pauseForever()
{
    // pause() returns after a signal handler has run, so the loop keeps the child here until a
    // signal ends it.
    for (;;)
        ::pause();
}

// In a child: locks PATH as a server does, writes TEXT into it, says 'h' on
// READYFD and waits to be killed.
[[noreturn]] void holdPidFile(const QByteArray& path, const QByteArray& text, int readyFd)
{
    // A record lock belongs to the process that takes it and is not inherited over fork(), so the
    // child opens and locks the file itself. It goes when that process ends or closes the file,
    // which is why fd stays open.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    // Start and length stay 0, which locks the whole file, however long it becomes.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The order matters: the file is emptied and written only once the lock is held, so another
    // holder's text stays as it was. F_SETLK fails at once where F_SETLKW would wait.
    const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 && ::ftruncate(fd, 0) == 0
                      && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
    // A byte is sent on failure too, so the parent's read ends either way and can tell the two
    // apart.
    const char said = held ? 'h' : 'x';
    [[maybe_unused]] const ssize_t n = ::write(readyFd, &said, 1);
    pauseForever();
}

// A child that holds the pid file of PIDPATH with TEXT in it.
class PidFileHolderChild {
public:
    // Returns only when the child has said whether it holds the lock, so held() is final from then
    // on.
    PidFileHolderChild(const QString& pidPath, const QByteArray& text)
    {
        int ready[2] = {-1, -1};
        // Without a pipe no child is made and held_ stays false.
        if (::pipe(ready) != 0)
            return;
        // Encoded before the fork, so the child has little more than system calls left to make.
        const QByteArray path = QFile::encodeName(pidPath);
        child_ = std::make_unique<ForkedChild>([&] { holdPidFile(path, text, ready[1]); });
        ::close(ready[1]);
        // This side has closed its write end, so a child that died before writing gives end of
        // file here and not a read that never returns.
        char said = 0;
        held_ = ::read(ready[0], &said, 1) == 1 && said == 'h';
        ::close(ready[0]);
    }

    bool held() const { return held_; }
    // To be used only when held() is true: child_ is null if the pipe could not be made.
    const ForkedChild& process() const { return *child_; }

private:
    std::unique_ptr<ForkedChild> child_;
    bool held_ = false;
};

// The frame for tests that drive a server process through RemoteObjects. Creating an object starts
// the process for kProgram if none runs; objects alive together share it, and it ends with the
// last of them. Tests look at the process from outside through its pid file, whose lock, not its
// text, says who is running. TearDown ends a server that is left over, so each test begins with a
// new process and its counts start afresh.
class RpcProcess : public ::testing::Test {
protected:
    // Runs once, before the first fixture and its home_ exist. The last two classes make creation
    // fail at different points: one names a program that does not serve the class, the other a
    // program that is not there.
    static void SetUpTestSuite()
    {
        registerServerClass(kEcho, kProgram);
        registerServerClass(kThreaded, kProgram);
        registerServerClass(QStringLiteral("RpcTest.NotServed"), kProgram);
        registerServerClass(QStringLiteral("RpcTest.NoProgram"), QStringLiteral("tessel-rpc-no-such-program"));
    }

    // By now the test body's own objects are released, but home_ is still there, so pidPath()
    // names the file this test's server used.
    void TearDown() override
    {
        // Never leave a server behind, whatever the test did.
        endServerProcess(pidPath(), 2000);
    }

    QString pidPath() const { return serverPidPath(kProgram); }

    // A fault shows as a failed call, not as a test that hangs for minutes.
    static std::unique_ptr<RemoteObject> make(const QString& className)
    {
        RemoteObject::Options options;
        options.callTimeoutMs = kPatienceMs;
        return RemoteObject::create(className, options);
    }

    bool serverGoneWithin(int ms) const
    {
        // Asks for the lock and not for the file: the kernel drops the lock when its holder ends,
        // however it ends, while the file and the number in it may stay.
        return waitUntil([this] { return pidFileHolder(pidPath()) == 0; }, 10, QDeadlineTimer(ms));
    }

    // The process is gone and the client has seen its links close: the pid
    // file's lock may go before the process's sockets do.
    bool goneFor(const std::initializer_list<const RemoteObject*> objects) const
    {
        // The process first, then the links: a RemoteObject learns of the close in the event loop,
        // which the second wait runs.
        return serverGoneWithin(kPatienceMs) && waitUntil([&] {
            for (const RemoteObject* o : objects) {
                if (o->isConnected())
                    return false;
            }
            return true;
        }, 10, QDeadlineTimer(kPatienceMs));
    }

    // Waits, without running the event loop, until PID has closed its files,
    // so the client has had no chance to see its links close. A zombie has,
    // once its last thread is gone.
    static bool deadWithoutEventLoop(qint64 pid)
    {
        const QDeadlineTimer deadline(kPatienceMs);
        while (!deadline.hasExpired()) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            // No status file means that the process has ended and been reaped.
            if (!status.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = status.readAll();
            // State Z alone is not enough: a process whose main thread has ended shows it while
            // its other threads go on and keep the sockets open. The thread count of 1 says that
            // those are gone too.
            if (text.contains("\nState:\tZ") && text.contains("\nThreads:\t1\n"))
                return true;
            ::usleep(2000);
        }
        return false;
    }

    // Gives the number of the ComError that F throws, or 0 if it throws nothing, so a check
    // against an error number also fails when no error came. Exceptions of other types pass
    // through and fail the test.
    static qint32 errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const ComError& e) {
            return e.number();
        }
        return 0;
    }

    test::TempHome home_;
};

TEST_F(RpcProcess, CreatesByClassNameInAServerProcessAndCalls)
{
    const auto obj = make(kEcho);
    EXPECT_GT(obj->serverPid(), 0);
    EXPECT_NE(obj->serverPid(), qint64(::getpid()));
    // Three sources have to agree on the pid: the link, the holder of the pid file's lock, and the
    // object's own answer from inside the process.
    EXPECT_EQ(pidFileHolder(pidPath()), pid_t(obj->serverPid()));
    EXPECT_EQ(obj->call("Pid").toInteger(), obj->serverPid());

    // Each value has to come back equal in type as well as content: -32768 as an integer, 2.5 as a
    // fraction, null as null, and the byte string with its zero byte.
    const QList<QCborValue> values = {
        QCborValue(QStringLiteral("Grüße, ☎ +447700900123")),
        QCborValue(qint64(-32768)),
        QCborValue(true),
        QCborValue(2.5),
        QCborValue(QCborValue::Null),
        QCborValue(QByteArray("\x00\x01\xff", 3)),
        QCborValue(QCborArray{QStringLiteral("Name"), QStringLiteral("Copyright"), QCborArray{1}}),
        QCborValue(QCborMap{{QStringLiteral("k"), QStringLiteral("v")}}),
        QCborValue(QString()),
    };
    for (const QCborValue& v : values)
        EXPECT_EQ(obj->call("echo", {v}), v) << v.toDiagnosticNotation().toStdString();
}

TEST_F(RpcProcess, CreationFailuresAre429)
{
    for (const char* className : {"RpcTest.Unknown", "RpcTest.NotServed", "RpcTest.NoProgram"}) {
        SCOPED_TRACE(className);
        // An unregistered class, a class its program does not serve and a program that does not
        // exist all give the caller one and the same error.
        EXPECT_EQ(errorOf([&] { RemoteObject::create(QString::fromLatin1(className)); }),
                  tessel::error::CannotCreateObject);
    }
}

TEST_F(RpcProcess, ByReferenceArgumentsComeBack)
{
    const auto obj = make(kEcho);
    QCborArray args{QStringLiteral("content"), QStringLiteral("seq-7")};
    // callWithRefs puts the arguments back into args as the server left them, so the exchange made
    // by Swap shows in the caller's own array.
    EXPECT_TRUE(obj->callWithRefs("Swap", args).toBool());
    EXPECT_EQ(args, (QCborArray{QStringLiteral("seq-7"), QStringLiteral("content")}));

    // call() leaves the caller's array alone.
    const QCborArray kept{1, 2};
    obj->call("Swap", kept);
    EXPECT_EQ(kept, (QCborArray{1, 2}));
}

TEST_F(RpcProcess, PropertiesReadAndWrite)
{
    const auto obj = make(kEcho);
    EXPECT_EQ(obj->getProperty("Counter").toInteger(), 0);
    // Names are matched without regard to case: Counter, counter and COUNTER are one property
    // here.
    obj->putProperty("counter", 5);
    EXPECT_EQ(obj->getProperty("COUNTER").toInteger(), 5);
}

TEST_F(RpcProcess, ServerFailuresReachTheCallerAndTheObjectLivesOn)
{
    const auto obj = make(kEcho);
    try {
        obj->call("Fail", {5, QStringLiteral("Invalid procedure call")});
        ADD_FAILURE() << "no failure";
    } catch (const ComError& e) {
        // An error raised by the object keeps its number and description, and its source is the
        // class name.
        EXPECT_EQ(e.number(), 5);
        EXPECT_EQ(e.source(), kEcho);
        EXPECT_EQ(e.description(), QStringLiteral("Invalid procedure call"));
    }
    EXPECT_EQ(errorOf([&] { obj->call("NoSuchMethod"); }), rpcerror::MethodNotSupported);
    EXPECT_EQ(errorOf([&] { obj->call("ThrowStd"); }), rpcerror::ServerFault);
    // Counter exists as a property, but with two arguments it is refused with the same number as a
    // name that is not there.
    EXPECT_EQ(errorOf([&] { obj->call("Counter", {1, 2}); }), rpcerror::MethodNotSupported);
    EXPECT_EQ(obj->call("Add", {2, 3}).toInteger(), 5);
}

TEST_F(RpcProcess, EventDuringACallCarriesTheHandlersAnswerBack)
{
    const auto obj = make(kEcho);
    QString seen;
    // Runs while the Store call below is still waiting: the server raises the event, takes the
    // arguments back as the handler leaves them, and then replies. Store gives a pair, first
    // whether the event was answered without a failure, then what args[1] came back as; here that
    // is {true, true}.
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
        EXPECT_EQ(name, QStringLiteral("MessageRecieved"));
        seen = args.at(0).toString();
        args[1] = true; // SafeStored
    });
    const QCborArray result = obj->call("Store", {QStringLiteral("Hello")}).toArray();
    EXPECT_EQ(seen, QStringLiteral("Hello"));
    EXPECT_EQ(result, (QCborArray{true, true}));
}

TEST_F(RpcProcess, EventWithoutAHandlerKeepsItsArguments)
{
    const auto obj = make(kEcho);
    // Having no handler is not a failure: the first value is true, unlike after a handler that
    // throws, and the second keeps the false it was raised with.
    EXPECT_EQ(obj->call("Store", {QStringLiteral("Hello")}).toArray(), (QCborArray{true, false}));
}

TEST_F(RpcProcess, HandlerMayCallTheObjectWhileTheObjectWaitsForIt)
{
    const auto obj = make(kEcho);
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray& args) {
        // The server has to serve this Add while it waits for the answer to its own event. If it
        // took nothing but that answer, both sides would wait until a time-out. The sum 42 then
        // travels back as the event's answer.
        args[1] = obj->call("Add", {40, 2});
    });
    EXPECT_EQ(obj->call("Store", {QStringLiteral("x")}).toArray(), (QCborArray{true, 42}));
}

TEST_F(RpcProcess, HandlerFailureLeavesTheAnswersUnset)
{
    const auto obj = make(kEcho);
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [](const QString&, QCborArray& args) {
        // Set before the throw on purpose: the false in the result shows that the change was
        // thrown away, not that none was made.
        args[1] = true;
        throw ComError(13, QStringLiteral("client"), QStringLiteral("Type mismatch"));
    });
    EXPECT_EQ(obj->call("Store", {QStringLiteral("x")}).toArray(), (QCborArray{false, false}));
}

TEST_F(RpcProcess, EventOutsideACallIsDeliveredAndAnswered)
{
    const auto obj = make(kEcho);
    QString tick;
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
        if (name == QStringLiteral("Tick")) {
            tick = args.at(0).toString();
            args[1] = QStringLiteral("answered");
        }
    });
    // The call returns before the event is raised, so Tick has no call to ride on and arrives
    // through the event loop that waitUntil runs.
    obj->call("RaiseLater", {10, QStringLiteral("t1")});
    ASSERT_TRUE(waitUntil([&] { return !tick.isEmpty(); }, 5, QDeadlineTimer(kPatienceMs)));
    EXPECT_EQ(tick, QStringLiteral("t1"));
    // The event's answer was sent on the same link ahead of this call, so the server has it when
    // it comes to serve LastTickAnswer.
    EXPECT_EQ(obj->call("LastTickAnswer").toString(), QStringLiteral("answered"));
}

TEST_F(RpcProcess, EventsRaisedWithoutWaitingAreAllOutAtOnceAndAnsweredLaterInAnyOrder)
{
    for (const QString& className : {kEcho, kThreaded}) {
        const auto obj = make(className);
        std::vector<std::shared_ptr<EventAnswer>> answers;
        QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
            if (name == QStringLiteral("Offer")) {
                // After deferAnswer the arguments as the handler leaves them are not sent; the
                // reply waits until send() is called on the EventAnswer.
                answers.push_back(obj->deferAnswer());
                args[1] = QStringLiteral("not sent: the answer is deferred");
            }
        });
        ASSERT_EQ(obj->call("OfferMany", {5, kPatienceMs}).toInteger(), 5);
        ASSERT_TRUE(waitUntil([&] { return answers.size() == 5; }, 5, QDeadlineTimer(kPatienceMs)));
        EXPECT_TRUE(obj->call("OfferAnswers").toArray().isEmpty()) << "all five are out, none answered yet";

        // Answers go out from last to first. Testing before the decrement lets the unsigned index
        // run 4, 3, 2, 1, 0 and stop without wrapping round.
        for (size_t i = answers.size(); i-- > 0;) {
            QCborArray args = answers[i]->args();
            args[1] = qint64(i * 10);
            EXPECT_TRUE(answers[i]->send(args));
        }
        ASSERT_TRUE(waitUntil([&] { return obj->call("OfferAnswers").toArray().size() == 5; }, 5,
                              QDeadlineTimer(kPatienceMs)));
        const QCborArray got = obj->call("OfferAnswers").toArray();
        for (qsizetype k = 0; k < got.size(); ++k) {
            // The server lists the answers as they came in, so entry k belongs to event 4 - k: the
            // first is {4, true, 40} and the last {0, true, 0}.
            const qint64 index = 4 - k;
            EXPECT_EQ(got.at(k).toArray(), (QCborArray{index, true, index * 10})) << className.toStdString();
        }
    }
}

// Notices and the "Missed" reports of an object, as its client saw them.
struct NoticeLog {
    // The connection keeps a pointer to this log, so the log must stay where it is for as long as
    // OBJ may raise events.
    explicit NoticeLog(RemoteObject& obj)
    {
        QObject::connect(&obj, &RemoteObject::eventRaised, [this](const QString& name, QCborArray& args) {
            if (name == QStringLiteral("Note"))
                notes.append(args.at(0).toInteger());
            else if (name == QStringLiteral("Missed"))
                missed.append(args.at(0).toInteger());
        });
    }
    // The first COUNT indices, 0 to COUNT - 1, each once in order.
    static QList<qint64> firstIndices(qsizetype count)
    {
        QList<qint64> out;
        for (qint64 i = 0; i < count; ++i)
            out.append(i);
        return out;
    }
    QList<qint64> notes;
    // Each entry is the count of notices that one report said were dropped, not an index.
    QList<qint64> missed;
};

TEST_F(RpcProcess, NoticesReachAClientThatKeepsUpEachOnceInOrder)
{
    for (const QString& className : {kEcho, kThreaded}) {
        const auto obj = make(className);
        NoticeLog log(*obj);
        obj->call("NotifyLater", {0, 400, 100});
        // The test is >= and not ==, so that a notice delivered twice ends the wait and shows in
        // the comparison below, not as a time-out.
        ASSERT_TRUE(waitUntil([&] { return log.notes.size() >= 400; }, 5, QDeadlineTimer(kPatienceMs)));
        EXPECT_EQ(log.notes, NoticeLog::firstIndices(400)) << className.toStdString();
        // The result begins with the number of notices sent and the number dropped, which together
        // make the count asked for: 400 and 0 here.
        const QCborArray result = obj->call("NotifyResult").toArray();
        EXPECT_EQ(result.at(0).toInteger(), 400);
        EXPECT_EQ(result.at(1).toInteger(), 0);
        EXPECT_TRUE(log.missed.isEmpty());
    }
}

TEST_F(RpcProcess, AClientThatStopsReadingNeverHoldsNoticesUpAndHearsOnceHowManyItMissed)
{
    // Past what the socket holds, 128 KiB may wait unread at the server.
    constexpr qint64 kCount = 3000;
    const auto obj = make(kEcho);
    NoticeLog log(*obj);
    obj->call("SetNoticeLimits", {128 << 10});
    // Returns before the notices start, so the run meets a client that is already asleep in the
    // lines below.
    obj->call("NotifyLater", {50, kCount, 1024});
    // The client is stuck: nothing is read until the run is over.
    ::usleep(1500 * 1000);
    // usleep did not run the event loop, so until here nothing was read: the socket filled, then
    // the 128 << 10 = 131072 bytes allowed at the server, and after that notices were dropped.
    // This wait is the first to read them.
    ASSERT_TRUE(waitUntil([&] { return !log.missed.isEmpty(); }, 5, QDeadlineTimer(kPatienceMs)));
    const QCborArray result = obj->call("NotifyResult").toArray();
    ASSERT_EQ(result.size(), 3);
    const qint64 sent = result.at(0).toInteger();
    // The third value is how long the run took. The bound of 1000 lies below the 1500 ms of sleep,
    // so a run that waited for the reader could not meet it.
    EXPECT_LT(result.at(2).toInteger(), 1000) << "the run waited for the client";
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, kCount);
    EXPECT_EQ(result.at(1).toInteger(), kCount - sent);
    // What arrives is the unbroken start of the run, and the report covers the rest: with 700 of
    // 3000 sent, the notes would be 0 to 699 and the one report 2300.
    EXPECT_EQ(log.notes, NoticeLog::firstIndices(sent));
    EXPECT_EQ(log.missed, QList<qint64>{kCount - sent}) << "one report per burst";

    // Caught up, the next notices go out again and the burst is not reported twice.
    obj->call("NotifyLater", {0, 10, 0});
    ASSERT_TRUE(waitUntil([&] { return log.notes.size() == sent + 10; }, 5, QDeadlineTimer(kPatienceMs)));
    // The second run counts from 0 again, so the notes of the first are cut off before comparing.
    EXPECT_EQ(log.notes.mid(sent), NoticeLog::firstIndices(10));
    EXPECT_EQ(log.missed.size(), 1);
}

TEST_F(RpcProcess, NoticesTheClientKeepsUnansweredNeverHoldLaterOnesBack)
{
    for (const QString& className : {kEcho, kThreaded}) {
        const auto obj = make(className);
        std::vector<std::shared_ptr<EventAnswer>> held;
        qsizetype notes = 0;
        QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString& name, QCborArray&) {
            if (name == QStringLiteral("Note")) {
                ++notes;
                // Keeping each EventAnswer alive keeps the notices from being answered, even by
                // being dropped. If they counted as events awaiting an answer, 2000 of them could
                // reach a limit and later ones would be held or dropped.
                held.push_back(obj->deferAnswer()); // read, never answered
            }
        });
        obj->call("NotifyLater", {0, 2000, 0});
        ASSERT_TRUE(waitUntil([&] { return notes == 2000; }, 5, QDeadlineTimer(kPatienceMs))) << notes;
        const QCborArray result = obj->call("NotifyResult").toArray();
        EXPECT_EQ(result.at(0).toInteger(), 2000) << className.toStdString();
        EXPECT_EQ(result.at(1).toInteger(), 0) << className.toStdString();
        EXPECT_FALSE(held.front()->send({})) << "a notice's answer goes nowhere";
    }
}

TEST_F(RpcProcess, NoticesWrittenByAServerThatIsThenKilledAllReachTheClient)
{
    const auto obj = make(kEcho);
    NoticeLog log(*obj);
    bool closed = false;
    // Starts at -1 so that a link that never reported its close differs from one that closed with
    // no notice handled.
    qsizetype notesAtClose = -1;
    QObject::connect(obj.get(), &RemoteObject::linkClosed, [&] {
        closed = true;
        notesAtClose = log.notes.size();
    });
    // The first notice's handler waits in a nested loop until the link has
    // closed, as a handler that waits on its own work may.
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray&) {
        // The log was connected before this handler and Qt calls slots in the order of connection,
        // so the size is already 1 at the first notice. The 499 behind it have to be kept through
        // this wait and handled before linkClosed.
        if (log.notes.size() == 1)
            waitUntil([&] { return !obj->isConnected(); }, 5, QDeadlineTimer(kPatienceMs));
    });
    obj->call("NotifyThenDie", {500});
    ASSERT_TRUE(waitUntil([&] { return closed; }, 5, QDeadlineTimer(kPatienceMs)));
    EXPECT_EQ(log.notes, NoticeLog::firstIndices(500));
    EXPECT_EQ(notesAtClose, 500) << "the link closes after its last notice";
}

TEST_F(RpcProcess, AnEventNotAnsweredInTimeCountsAsUnansweredAndALateAnswerIsDropped)
{
    const auto obj = make(kThreaded);
    std::vector<std::shared_ptr<EventAnswer>> answers;
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray&) {
        answers.push_back(obj->deferAnswer());
    });
    // The 200 is the time in milliseconds that the server gives each event. The client keeps the
    // answers well past it.
    ASSERT_EQ(obj->call("OfferMany", {3, 200}).toInteger(), 3);
    // Events that timed out are listed as well, with false as their second value, so the list
    // reaches three without a single answer sent.
    ASSERT_TRUE(waitUntil([&] { return obj->call("OfferAnswers").toArray().size() == 3; }, 10,
                          QDeadlineTimer(kPatienceMs)));
    for (const QCborValue& answer : obj->call("OfferAnswers").toArray())
        EXPECT_FALSE(answer.toArray().at(1).toBool()) << "timed out: unanswered";
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) {
        QCborArray args = answer->args();
        args[1] = true;
        answer->send(args);
    }
    // Goes down the same link behind the late answers. Once it has returned, the server has read
    // them, so the size checked next is the size after they came.
    EXPECT_EQ(obj->call("Add", {1, 2}).toInteger(), 3);
    EXPECT_EQ(obj->call("OfferAnswers").toArray().size(), 3) << "late answers change nothing";
}

TEST_F(RpcProcess, ADeferredAnswerDroppedUnsentAnswersWithTheArgumentsUnchanged)
{
    const auto obj = make(kEcho);
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray& args) {
        // The returned pointer is not kept, so the EventAnswer dies with this statement, and its
        // end sends the reply. The change to args[1] comes too late: the server gets {0, true,
        // undefined}, which is answered but unchanged.
        obj->deferAnswer(); // dropped at once
        args[1] = true;
    });
    ASSERT_EQ(obj->call("OfferMany", {1, kPatienceMs}).toInteger(), 1);
    ASSERT_TRUE(waitUntil([&] { return obj->call("OfferAnswers").toArray().size() == 1; }, 5,
                          QDeadlineTimer(kPatienceMs)));
    EXPECT_EQ(obj->call("OfferAnswers").toArray().at(0).toArray(), (QCborArray{0, true, QCborValue()}));
    EXPECT_EQ(obj->deferAnswer(), nullptr) << "outside a handler there is nothing to defer";
}

TEST_F(RpcProcess, ClientGoingAwayWithEventsInFlightIsSafe)
{
    // The object's answer handlers must never run once it is released, and
    // answers sent after the link closed go nowhere.
    for (const QString& className : {kEcho, kThreaded}) {
        // Keeps the process running when obj is released. Without it the server would end with its
        // last object and could not be asked how many are left.
        auto keeper = make(kEcho);
        auto obj = make(className);
        std::vector<std::shared_ptr<EventAnswer>> answers;
        QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray&) {
            answers.push_back(obj->deferAnswer());
        });
        ASSERT_EQ(obj->call("OfferMany", {8, kPatienceMs}).toInteger(), 8);
        ASSERT_TRUE(waitUntil([&] { return answers.size() == 8; }, 5, QDeadlineTimer(kPatienceMs)));
        // One answer is sent just before the release and seven are still open, so the server sees
        // the link close with both kinds on their way.
        QCborArray args = answers[0]->args();
        args[1] = 1;
        answers[0]->send(args);
        obj.reset();
        // The answers outlive their RemoteObject: args() still gives the event's arguments, and
        // send() reports false instead of reaching for the closed link.
        for (const auto& answer : answers)
            EXPECT_FALSE(answer->send(answer->args())) << "the link is closed";
        // The server learns of the close a little later, so the count is polled until keeper is
        // the one object left.
        EXPECT_TRUE(waitUntil([&] { return keeper->call("LiveCount").toInteger() == 1; }, 10,
                              QDeadlineTimer(kPatienceMs)))
            << className.toStdString();
        EXPECT_EQ(keeper->call("Add", {2, 3}).toInteger(), 5) << className.toStdString();
    }
}

TEST_F(RpcProcess, ManyCallsAndEventsInARow)
{
    const auto obj = make(kEcho);
    qint64 sum = 0;
    for (int i = 0; i < 2000; ++i)
        sum += obj->call("Add", {i, 1}).toInteger();
    // The sum of i + 1 for i from 0 to 1999 is 1999000 + 2000 = 2001000, so a reply that went to
    // the wrong call twice over or got lost would show.
    EXPECT_EQ(sum, 2000LL * 1999 / 2 + 2000);

    QObject::connect(obj.get(), &RemoteObject::eventRaised, [](const QString&, QCborArray& args) {
        args[1] = args.at(0).toInteger() * 2;
    });
    // Relay adds up the answers to its events, numbered 0 to 499. Each answer is twice the number,
    // so the total is 2 * 124750 = 249500.
    EXPECT_EQ(obj->call("Relay", {500}).toInteger(), 2LL * 500 * 499 / 2);
}

TEST_F(RpcProcess, ObjectsShareOneServerProcessAndThreadedOnesGetThreadsOfTheirOwn)
{
    const auto a = make(kEcho);
    const auto b = make(kEcho);
    const auto t1 = make(kThreaded);
    const auto t2 = make(kThreaded);
    EXPECT_EQ(a->serverPid(), b->serverPid());
    EXPECT_EQ(a->serverPid(), t1->serverPid());
    // Asked through b, but it counts the objects of both classes in the process: two Echo and two
    // Threaded.
    EXPECT_EQ(b->call("InstanceCount").toInteger(), 4);

    const qint64 mainThread = a->call("ThreadId").toInteger();
    EXPECT_EQ(b->call("ThreadId").toInteger(), mainThread);
    const qint64 thread1 = t1->call("ThreadId").toInteger();
    const qint64 thread2 = t2->call("ThreadId").toInteger();
    EXPECT_NE(thread1, mainThread);
    EXPECT_NE(thread2, mainThread);
    EXPECT_NE(thread1, thread2);

    // Events and nested calls work the same on an object's own thread.
    QObject::connect(t1.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray& args) {
        args[1] = t1->call("Add", {1, 1});
    });
    EXPECT_EQ(t1->call("Store", {QStringLiteral("x")}).toArray(), (QCborArray{true, 2}));
}

TEST_F(RpcProcess, ServerKilledMidCallFailsThatCallAndEveryLaterOneWith462)
{
    const auto obj = make(kEcho);
    const qint64 pid = obj->serverPid();
    // The timer fires in the event loop that the waiting call runs, so the kill lands while Wait
    // is under way.
    QTimer::singleShot(50, [pid] { ::kill(pid_t(pid), SIGKILL); });
    // Two numbers tell the cases apart: the call under way when the process went fails with
    // RemoteCallFailed, and calls begun after that fail with RemoteServerGone.
    EXPECT_EQ(errorOf([&] { obj->call("Wait", {60000}); }), rpcerror::RemoteCallFailed);
    EXPECT_FALSE(obj->isConnected());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(errorOf([&] { obj->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);
}

TEST_F(RpcProcess, AClientHearsAtOnceThatItsIdleServerWasKilled)
{
    const auto obj = make(kEcho);
    int closed = 0;
    QObject::connect(obj.get(), &RemoteObject::linkClosed, [&] { ++closed; });
    EXPECT_EQ(obj->call("Add", {1, 2}).toInteger(), 3);
    EXPECT_EQ(closed, 0) << "not while the server runs";
    ::kill(pid_t(obj->serverPid()), SIGKILL);
    // Only the event loop runs here, so the signal has to come from the socket's close and not
    // from a call that failed.
    ASSERT_TRUE(waitUntil([&] { return closed > 0; }, 10, QDeadlineTimer(kPatienceMs))) << "without any call";
    EXPECT_FALSE(obj->isConnected());
    EXPECT_EQ(errorOf([&] { obj->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);
    // The failed call just above must not announce the same close a second time.
    EXPECT_EQ(closed, 1);
}

TEST_F(RpcProcess, ServerKilledBetweenCallsGives462)
{
    // Whether the client has noticed the close must not change the error. In the first round it
    // still takes the link for open, so the call itself has to find it dead and still report
    // RemoteServerGone, not RemoteCallFailed. The kill ends each round's server, so the next round
    // gets a new one.
    for (bool clientSawItGo : {false, true}) {
        SCOPED_TRACE(clientSawItGo ? "client saw the link close" : "client had no chance to see it");
        const auto obj = make(kThreaded);
        ::kill(pid_t(obj->serverPid()), SIGKILL);
        if (clientSawItGo)
            ASSERT_TRUE(goneFor({obj.get()}));
        else
            ASSERT_TRUE(deadWithoutEventLoop(obj->serverPid()));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(errorOf([&] { obj->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);
    }
}

TEST_F(RpcProcess, ServerThatNeverAnswersTimesOut)
{
    RemoteObject::Options options;
    // make() would allow 15 seconds; 200 ms keeps the test short and lies far below the 30000
    // asked of Freeze.
    options.callTimeoutMs = 200;
    const auto obj = RemoteObject::create(kEcho, options);
    EXPECT_EQ(errorOf([&] { obj->call("Freeze", {30000}); }), rpcerror::CallTimedOut);
    // The frozen server ignores SIGTERM's request to end; it is killed.
    EXPECT_EQ(endServerProcess(pidPath(), 300), EndResult::Killed);
    ASSERT_TRUE(goneFor({obj.get()}));
    EXPECT_EQ(errorOf([&] { obj->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);
}

TEST_F(RpcProcess, ShutdownRepliesThenEndsTheProcess)
{
    const auto obj = make(kEcho);
    const auto other = make(kThreaded);
    // The reply has to be written before the process ends, or this call would fail with
    // RemoteCallFailed as it does for ExitNow.
    EXPECT_TRUE(obj->call("Shutdown").toBool());
    ASSERT_TRUE(goneFor({obj.get(), other.get()}));
    EXPECT_FALSE(QFile::exists(serverSocketPath(kProgram)));
    // Every object of the process went with it.
    EXPECT_EQ(errorOf([&] { obj->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);
    EXPECT_EQ(errorOf([&] { other->call("Add", {1, 2}); }), tessel::error::RemoteServerGone);

    // The next object starts a new process.
    const auto again = make(kEcho);
    // Relies on serverPid() still giving the old number after the link has closed.
    EXPECT_NE(again->serverPid(), obj->serverPid());
    EXPECT_EQ(again->call("InstanceCount").toInteger(), 1);
}

TEST_F(RpcProcess, ProcessEndingDuringTheCallFailsItAsACallFailure)
{
    // How a server turns away a second object: it ends while the call runs.
    const auto first = make(kEcho);
    const auto second = make(kEcho);
    // Unlike Shutdown, ExitNow ends the process without a reply, so the call under way fails. The
    // other object had no call running and gets RemoteServerGone at its next one.
    EXPECT_EQ(errorOf([&] { second->call("ExitNow"); }), rpcerror::RemoteCallFailed);
    ASSERT_TRUE(goneFor({first.get(), second.get()}));
    EXPECT_EQ(errorOf([&] { first->call("Pid"); }), tessel::error::RemoteServerGone);
}

TEST_F(RpcProcess, ServerEndsWhenItsLastObjectIsReleased)
{
    auto a = make(kEcho);
    auto b = make(kThreaded);
    a.reset();
    // The release of a must not end the process while b lives, though b is of the other class.
    EXPECT_EQ(b->call("Add", {1, 1}).toInteger(), 2);
    EXPECT_NE(pidFileHolder(pidPath()), 0);
    b.reset();
    EXPECT_TRUE(serverGoneWithin(kPatienceMs));
}

TEST_F(RpcProcess, CreatingWhileTheLastObjectIsBeingReleasedAlwaysWorks)
{
    // Each release lets the server start ending; the next create meets it
    // listening, ending or gone, and must get a working object every time.
    for (int i = 0; i < 25; ++i) {
        // Each object is released at the end of its turn, so the next creation follows at once.
        // The classes alternate: Echo for even i, Threaded for odd.
        auto obj = make(i % 2 ? kThreaded : kEcho);
        EXPECT_EQ(obj->call("Add", {i, 1}).toInteger(), i + 1);
    }
}

TEST_F(RpcProcess, HandlerReleasingTheObjectDuringACallIsSafe)
{
    auto obj = make(kEcho);
    auto keeper = make(kEcho);
    QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray&) { obj.reset(); });
    // The handler's reset() empties obj while the call is running, so the call goes through a
    // pointer taken beforehand. The RemoteObject is destroyed with its own call still on the
    // stack, and that call has to end in a ComError without using the object again.
    RemoteObject* raw = obj.get();
    EXPECT_EQ(errorOf([&] { raw->call("Store", {QStringLiteral("x")}); }), rpcerror::RemoteCallFailed);
    EXPECT_EQ(obj, nullptr);
    // The server let that object go and serves the others.
    EXPECT_EQ(keeper->call("Add", {1, 1}).toInteger(), 2);
    EXPECT_TRUE(waitUntil([&] { return keeper->call("InstanceCount").toInteger() == 2; }, 10,
                          QDeadlineTimer(kPatienceMs)));
}

TEST_F(RpcProcess, ClientGoingAwayWhileTheObjectWaitsForItsEventIsSafe)
{
    // The object raises the event from its own timer, outside any call; the
    // client lets go inside its handler, so the link closes while the object
    // waits. The object must outlive its wait: the server serves on.
    for (const QString& className : {kEcho, kThreaded}) {
        auto keeper = make(kEcho);
        auto obj = make(className);
        bool raised = false;
        QObject::connect(obj.get(), &RemoteObject::eventRaised, [&](const QString&, QCborArray&) {
            raised = true;
            obj.reset();
        });
        obj->call("RaiseLater", {10, QStringLiteral("t")});
        ASSERT_TRUE(waitUntil([&] { return raised; }, 5, QDeadlineTimer(kPatienceMs))) << className.toStdString();
        // A count of 1 means that the object has been destroyed after its wait and keeper is left.
        // If it stayed at 2, the abandoned wait would be holding the object for good.
        EXPECT_TRUE(waitUntil([&] { return keeper->call("LiveCount").toInteger() == 1; }, 10,
                              QDeadlineTimer(kPatienceMs)))
            << className.toStdString();
        EXPECT_EQ(keeper->call("Add", {2, 3}).toInteger(), 5);
    }
}

TEST_F(RpcProcess, ClientGoingAwayWhileTheObjectsOwnWorkWaitsOutsideAnyCallIsSafe)
{
    // A timer of the object starts work that waits in a nested event loop,
    // outside any call or event (as the modem driver's deferred shutdown
    // does), and the client lets go meanwhile: the object must outlive that
    // work, and the server serves on.
    const std::vector<std::pair<QString, QString>> cases = {
        {kEcho, QStringLiteral("loop")}, {kThreaded, QStringLiteral("loop")}, {kThreaded, QStringLiteral("events")}};
    for (const auto& [className, wait] : cases) {
        const std::string label = (className + QLatin1Char(' ') + wait).toStdString();
        auto keeper = make(kEcho);
        auto obj = make(className);
        obj->call("WaitLater", {10, 600, wait});
        // The release must fall into the object's own wait, so the test goes on only when the
        // server counts one object as busy.
        ASSERT_TRUE(waitUntil([&] { return keeper->call("BusyCount").toInteger() == 1; }, 5,
                              QDeadlineTimer(kPatienceMs)))
            << label;
        obj.reset();
        EXPECT_TRUE(waitUntil([&] { return keeper->call("LiveCount").toInteger() == 1; }, 10,
                              QDeadlineTimer(kPatienceMs)))
            << label;
        // Asked after the object is gone: its work must have ended as well, and DestroyedWhileBusy
        // tells whether the object was destroyed before that.
        EXPECT_EQ(keeper->call("BusyCount").toInteger(), 0) << label;
        EXPECT_FALSE(keeper->call("DestroyedWhileBusy").toBool()) << label;
        EXPECT_EQ(keeper->call("Add", {2, 3}).toInteger(), 5) << label;
    }
}

TEST_F(RpcProcess, CallFromAnotherThreadIsRefused)
{
    const auto obj = make(kEcho);
    qint32 number = 0;
    // errorOf catches the ComError inside the thread, since an exception that leaves a thread's
    // function ends the program. After join() the number can be read without a lock.
    std::thread([&] { number = errorOf([&] { obj->call("Pid"); }); }).join();
    EXPECT_EQ(number, rpcerror::WrongThread);
    // The refusal must leave the link usable from the thread that owns the object.
    EXPECT_GT(obj->call("Pid").toInteger(), 0);
}

TEST_F(RpcProcess, ServerDropsAGarbledLinkAndServesOthers)
{
    const auto obj = make(kEcho);
    // The first has a correct length of 3 but a payload that is no CBOR. The second is a
    // well-formed frame in the wrong place: a Call on a link that has had no Create.
    for (const QByteArray& garbage : {QByteArray("\x00\x00\x00\x03\xff\xff\xff", 7),
                                      encodeFrame(Frame{FrameKind::Call, 1, QStringLiteral("Pid"), {}, {}, {}})}) {
        // A bare socket, because a RemoteObject would send proper frames and begin with its
        // creation.
        int fd = -1;
        ASSERT_EQ(unixsocket::connectTo(serverSocketPath(kProgram), &fd, nullptr),
                  unixsocket::ConnectResult::Connected);
        ASSERT_TRUE(unixsocket::sendAll(fd, garbage));
        // The server closes the link: it reads end-of-file.
        EXPECT_TRUE(waitUntil([fd] { return unixsocket::peerHasClosed(fd); }, 10, QDeadlineTimer(kPatienceMs)));
        unixsocket::closeFd(fd);
    }
    EXPECT_EQ(obj->call("Add", {2, 2}).toInteger(), 4);
}

TEST_F(RpcProcess, LeftBehindServerEndsOnSigterm)
{
    const auto obj = make(kEcho);
    // obj is still held, so the server has no reason to end by itself. Ended, as against Killed,
    // says that SIGTERM was enough within the time given.
    EXPECT_EQ(endServerProcess(pidPath(), kPatienceMs), EndResult::Ended);
    EXPECT_EQ(pidFileHolder(pidPath()), 0);
    ASSERT_TRUE(goneFor({obj.get()}));
    EXPECT_FALSE(QFile::exists(serverSocketPath(kProgram)));
    EXPECT_EQ(errorOf([&] { obj->call("Pid"); }), tessel::error::RemoteServerGone);
}

TEST_F(RpcProcess, LeftBehindServerIgnoringSigtermIsKilled)
{
    const auto obj = make(kEcho);
    obj->call("IgnoreTerm");
    // The server gets 300 ms after SIGTERM and is then killed, so Ended here would mean that
    // IgnoreTerm had no effect.
    EXPECT_EQ(endServerProcess(pidPath(), 300), EndResult::Killed);
    // No code of the server ran at its end; the kernel released the lock, which is enough for the
    // file to show no holder.
    EXPECT_EQ(pidFileHolder(pidPath()), 0);
}

TEST_F(RpcProcess, StalePidFileSignalsNobody)
{
    // A pid file that no server holds, naming a live process (this one).
    QFile stale(pidPath());
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The number is this test's own, so an endServerProcess that went by the text would signal the
    // test program itself.
    stale.write(QByteArray::number(qint64(::getpid())) + '\n');
    stale.close();
    EXPECT_EQ(endServerProcess(pidPath(), 300), EndResult::NotRunning);
    // A program that has never run has no pid file at all, and that counts as not running too.
    EXPECT_EQ(endServerProcess(serverPidPath(QStringLiteral("never-started")), 300), EndResult::NotRunning);

    // A new server takes the stale file over.
    const auto obj = make(kEcho);
    EXPECT_EQ(pidFileHolder(pidPath()), pid_t(obj->serverPid()));
}

TEST_F(RpcProcess, AHolderThatIsNotTheProgramIsLeftAloneAndSoIsTheNumberInItsFile)
{
    // The lock is held by a process that runs another program (this test
    // program), and the file names a third, unrelated process.
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    const ForkedChild unrelated(pauseForever);
    // Lock and text point to different processes, so the checks below can tell which of the two
    // was followed.
    const PidFileHolderChild holder(pidPath(), QByteArray::number(qint64(unrelated.pid())) + '\n');
    ASSERT_TRUE(holder.held());
    // The lock decides: the answer is the child that holds it, not the pid written in the file.
    EXPECT_EQ(pidFileHolder(pidPath()), holder.process().pid());
    // There is a holder, but it does not run kProgram, and -1 stands for that.
    EXPECT_EQ(provenHolder(pidPath()), -1);
    // WithGroup asks for the widest ending there is, and still NotProven has to come back before
    // anything is signalled.
    EXPECT_EQ(endServerProcess(pidPath(), 300, EndScope::WithGroup), EndResult::NotProven);
    EXPECT_TRUE(holderNotEndedText(pidPath()).contains(QStringLiteral("cannot be confirmed to run %1").arg(kProgram)))
        << holderNotEndedText(pidPath()).toStdString();
    EXPECT_TRUE(holder.process().running());
    EXPECT_TRUE(unrelated.running());
}

TEST_F(RpcProcess, AHolderInAnotherPidNamespaceIsUnseenWhateverItsFileSays)
{
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    const ForkedChild unrelated(pauseForever);
    const QByteArray written = QByteArray::number(qint64(unrelated.pid()));
    const PidFileHolderChild holder(pidPath(), written + '\n');
    ASSERT_TRUE(holder.held());

    // Looked at from a new PID namespace, where neither is seen: the answers
    // come back through a pipe.
    int answer[2] = {-1, -1};
    ASSERT_EQ(::pipe(answer), 0);
    const QString path = pidPath();
    // Has to be a process of its own, since unshare changes the process that calls it and the test
    // program has to stay as it is.
    const ForkedChild looker([&] {
        ::close(answer[0]);
        // unshare does not move the caller itself: the next child it forks is the first process in
        // the new namespace. Hence the second fork below, and the wait for it.
        if (::unshare(CLONE_NEWPID) != 0) {
            [[maybe_unused]] const ssize_t n = ::write(answer[1], "skip", 4);
            // Returning is enough, as ForkedChild calls _exit once its body is done, and that
            // closes the pipe.
            return;
        }
        const pid_t inside = ::fork();
        if (inside == 0) {
            // Both questions are asked inside the namespace and joined into one text, first the
            // holder, then the proven holder.
            const QByteArray seen =
                QByteArray::number(qint64(pidFileHolder(path))) + ' ' + QByteArray::number(qint64(provenHolder(path)));
            [[maybe_unused]] const ssize_t n = ::write(answer[1], seen.constData(), size_t(seen.size()));
            ::_exit(0);
        }
        ::waitpid(inside, nullptr, 0);
    });
    ::close(answer[1]);
    QByteArray reply;
    char buf[64];
    // Reads up to end of file, which comes when the looker and its child have ended and so closed
    // their write ends; this process has closed its own above.
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof(buf))) > 0;)
        reply.append(buf, int(n));
    ::close(answer[0]);
    if (reply == "skip")
        GTEST_SKIP() << "no new PID namespace here (it needs CAP_SYS_ADMIN)";
    // Expects "unseen" and then -1: the holder must not be taken for absent, and the number in the
    // file must not stand in for it.
    EXPECT_EQ(reply.toStdString(), QByteArray::number(qint64(kHolderUnseen)).toStdString() + " -1")
        << "the file says " << written.constData();
    EXPECT_TRUE(holder.process().running());
    EXPECT_TRUE(unrelated.running());
}

// kill() reads group 0 as the caller's own and group 1 as every process it
// may signal: only a group the program itself leads goes with it.
TEST(ServerProcessGroup, OnlyAGroupTheProgramLeadsMayBeEnded)
{
    struct Row {
        pid_t program;
        pid_t group;
        pid_t ownGroup;
        bool mayEnd;
        const char* what;
    };
    // In the first row program and group are both 4321 and the caller's group is 100, so the group
    // may go. The last row differs only in the caller's group, 4321 as well, and there the signal
    // would hit the caller. Row {1, 1} shows that leading the group is not enough: a group is
    // signalled by its negated number, and kill(-1) means every process.
    const Row rows[] = {
        {4321, 4321, 100, true, "a group the program leads"},
        {4321, 0, 100, false, "group 0"},
        {4321, 1, 100, false, "group 1"},
        {1, 1, 100, false, "init's group"},
        {0, 0, 100, false, "no program, group 0"},
        {4321, -1, 100, false, "a group that could not be read"},
        {4321, 4300, 100, false, "a group another process leads"},
        {4321, 4321, 4321, false, "this process's own group"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(groupMayBeEnded(row.program, row.group, row.ownGroup), row.mayEnd) << row.what;
}

} // namespace
