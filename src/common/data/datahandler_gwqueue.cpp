// Gateway (e-mail) queue procedures.
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"

#include "common/settings/reglib.h"
#include "common/text/codecs.h"
#include "common/text/utils.h"
#include "platform/text/windows1252.h"

#include <QCryptographicHash>
#include <QLocale>

namespace tessel {

namespace {

using datahandler_parts::kDefaultScanDirection;
using datahandler_parts::kTypeMismatch;

// Both mail settings that PrepareOutboundMail keeps are read from this key of the local machine
// hive.
const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");
// Equals the size GatewayItemParams declares for MessageID and Subject, so the two have to change
// together.
constexpr qsizetype kMaxFieldLength = 255;

// A setting compared as a number; anything else is the type mismatch that
// makes the write fail.
double settingAsNumber(const QString& text, const QString& name)
{
    bool ok = false;
    // The C locale makes "1.0" read the same on every machine. Blanks around the number are
    // ignored, but empty text is not a number and throws.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw ComError(kTypeMismatch, QStringLiteral("Data Handler"),
                       QStringLiteral("Type mismatch: the setting %1 is \"%2\", not a number.").arg(name, text));
    return value;
}

// RFC 5322: a line of a message is at most 998 octets, its line end apart.
constexpr qsizetype kMaxMailLine = 998;

// Characters of the longest line (one octet each in single-byte text).
qsizetype LongestLine(const QString& text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    // Only CR LF counts as a line end, so the text must have been through CanonicalLineEnds first.
    // The test includes start equal to the size: an empty text, or one that ends in CR LF, gets a
    // last pass that measures an empty line.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QStringLiteral("\r\n"), start);
        if (end < 0)
            end = text.size();
        longest = qMax(longest, end - start);
        // Steps over the CR LF. After the last line it goes beyond the size and so ends the loop:
        // "ab" has end 2, and start becomes 4.
        start = end + 2;
    }
    return longest;
}

// True when every character has its byte in ISO 8859-1.
bool IsLatin1Text(const QString& text)
{
    // The first 256 Unicode code points are those of ISO 8859-1, so comparing the code is enough.
    // The euro sign, U+20AC, fails.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool HasEightBitChars(const QString& text)
{
    // There is no upper limit to the test, so a character such as the euro sign in a Windows-1252
    // body counts as well.
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return true;
    }
    return false;
}

} // namespace

// Content comes in as a character set name and goes out as the finished content type, with a
// transfer encoding line where needed; Body goes out encoded to match. It must run once per
// message: a second run would no longer find "Windows-1252" in Content, and would encode the body
// again as UTF-8.
void DataHandler::PrepareOutboundMail(QString& Content, QString& Body)
{
    // Both settings are read together and kept while sContentType holds text, so a change in the
    // registry goes unnoticed by later calls in that time.
    if (sContentType.isEmpty()) {
        QVariant value;
        Registry().ReadRegValue(RegHive::LocalMachine, kPortwayKey, QStringLiteral("ContentType"),
                                RegValueType::String, QStringLiteral("0"), value);
        sContentType = value.toString();
        Registry().ReadRegValue(RegHive::LocalMachine, kPortwayKey, QStringLiteral("ContTransEncoding"),
                                RegValueType::String, QStringLiteral("0"), value);
        sContTransEncoding = value.toString();
    }

    QString charset;
    // Work is done on a copy because the untouched Body is needed again if the chosen character
    // set turns out to lack a letter.
    QString body = Body;
    // Matched exactly, case included. Any other Content, even an empty one, leads to UTF-8 without
    // looking at the ContentType setting.
    if (Content == QLatin1String("Windows-1252")) {
        // A setting that is not a number throws here, before either argument has been changed.
        const double contentType = settingAsNumber(sContentType, QStringLiteral("ContentType"));
        // 1 selects ISO 8859-1 and 2 selects UTF-8; any other number, the default 0 among them,
        // keeps Windows-1252.
        if (contentType == 1) {
            charset = QStringLiteral("iso-8859-1");
            // ISO 8859-1 has no euro sign, so the text goes through ConvertEuroSign before
            // IsLatin1Text judges it.
            body = modUtils::ConvertEuroSign(body, 0);
        } else if (contentType == 2) {
            charset = QStringLiteral("utf-8");
            body = modCodecs::UTF8Encode(body);
        } else {
            charset = QStringLiteral("Windows-1252");
        }
        // A GSM text may hold letters (the Greek capitals) that the
        // single-byte set lacks: those would go out as "?".
        const bool lacking = charset == QLatin1String("iso-8859-1")     ? !IsLatin1Text(body)
                             : charset == QLatin1String("Windows-1252") ? !windows1252::canEncode(body)
                                                                        : false;
        // Starts again from Body, since the copy may have had its euro signs converted and UTF-8
        // can carry the original. A capital omega, U+03A9, under setting 1 ends up here. The UTF-8
        // case is never lacking, so nothing is encoded twice.
        if (lacking) {
            charset = QStringLiteral("utf-8");
            body = modCodecs::UTF8Encode(Body);
        }
    } else {
        charset = QStringLiteral("utf-8");
        body = modCodecs::UTF8Encode(body);
    }

    // Mail text has CR LF line ends only; an SMS may hold lone LFs.
    body = modUtils::CanonicalLineEnds(body);
    QString content = QStringLiteral("text/plain; charset=\"%1\"").arg(charset);
    // Line ends are settled by now, as LongestLine requires. This test comes before the base64 one
    // and overrides it: with setting "2", a line of 999 characters still goes out
    // quoted-printable, while one of 998 goes as base64. Unlike ContentType, this setting is
    // compared as text, so "1.0" does not match.
    if (sContTransEncoding == QLatin1String("1") || LongestLine(body) > kMaxMailLine || body.contains(QChar(0))) {
        // Quoted-printable also carries lines that are too long to go as
        // they stand, and the NUL no message may hold.
        content += QStringLiteral("\r\nContent-Transfer-Encoding: quoted-printable");
        body = modCodecs::QPEncode(body);
    } else if (sContTransEncoding == QLatin1String("2")) {
        content += QStringLiteral("\r\nContent-Transfer-Encoding: base64");
        body = modCodecs::Base64Encode(body);
    } else if (HasEightBitChars(body)) {
        // Only declares what the body already holds and does not alter it. A plain ASCII body gets
        // no such line, because MIME takes 7bit as the default.
        content += QStringLiteral("\r\nContent-Transfer-Encoding: 8bit");
    }
    Content = content;
    Body = body;
}

