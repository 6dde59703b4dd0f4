/*
 * Converts a message to the lines of its queue file and back. MessageFileLines gives the keys and
 * values that FileQHandler::WriteFile can write, and ParseMessageFile reads the text of such a
 * file through ExtractValues. The two mirror each other: the same keys, the body last, the message
 * id as the cipher key, and the hexadecimal step only for whole messages of Unicode content. A
 * change to one side needs the same change on the other, and files already waiting must still
 * parse.
 */
#include "linkwell/filequeue/messagefile.h"

#include "common/crypto/cryptofunctions.h"
#include "common/text/codecs.h"
#include "common/text/utils.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "platform/com/comerror.h"

#include <QRegularExpression>

namespace tessel::filequeue {

namespace {

const QString kUnicode = QStringLiteral("Unicode");

// Accepts only whole pairs of hexadecimal digits from start to end: "4F3A" passes, "4F3" and "4F
// 3A" do not. An empty text passes.
bool isCipherText(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("\\A(?:[0-9A-Fa-f]{2})*\\z"));
    return hex.match(text).hasMatch();
}

} // namespace

// Replaces whatever both lists held. Keys and values are paired by index, so an entry added to one
// list needs its partner at the same place in the other.
void MessageFileLines(const QueuedMessage& m, QStringList& names, QStringList& values)
{
    names = {QStringLiteral("DTReceived"), QStringLiteral("Source"),      QStringLiteral("MessageID"),
             QStringLiteral("DataCoding"), QStringLiteral("Content"),     QStringLiteral("FromAddress"),
             QStringLiteral("FromName"),   QStringLiteral("ToAddress"),   QStringLiteral("Subject")};
    values = {m.DTReceived, m.Source, m.MessageID, m.DataCoding, m.Content, m.FromAddress, m.FromName, m.ToAddress,
              m.Subject};
    QString body = m.Text;
    if (m.IsSegment) {
        names << QStringLiteral("SegHash") << QStringLiteral("SegRef") << QStringLiteral("SegCount")
              << QStringLiteral("SegNum");
        values << m.SegHash << m.SegRef << m.SegCount << m.SegNum;
    } else if (m.Content == kUnicode) {
        // Parts skip this step, and ParseMessageFile leaves their text undecoded to match.
        body = modUtils::StringToUCS2Hex(body);
    }
    names << QStringLiteral("Body");
    values << modCryptoFunctions::EncryptString(body, m.MessageID);
}

// Reads all the fields first, then checks them, then deciphers the body. Absent keys come back
// empty, so only the fields checked below can make a file bad; a missing subject, for example, is
// accepted.
std::variant<QueuedMessage, BadFile> ParseMessageFile(const QString& contents, bool isSegment, const QString& lineTerm)
{
    FileQHandler reader;
    reader.LineTerm = lineTerm;
    QueuedMessage m;
    m.IsSegment = isSegment;
    m.DTReceived = reader.ExtractValues(contents, QStringLiteral("DTReceived"));
    m.Source = reader.ExtractValues(contents, QStringLiteral("Source"));
    m.MessageID = reader.ExtractValues(contents, QStringLiteral("MessageID"));
    m.DataCoding = reader.ExtractValues(contents, QStringLiteral("DataCoding"));
    m.Content = reader.ExtractValues(contents, QStringLiteral("Content"));
    m.FromAddress = reader.ExtractValues(contents, QStringLiteral("FromAddress"));
    m.FromName = reader.ExtractValues(contents, QStringLiteral("FromName"));
    m.ToAddress = reader.ExtractValues(contents, QStringLiteral("ToAddress"));
    m.Subject = reader.ExtractValues(contents, QStringLiteral("Subject"));
    if (isSegment) {
        m.SegHash = reader.ExtractValues(contents, QStringLiteral("SegHash"));
        m.SegRef = reader.ExtractValues(contents, QStringLiteral("SegRef"));
        m.SegCount = reader.ExtractValues(contents, QStringLiteral("SegCount"));
        m.SegNum = reader.ExtractValues(contents, QStringLiteral("SegNum"));
    }
    QString cipher;
    // The body is read as the last key, which throws when it is absent; this tells a missing body
    // from an empty one.
    try {
        cipher = reader.ExtractValues(contents, QStringLiteral("Body"), true);
    } catch (const ComError&) {
        return BadFile{QStringLiteral("Invalid File format: it has no body")};
    }
    if (m.DTReceived.isEmpty() && m.FromAddress.isEmpty())
        return BadFile{QStringLiteral("Invalid File format")};
    // The id is needed below to decipher the body, so this check has to come first.
    if (m.MessageID.isEmpty())
        return BadFile{QStringLiteral("Invalid File format: it has no message id")};
    if (isSegment) {
        bool countOk = false, numberOk = false;
        const int count = m.SegCount.toInt(&countOk);
        const int number = m.SegNum.toInt(&numberOk);
        // An empty or non-numeric count fails its conversion; "0" converts but is below 1, so it
        // is refused as well.
        if (m.SegHash.isEmpty() || !countOk || !numberOk || count < 1 || number < 1)
            return BadFile{QStringLiteral("Invalid File format: the part's hash, count or number is missing")};
    }
    if (!isCipherText(cipher))
        return BadFile{QStringLiteral("Invalid File format: the body is not cipher text (the file may be cut short)")};
    QString text = modCryptoFunctions::DecryptString(cipher, m.MessageID);
    if (!isSegment && m.Content == kUnicode) {
        // Each UCS-2 unit takes four digits: "00410042" has 8 and goes on to be decoded, while a
        // text of 6 is refused.
        if (text.size() % 4 != 0)
            return BadFile{QStringLiteral("Invalid File format: the body is not UCS-2 hexadecimal text")};
        try {
            text = modCodecs::UCS2HexDecode(text);
        } catch (const ComError& failure) {
            return BadFile{QStringLiteral("Invalid File format: the body is not UCS-2 hexadecimal text (%1)")
                               .arg(failure.description())};
        }
    }
    m.Text = text;
    return m;
}

} // namespace tessel::filequeue
