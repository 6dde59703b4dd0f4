#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <functional>

// The footer directive of an outbound SMS text: "/smf:" and a footer at the
// end of the text. The footer replaces the directive and the body is cut so
// that body and footer together fit the limit; a text without the directive
// is cut to the limit.
namespace tessel::modemix {

// Whether a candidate text fits the limit. Must be monotone: a start of a
// text that fits also fits.
using FitsLimit = std::function<bool(QStringView)>;

// Lengths counted in characters (UTF-16 code units; a surrogate pair is never
// split).
QString ApplyFooter(const QString& Message, qint16 MaxLength);

// Lengths decided by fits, for limits counted in septets or in parts.
QString ApplyFooter(const QString& Message, const FitsLimit& fits);

// The longest start of the text, in whole characters, that fits.
QString LongestFittingStart(QStringView text, const FitsLimit& fits);

} // namespace tessel::modemix
