#pragma once

#include "pallor/0/outboundsettings.h"

#include <QString>

namespace tessel::pallor0 {

// The text of the SMS made from an e-mail: sender line, subject and body.
QString FormatMessage(const OutboundRuleSettings& settings, const QString& FromAddress, const QString& FromName,
                      const QString& Subject, const QString& Body);

// Removes every footer directive the text holds, judges the length with the
// footer against MaxCharLimit (the result), fills Preview with the text as
// one SMS would show it, and ends Text with the footer directive and the
// footer (within 32767 characters).
bool AppendFooterDirective(const OutboundRuleSettings& settings, QString& Text, QString& Preview);

// Removes what the modem driver would take for a directive of its own from
// a user's text: "/smf:", and the leading "/enc:...", "/cmg:" markers.
QString StripDirectives(const QString& text);

} // namespace tessel::pallor0