// MessageID, Content, Subject and Body are references, so the caller gets back the cut and encoded
// forms that were sent to the procedure. With an empty ToAddress they stay as they were.
bool DataHandler::WriteGWItem(const QString& DTReceived, const QString& Source, QString& MessageID, QString& Content,
                              const QString& FromAddress, const QString& FromName, const QString& ToAddress,
                              QString& Subject, QString& Body, const QString& Direction, const QString& RawData,
                              const QString& Transport)
{
    // Nothing to deliver to: not a failure, and nothing to report.
    if (ToAddress.isEmpty())
        return false;
    return Trap(QStringLiteral("Unable to add Gateway item due to a database error"), [&] {
        // These cuts act on the caller's own strings and remain even if Execute then fails. A
        // subject of 300 characters keeps its first 255.
        if (MessageID.size() > kMaxFieldLength)
            MessageID.truncate(kMaxFieldLength);
        if (Subject.size() > kMaxFieldLength)
            Subject.truncate(kMaxFieldLength);
        // Must come before the parameters are built, since they take the new Content and Body.
        // Items with any other direction keep both as given.
        if (Direction == QLatin1String("O"))
            PrepareOutboundMail(Content, Body);
        Execute(QStringLiteral("SMS_WriteGWItem"),
                GatewayItemParams(DTReceived, Source, MessageID, Content, FromAddress, FromName, ToAddress, Subject,
                                  Body)
                    << DirectionParam(Direction) << Param(QStringLiteral("RawData"), ado::VarChar, 255, RawData)
                    << Param(QStringLiteral("Transport"), ado::SmallInt, 2, Transport));
    });
}

// Unlike WriteGWItem, this leaves the caller's strings alone, does not encode the body and sends
// no direction. The mail key covers message id, sender and recipients, so the same message to
// other recipients gets another key. Without a message id the key is empty and the id is a new
// GUID.
bool DataHandler::StoreReceivedMail(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                    const QString& Content, const QString& FromAddress, const QString& FromName,
                                    const QString& ToAddress, const QString& Subject, const QString& Body)
{
    if (ToAddress.isEmpty())
        return false;
    // The key is short whatever the recipients' length.
    const QString key =
        MessageID.isEmpty()
            ? QString()
            : QString::fromLatin1(QCryptographicHash::hash((MessageID + QLatin1Char('\n') + FromAddress
                                                            + QLatin1Char('\n') + ToAddress)
                                                               .toUtf8(),
                                                           QCryptographicHash::Sha256)
                                      .toHex());
    // Later steps key log entries on the id.
    const QString id = (MessageID.isEmpty() ? modUtils::CreateGUIDString() : MessageID).left(kMaxFieldLength);
    return Trap(QStringLiteral("Unable to add Gateway item due to a database error"), [&] {
        // The key is a SHA-256 digest in hex, 64 characters, which is exactly the declared size.
        // It is taken from the whole message id, while the id sent beside it is cut to 255.
        Execute(QStringLiteral("SMS_StoreReceivedMail"),
                SPParameters{Param(QStringLiteral("MailKey"), ado::VarChar, 64, key)}
                    << GatewayItemParams(DTReceived, Source, id, Content, FromAddress, FromName, ToAddress,
                                         Subject.left(kMaxFieldLength), Body)
                    << Param(QStringLiteral("RawData"), ado::VarChar, 255, QString())
                    << Param(QStringLiteral("Transport"), ado::SmallInt, 2, QStringLiteral("0")));
    });
}

