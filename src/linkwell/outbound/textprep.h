#pragma once

#include <QString>

// Outbound text preparation: pure functions over text.
namespace tessel::linkwell::textprep {

// Compresses a text for SMS: blanks, line breaks and other control
// characters are dropped and the next character is capitalised; every other
// letter is lower-cased, and a character after ":" is capitalised too.
QString SpaceSaverCompress(const QString& text);

// CONVERTMODE 0: each CR LF pair becomes REPLACEMENT and other characters
// below code 32 are dropped; 1: SpaceSaverCompress.
QString ApplyCRLFConversion(const QString& text, int convertMode, const QString& replacement);

// Removes the first "/nsn:/" from TEXT; true when there was one.
bool RemoveNoSeqNumDirective(QString& text);

// Each ";"-separated entry cut before its first "@".
QString StripEmailDomains(const QString& list);

// A recipient list split on ";"; an empty text gives no recipient.
QStringList SplitRecipients(const QString& list);

} // namespace tessel::linkwell::textprep
