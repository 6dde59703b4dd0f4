#pragma once

#include <QString>
#include <QStringList>

// The text of an outbound mail and the checks on what goes into SMTP
// commands. Pure functions over text: no socket, no settings.
namespace tessel::sendrel {

// The recipients of a ";"-separated list, each as it stands (not trimmed).
// The empty list has none.
QStringList SplitRecipients(const QString& msgTo);

// An address may go into "Mail From: <...>" or "Rcpt To: <...>" only when it
// holds no CR, LF, "<" or ">": those would end the command or the bracket.
bool IsSafeAddress(const QString& address);

// The address with its line breaks shown as blanks, for log texts.
QString PrintableAddress(const QString& address);

// A header value that stays on its header line: every CR LF, lone CR and lone
// LF becomes one blank.
QString HeaderValue(const QString& value);

// The display name as the inside of a quoted string: line breaks become
// blanks, "\" and the double quote get a "\" in front.
QString QuotedDisplayName(const QString& name);

// Every line end of the body as CR LF: lone CR and lone LF become CR LF.
QString NormaliseLineEnds(const QString& body);

// The transparency rule of SMTP on a body with CR LF line ends: every line that
// begins with "." gets one more "." in front.
QString DotStuff(const QString& body);

// The sender after the sender-domain override: with the override on and
// overrideDN not the domain of msgTo (the text between its first and second
// "@"), the sender's local part (all of msgFrom before its first "@") with
// overrideDN as domain. An empty msgFrom stays empty.
QString OverrideSender(const QString& msgFrom, const QString& msgTo, bool overrideDomain,
                       const QString& overrideDN);

// Reads a stored text setting as a truth value: "True"/"False" in any case, or
// a number (non-zero is true). Anything else, or nothing, is false.
bool SettingToBool(const QString& text);

struct MessageFields {
    QString date;         // the Date header's value, already formatted
    QString content;      // Content-Type; a bare charset name or none gives text/plain
    QString defaultCharSet;
    QString sender;       // the envelope sender, after the override
    QString to;           // the recipient list as passed
    QString subject;
    QString friendlyName; // empty: From names the sender's address alone
    QString messageId;    // the inside of "<...>"
    QString body;
};

// The message text as sent after "Data": the header lines, an empty line and
// the body with CR LF line ends, dot-stuffed. Header values cannot add lines;
// a subject or name beyond ASCII goes as RFC 2047 encoded words, and a body
// that is not 7-bit text in lines of at most 998 octets goes quoted-printable.
// Without a friendly name the From header names the sender alone.
QString BuildMessage(const MessageFields& fields);

} // namespace tessel::sendrel