// Shared by WriteGWItem and StoreReceivedMail, so a change here alters the calls to both
// procedures. Nothing is cut at this point: the callers shorten MessageID and Subject beforehand.
SPParameters DataHandler::GatewayItemParams(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                            const QString& Content, const QString& FromAddress,
                                            const QString& FromName, const QString& ToAddress, const QString& Subject,
                                            const QString& Body)
{
    return {Param(QStringLiteral("DTReceived"), ado::VarChar, 255, DTReceived),
            Param(QStringLiteral("Source"), ado::VarChar, 255, Source),
            Param(QStringLiteral("MessageID"), ado::VarChar, 255, MessageID),
            Param(QStringLiteral("Content"), ado::VarChar, 255, Content),
            Param(QStringLiteral("FromAddress"), ado::VarChar, 255, FromAddress),
            Param(QStringLiteral("FromName"), ado::VarChar, 255, FromName),
            Param(QStringLiteral("ToAddress"), ado::VarChar, 4096, ToAddress),
            Param(QStringLiteral("Subject"), ado::VarChar, 255, Subject),
            BodyParam(QStringLiteral("Body"), Body)};
}

RecordSetPtr DataHandler::GetGWItem(const QString& ItemID)
{
    return RunReader(QStringLiteral("SMS_GetGWItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to retrieve GW item due to a database error"));
}

RecordSetPtr DataHandler::GetGWItems(const QString& Direction)
{
    return Query(QStringLiteral("SMS_GetGWItems"), {DirectionParam(Direction)});
}

// Only describes the removal, as the procedure call and its failure text, and touches no data. The
// write happens when the plan is handed to RunPlannedWrite, as RemoveGWItem does.
DataHandler::PlannedWrite DataHandler::PlanRemoveGWItem(const QString& ItemID)
{
    return {{QStringLiteral("SMS_RemoveGWItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)}},
            QStringLiteral("Unable to remove GW item due to a database error")};
}

bool DataHandler::RemoveArbiterGWItem(const QString& ItemID)
{
    // The failure text is the same as for RemoveGWItem, so the message alone does not tell which
    // of the two removals failed.
    return RunWriter(QStringLiteral("SMS_RemoveArbiterGWItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to remove GW item due to a database error"));
}

bool DataHandler::RemoveGWItem(const QString& ItemID)
{
    PlannedWrite write = PlanRemoveGWItem(ItemID);
    return RunPlannedWrite(write);
}

bool DataHandler::SetGWItemStatus(const QString& GWItem, const QString& ItemStatus)
{
    // The item's key is declared as VarChar here, whereas the reading and removing calls declare
    // ItemID as Integer.
    return RunWriter(QStringLiteral("SMS_SetGWItemStatus"),
                     {Param(QStringLiteral("ItemID"), ado::VarChar, 255, GWItem),
                      Param(QStringLiteral("Status"), ado::VarChar, 255, ItemStatus)},
                     QStringLiteral("Unable to change GW item status due to a database error"));
}

bool DataHandler::PurgeDeadGWItems(const QString& Direction)
{
    // Passes an empty failure text, as ReviveGWItems and UpdateGWToAddress also do.
    return RunWriter(QStringLiteral("SMS_PurgeDeadGWItems"), {DirectionParam(Direction)}, QString());
}

// Both arguments are handed on by reference for the scan to work with; kDefaultScanDirection goes
// along as the direction's default.
bool DataHandler::QueryGWQueue(RecordSetPtr& GWItems, QString& Direction)
{
    return RunDirectionScan(GWItems, QStringLiteral("SMS_QueryGWQueue"), Direction, kDefaultScanDirection,
                            QStringLiteral("Unable to retrieve GW items due to a database error"));
}

RecordSetPtr DataHandler::GetGWQStats(const QString& Direction)
{
    return Query(QStringLiteral("SMS_GetGWQStats"), {DirectionParam(Direction)});
}

bool DataHandler::ReviveGWItems(const QString& Direction)
{
    return RunWriter(QStringLiteral("SMS_ReviveGWItems"), {DirectionParam(Direction)}, QString());
}

// Hands back the QVariant of RunVariantWriter, not the bool that the other writers of this queue
// return.
QVariant DataHandler::UpdateGWToAddress(const QString& ItemID, const QString& ToAddress)
{
    return RunVariantWriter(QStringLiteral("SMS_UpdateGWToAddress"),
                            {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID),
                             Param(QStringLiteral("ToAddress"), ado::VarChar, 4000, ToAddress)},
                            QString());
}

bool DataHandler::GetDeadGWItems(RecordSetPtr& DeadItems, QString& Direction, const QString& RetryTime)
{
    Q_UNUSED(RetryTime); // accepted for the callers; the procedure decides what is dead
    // The same scan as QueryGWQueue, with another procedure and failure text.
    return RunDirectionScan(DeadItems, QStringLiteral("SMS_GetDeadGWItems"), Direction, kDefaultScanDirection,
                            QStringLiteral("Unable to retrieve Dead GW items due to a database error"));
}

} // namespace tessel
