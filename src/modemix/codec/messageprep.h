#pragma once

#include <QString>
#include <QtGlobal>

// Preparation of an outbound message before its first attempt: the coding
// directives ("/enc:raw/", "/enc:gsm/", "/enc:8bit/", "/enc:ucs2/"), the
// segment allowance ("/cmg:"), the length limit and the footer ("/smf:").
namespace tessel::modemix {

enum class MessageCoding { None, Directive, Raw };

// The device settings the preparation reads (the engine's own copy of them).
struct PreparationSettings {
    qint16 Mode = 0;        // 0 PDU mode, anything else text mode
    qint16 Encoding = 0;    // 0 7-bit, 1 8-bit, 2 UCS2
    qint16 Concatenate = 0; // 1: longer messages go as concatenated parts
    qint16 MaxSegments = 2; // 1: the message's "/cmg:" directive decides
};

// The most parts MaxSegments asks for; the settings windows hold it to 1..99.
inline constexpr qint16 kMaxSegmentsSetting = 99;

struct PreparedMessage {
    QString Message;            // the text every attempt sends (a raw PDU without its directive)
    qint16 SegmentsAllowed = 1;
    qint16 MaxLength = 160;     // in the coding's units: septets, octets or UCS2 characters
    MessageCoding Coding = MessageCoding::None;
    bool Refused = false;       // a raw PDU that must not reach the modem, or a long text under
                                // concatenation settings out of their range
    QString Refusal;            // why, as a sentence for the log
};

// Prepares Message once. DataCoding is the encoder's data coding ("00", "04",
// "08"): a coding directive sets it, and the caller sets it back to the
// device's default after the message's final attempt when Coding is
// Directive. In text mode it is only read.
PreparedMessage PrepareMessage(const QString& Message, const QString& Content,
                               const PreparationSettings& Settings, QString& DataCoding);

// The digits after the first Directive in Text (case ignored), ended by a
// non-digit; a "/" after them is their end mark. With Remove and a value,
// the directive, its digits and the end mark are cut out of Text.
QString GetDirectiveValue(QString& Text, const QString& Directive, bool Remove);

// Text without the first occurrence of Find (exact case).
QString RemoveSubString(const QString& Text, const QString& Find);

// The segment allowance from MaxSegments, or from the "/cmg:" directive when
// MaxSegments is 1, and the maximum length it gives under DataCoding.
// Allowances are kept between 1 and 255 (99 for the directive).
void ApplySegmentLimit(QString& Message, qint16& MaxLength, qint16& SegmentsAllowed,
                       qint16 MaxSegments, const QString& DataCoding);

} // namespace tessel::modemix
