#pragma once

#include "platform/com/comerror.h"

#include <QDateTime>
#include <QString>
#include <exception>

// Texts the transport service puts into its log events.
namespace tessel::linkwell {

inline const QString kConnectionHandlerSource = QStringLiteral("Linkwell: (Connection Handler)");
inline const QString kOutboundSource = QStringLiteral("Linkwell: (Outbound Service)");
// Three messages of the outbound start carry one more blank.
inline const QString kOutboundStartSource = QStringLiteral("Linkwell: (Outbound Service) ");

// The product word: the Source of messages that the system writes itself.
inline const QString kProductWord = QStringLiteral("TesselServer");

// The system's default date and time text.
inline QString DateTimeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

inline QString NowText()
{
    // Many log lines and records a second: the text is made once a second.
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        text = DateTimeText(QDateTime::fromSecsSinceEpoch(now));
        second = now;
    }
    return text;
}

// A trapped failure as the log shows it: source, ": ", number, ". ", description.
inline QString ErrorText(const ComError& failure)
{
    return QStringLiteral("%1: %2. %3").arg(failure.source()).arg(failure.number()).arg(failure.description());
}

inline QString ErrorText(const std::exception& failure)
{
    return QStringLiteral("Linkwell: 5. %1").arg(QString::fromLocal8Bit(failure.what()));
}

} // namespace tessel::linkwell
