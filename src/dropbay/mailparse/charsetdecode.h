#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Text of bytes in a MIME charset, and the test that decides whether a text
// must travel as Unicode.
namespace tessel::mailparse {

// The name to open a decoder of Charset (lower case, without a language
// suffix) with: a label that mail clients put on text of a superset names the
// superset (gb2312 and gbk: GB 18030; euc-kr: Unified Hangul Code; big5:
// Big5-HKSCS; iso-8859-9: Windows-1254).
QString DecoderName(const QString& Charset);

// The text of Bytes in Charset (any case, an RFC 2231 language suffix such
// as "*en" ignored). No charset, US-ASCII, ISO-8859-1, Windows-1252, every
// charset we cannot read and bytes that are not valid in the charset named
// are taken as Windows-1252, the system's single-byte set; but 8-bit bytes
// under no charset or US-ASCII that are valid UTF-8 are read as UTF-8.
QString DecodeCharset(const QByteArray& Bytes, const QString& Charset);

// True when a character of Text lies outside U+0000 to U+00FF and is neither
// the euro sign nor the right single quotation mark: such a text goes out as
// Unicode.
bool NeedsUnicode(QStringView Text);

// The content kind of a received mail's SMS: "Unicode" when the body, the
// subject or the sender's name needs it (each can reach the SMS), else the
// installation's single-byte charset.
QString ContentCharSet(QStringView Body, QStringView Subject, QStringView FromName);

} // namespace tessel::mailparse
