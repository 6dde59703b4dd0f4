/*
 * Runs one engine against the simulated modem and records what it reports, for the send and
 * receive tests. Start builds the engine with a fast clock, a port factory and the recorder as
 * event sink, then opens the port and initialises the modem. After that a test queues messages or
 * scripts the simulator, and the WaitFor methods serve events until the recorder or the modem's
 * command log shows the result. Start has to come before Queue, which uses the engine it makes.
 */
#include "smsengine.h"

#include "modemix/engine/modemclock.h"

namespace tessel::modemix::test {

void SmsRecorder::MessageRecieved(const QString&, const QString& Device, const QString& COMPort,
                                  const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                  QString& DataCoding, const QString& Message, bool& SafeStored)
{
    // The leading false marks a whole message, and the segment numbers keep their default 0. The
    // values are matched to ReceivedEvent by position, so the order of its fields matters here.
    SafeStored = Record({false, Device, COMPort, SCAddress, SCDateTime, Address, DataCoding, Message});
}

void SmsRecorder::MessageSegmentRecieved(const QString&, const QString& Device, const QString& COMPort,
                                         const QString& SCAddress, const QString& SCDateTime,
                                         const QString& Address, QString& DataCoding, qint16 SegRef,
                                         qint16 SegCount, qint16 SegNum, const QString& Message, bool& SafeStored)
{
    SafeStored = Record({true, Device, COMPort, SCAddress, SCDateTime, Address, DataCoding, Message, SegRef, SegCount,
                         SegNum});
}

bool SmsRecorder::Record(const ReceivedEvent& e)
{
    // Kept before the host's answer is asked for, so an answer function that looks at received
    // finds this event as the last one.
    received.append(e);
    return answer ? answer(e) : false;
}

void SmsRecorder::MessageStatus(const QString&, const QString& Device, const QString& QueueID,
                                const QString& MessageID, const QString& ToAddress, const QString& Message,
                                const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status)
{
    const StatusEvent e{Device, QueueID, MessageID, ToAddress, Message, SeqNum, SCRef, IsSegment, Status};
    // Kept before the hook runs, so onStatus may count the statuses or queue a further message
    // with this one included.
    statuses.append(e);
    if (onStatus)
        onStatus(e);
}

void SmsRecorder::BatteryCharge(const QString&, QString&, qint16 Charge, bool CheckCharger, bool ChargerAttached)
{
    batteries.append({Charge, CheckCharger ? 1 : 0, ChargerAttached ? 1 : 0});
    if (onBattery)
        onBattery();
}

void SmsRecorder::SignalQuality(const QString&, QString&, qint16 SignalLevel)
{
    signals_.append(SignalLevel);
}

std::function<std::unique_ptr<PrefixSource>()> LocalPrefixes(const QStringList& prefixes)
{
    QList<PrefixRow> rows;
    for (const QString& p : prefixes)
        rows.append({p, QStringLiteral("1")});
    // This row is added whatever the argument, so the source has a row even for an empty list. The
    // rows are copied into the returned function, and each call makes a separate source from them.
    rows.append({QStringLiteral("999"), QStringLiteral("0")});
    return [rows]() -> std::unique_ptr<PrefixSource> { return std::make_unique<FixedPrefixes>(rows); };
}

void SmsEngineTest::SetUp()
{
    ASSERT_TRUE(sim.start());
}

frmGSMComm& SmsEngineTest::Start(const Configure& configure, int msPerSecond)
{
    frmGSMComm::Options options;
    options.clock = FastClock(msPerSecond);
    options.prefixSource = prefixSource;
    // Settled once per Start, so portPath has to be set before it.
    const QString path = portPath.isEmpty() ? sim.portName() : portPath;
    options.portFactory = [path, opens = opens, port = port] {
        // Only port 3 leads to a device; other numbers get an empty path. The count goes up on
        // each request, whatever the number.
        auto made = std::make_unique<ScriptedLinesPort>([path, opens](int n) {
            ++*opens;
            return n == 3 ? path : QString();
        });
        *port = made.get();
        return made;
    };
    engine = std::make_unique<frmGSMComm>(options);
    engine->SetEventSink(&events);

    GSMDeviceSettings& d = engine->oMySettings();
    GlobalDvcSettings& g = engine->oGlobalSettings();
    // The common settings go in first, so that configure can override them, and both come before
    // the port is opened.
    SetTestModem(d, g);
    if (configure)
        configure(d, g);
    // Init is skipped when the port does not open. A failure is recorded with the event texts, but
    // the engine is still returned.
    EXPECT_TRUE(engine->OpenPort() && engine->Init()) << events.AllText().toStdString();
    return *engine;
}

qint16 SmsEngineTest::Queue(const QString& address, const QString& text, const QString& content)
{
    QString queueId = QStringLiteral("Q1");
    // The id follows from the statuses seen so far: after two statuses it is M3. Two messages
    // queued with no status between them get the same id.
    QString messageId = QStringLiteral("M%1").arg(events.statuses.size() + 1);
    QString kind = content;
    QString seq = QStringLiteral("7");
    return engine->QueueMessage(queueId, messageId, kind, address, text, seq);
}

bool SmsEngineTest::WaitForStatuses(int n, int timeoutMs)
{
    // n is a total since the recorder was made, not a number of further statuses, so those already
    // raised count.
    return PumpUntil([&] { return events.statuses.size() >= n; }, timeoutMs);
}

bool SmsEngineTest::WaitForReceived(int n, int timeoutMs)
{
    return PumpUntil([&] { return events.received.size() >= n; }, timeoutMs);
}

bool SmsEngineTest::WaitForCommand(const QByteArray& line, int timeoutMs)
{
    // The whole line has to match, and one sent before this call satisfies the wait at once.
    return PumpUntil([&] { return Commands().contains(line); }, timeoutMs);
}

QList<QByteArray> SmsEngineTest::Commands()
{
    return sim.with([](modemsim::ModemCore& m) { return m.commandLines(); });
}

qsizetype SmsEngineTest::CountCommands(const QByteArray& prefix)
{
    qsizetype n = 0;
    // The capability tests of the initialisation ("AT+CMGS=?") do not count.
    for (const QByteArray& c : Commands())
        n += c.startsWith(prefix) && !c.endsWith("=?") ? 1 : 0;
    return n;
}

QList<modemsim::SentMessage> SmsEngineTest::Sent()
{
    return sim.with([](modemsim::ModemCore& m) { return m.sentMessages(); });
}

QList<int> SmsEngineTest::Indexes()
{
    return sim.with([](modemsim::ModemCore& m) { return m.store().indexes("SM"); });
}

QStringList SmsEngineTest::Texts() const
{
    QStringList texts;
    for (const ReceivedEvent& e : events.received)
        texts.append(e.message);
    return texts;
}

} // namespace tessel::modemix::test
