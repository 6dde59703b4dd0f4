#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstring>

// Small stateless helpers that every deliverable carries: the default
// character set, message identifiers, mail dates, the e-mail address check,
// the quote block of an earlier message, line-break replacement, hexadecimal
// padding, and two text codecs (UCS-2 hexadecimal, the euro sign).
//
// Failures that reach the caller are thrown as tessel::ComError (13, type
// mismatch, for a date text that is not a date).
namespace tessel::modUtils {

// "Windows-1252": the default content character set of the items we write.
QString GetDefaultCharSet();

// A new identifier of 32 upper-case hexadecimal digits (a random GUID without
// braces and hyphens) from the system's secure random source; the empty text
// when that source fails.
QString CreateGUIDString();

// The text without "{", "}" and "-".
QString StripGUIDChars(QStringView text);

// Mail date such as "Sun, 5 Aug 2007 14:05:09 +1200" of a local date and time
// given as "yyyy-MM-dd HH:mm:ss" (also "yyyy-MM-dd HH:mm", "yyyy-MM-dd" or ISO
// 8601); the empty text means now. The offset is the one in force at that date.
QString FormatRFC822Date(const QString& dateText);
QString FormatRFC822Date(const QDateTime& dateTime);

// Minutes east of UTC of the local zone, daylight time included: now, or at
// the given moment.
int GetTimeZoneBias();
int GetTimeZoneBias(const QDateTime& at);

// The bias as a sign and four digits of hours and minutes ("+1300", "-0330",
// "+0000"): now, at the given moment, or of a bias in minutes east.
QString GetTimeZoneOffset();
QString GetTimeZoneOffset(const QDateTime& at);
QString FormatTimeZoneOffset(int minutesEast);

// English names: day 1 (Sunday) to 7, month 1 (January) to 12; the empty text
// out of range.
QString GetDayName(int day);
QString GetMonthName(int month);

// Rough check of an e-mail address. Removes one leading blank from the
// caller's text and, when it accepts an address written as "<...>", the
// angle brackets as well.
bool ValidateEmailAddress(QString& address);

// False when the text holds any of * $ # | = ? ' ; : { } ! &.
bool HasNoInvalidChars(QStringView text);

// The installation's mail domain: the setting DomainName under
// Services\Portway, or "tesselserver.domain" when it is empty. Sets
// authDomain when the setting AuthDomain there is "1" and leaves it as the
// caller set it otherwise. A settings store that cannot be read counts as
// holding neither value; the failure is logged as a warning.
QString GetDomainName(bool& authDomain);

// The quote block of an earlier message. An empty recipient address becomes
// "Unknown" in the caller's text as well.
QString BuildOriginalMessage(const QString& senderName, const QString& senderAddress,
                             const QString& sentDate, const QString& recipientName,
                             QString& recipientAddress, const QString& subject,
                             const QString& body);

// Each CR LF becomes the replacement; every other character of code 31 or
// below is dropped.
QString ReplaceCRLF(QStringView text, QStringView replacement);

// Every lone CR and lone LF as CR LF. Never a null string.
QString CanonicalLineEnds(QStringView text);
QString CanonicalLineEnds(const QString& text);

// Left-pad a hexadecimal text with "0": a single character to two; one to
// three characters to four. Any other text is returned unchanged.
QString PadHex2(const QString& text);
QString PadHex4(const QString& text);

// Four upper-case hexadecimal digits per UTF-16 code unit.
QString StringToUCS2Hex(QStringView text);

// Mode 1 (text for the GSM modem driver): the euro sign becomes the euro sign
// followed by "e" and the right single quotation mark becomes "'". Any other
// mode (text for "iso-8859-1" mail): the euro sign becomes "EUR".
QString ConvertEuroSign(QStringView text, qint32 mode);

// Where, at or after From, the first block of four UTF-16 characters stands
// that Plain (given the block as one 64-bit word) does not pass, or where
// fewer than four remain: scans of long texts for a few characters skip the
// rest this way.
template <typename Plain>
qsizetype SkipPlainBlocks(const char16_t* chars, qsizetype From, qsizetype size, Plain plain)
{
    for (; From + 4 <= size; From += 4) {
        quint64 block;
        std::memcpy(&block, chars + From, sizeof block);
        if (!plain(block))
            break;
    }
    return From;
}

} // namespace tessel::modUtils
