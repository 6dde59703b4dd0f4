/*
 * Reduces TESSEL_VERSION to exactly three plain numbers: "1.02" gives "1.2.0", a fourth part is
 * dropped, and a part that is no number becomes 0.
 */
#include "router/version.h"

#include <QStringList>

namespace tessel::router {

QString VersionText()
{
    QStringList parts = QString::fromLatin1(TESSEL_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 3)
        parts << QStringLiteral("0");
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out << QString::number(parts.at(i).toInt());
    return out.join(QLatin1Char('.'));
}

} // namespace tessel::router
