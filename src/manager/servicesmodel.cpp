/*
 * Holds the panel's rules without any widgets: start modes and status words become display texts
 * and button states, and control lines are built and parsed here. Rows count from 1 to
 * kServiceCount. Only QueryRotation keeps state between calls.
 */
#include "manager/servicesmodel.h"

#include <QStringList>

namespace tessel::manager {

QString serviceName(int row)
{
    static const char* names[] = {"Portway", "Linkwell", "Arbiter"};
    return row >= 1 && row <= kServiceCount ? QString::fromLatin1(names[row - 1]) : QString();
}

QString serviceKey(int row) { return QStringLiteral("Services\\") + serviceName(row); }

// toInt clears the flag for words and for numbers too large for an int, so both give Manual, while
// " 1 " and "-1" give Automatic.
QString startModeText(const QString& autoStart)
{
    bool number = false;
    const int value = autoStart.trimmed().toInt(&number);
    return number && value != 0 ? QStringLiteral("Automatic") : QStringLiteral("Manual");
}

QString queryLine(int row) { return QStringLiteral("CONTROL:QueryService%1").arg(row); }
QString startLine(int row) { return QStringLiteral("CONTROL:StartService%1").arg(row); }
QString stopLine(int row) { return QStringLiteral("CONTROL:StopService%1").arg(row); }

StartStopState startStopFor(const QString& status)
{
    if (status == QStringLiteral("Running"))
        return {true, false, true};
    if (status == QStringLiteral("Stopped"))
        return {true, true, false};
    if (status == QStringLiteral("Unknown"))
        return {true, true, true};
    return {false, false, false};
}

// Starts at 0, so the first call resets to 1, returns 1 and leaves 2. After returning 3 it holds
// 4, which the next call wraps to 1; current() therefore gives the value after the last one
// returned.
int QueryRotation::next()
{
    if (current_ <= 0 || current_ > kServiceCount)
        current_ = 1;
    return current_++;
}

// "RESPONSE:Service2Status:1" gives row 2, running; without a third field it gives row 2, not
// running.
StatusReply parseStatusReply(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char(':'));
    if (fields.size() < 2 || fields[0].toUpper() != QStringLiteral("RESPONSE"))
        return {};
    const QString which = fields[1].toUpper();
    for (int row = 1; row <= kServiceCount; ++row)
        if (which == QStringLiteral("SERVICE%1STATUS").arg(row))
            // Exactly "1": a value with a carriage return after it is not running.
            return {row, fields.size() > 2 && fields[2] == QStringLiteral("1")};
    return {};
}

bool isQuitLine(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char(':'));
    return fields.size() >= 2 && fields[0].toUpper() == QStringLiteral("CONTROL")
        && fields[1].toUpper() == QStringLiteral("QUIT");
}

} // namespace tessel::manager
