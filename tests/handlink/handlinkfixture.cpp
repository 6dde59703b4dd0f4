/*
 * Gives each test a simulated phone of its own and collects what the objects under test log.
 * Set-up makes that phone the default back-end and shortens the timers, both shared by the
 * process, and tear-down puts both back. Log searches compare whole texts, and the waits run the
 * Qt event loop, so timers and queued signals are served meanwhile.
 */
#include "handlinkfixture.h"

#include "platform/phoneadaptor/adaptorbackend.h"

#include <QTest>

namespace tessel::test {

qsizetype LogRecorder::count(const QString& text) const
{
    qsizetype n = 0;
    for (const LogLine& line : lines)
        n += line.text == text ? 1 : 0;
    return n;
}

bool LogRecorder::has(qint32 type, const QString& source, const QString& text) const
{
    for (const LogLine& line : lines)
        if (line.type == type && line.source == source && line.text == text)
            return true;
    return false;
}

bool LogRecorder::waitFor(const QString& text, qsizetype times, int timeoutMs) const
{
    return waitUntil([&] { return count(text) >= times; }, timeoutMs);
}

std::string LogRecorder::dump() const
{
    QString out;
    for (const LogLine& line : lines)
        out += QStringLiteral("  %1 | %2 | %3\n").arg(line.type).arg(line.source, line.text);
    return out.toStdString();
}

void HandlinkTest::SetUp()
{
    phone = phoneadaptor::SimulatedPhone::create(5);
    phoneadaptor::setDefaultBackend(phone);
    handlink::setDeviceTimings({30, 60, 60});
}

void HandlinkTest::TearDown()
{
    phoneadaptor::setDefaultBackend(nullptr);
    handlink::setDeviceTimings({});
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Returns true as soon as the condition holds, and false if it still does not at the end of
    // the time.
    return QTest::qWaitFor(condition, timeoutMs);
}

QString wrapped(const QString& name)
{
    return QStringLiteral("Handlink Library: (") + name + QLatin1Char(')');
}

} // namespace tessel::test
