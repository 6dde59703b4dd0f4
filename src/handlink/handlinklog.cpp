/*
 * Builds the texts and converts the failures that the listener and the manager put into their log
 * entries.
 */
#include "handlink/handlinklog.h"

#include <QDateTime>

namespace tessel::handlink {

QString wrappedSource(const QString& name)
{
    return QStringLiteral("Handlink Library: (") + name + QLatin1Char(')');
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ComError asComError(const std::exception& failure)
{
    // The cast sees the object's dynamic type, so callers must pass the caught reference; a copy
    // made as std::exception would lose the number.
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        return *com;
    return ComError(error::GenericFailure, QStringLiteral("Handlink Library"), QString::fromLocal8Bit(failure.what()));
}

QString failureText(const ComError& failure)
{
    return failure.source() + QStringLiteral(": ") + QString::number(failure.number()) + QStringLiteral(". ") +
           failure.description();
}

} // namespace tessel::handlink
