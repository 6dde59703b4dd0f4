// Event log and transaction log procedures.
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"

#include "common/crypto/cryptofunctions.h"
#include "common/settings/reglib.h"
#include "common/text/codecs.h"
#include "common/text/utils.h"
#include "platform/data/dataerrors.h"
#include "platform/data/valueconversion.h"
#include "platform/text/windows1252.h"

#include <QLocale>

namespace tessel {

namespace {

using datahandler_parts::kSource;
using datahandler_parts::kTypeMismatch;
using datahandler_parts::kUnexpected;

// Reads and writes the event log and the transaction log through stored procedures. A transaction
// entry is first planned: its cost is normalised, its subject and body are encrypted if the
// setting asks for it, and the finished call or the failure is kept in a PlannedWrite that
// RunPlannedWrite carries out. GetTransItem undoes the same steps in reverse, guided by the stored
// Encrypted and Content values, so the two sides must change together. When the transaction log is
// off, writing, status changes and GetTransItem do nothing and count as success.
const QString kDatabaseKey = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
const QString kUnicode = QStringLiteral("Unicode");
constexpr qsizetype kMaxSubjectLength = 255;
// The Encrypted value of an entry whose subject was encrypted as its UTF-8
// bytes: the single-byte set that encryption works in lacks its characters.
constexpr qint64 kEncryptedUtf8Subject = 2;
// Empty transaction dates are declared with this size, not 1.
constexpr qint32 kEmptyTransDTSize = 50;

// The extension columns of TransLogExt; a column name is never taken from
// the caller's text.
const QStringList& extensionColumns()
{
    // The list is built on the first call and lives until the program ends, so SetTLExtItem may
    // keep a pointer to one of its elements.
    static const QStringList columns{QStringLiteral("ExtData1"), QStringLiteral("ExtData2")};
    return columns;
}

// A money amount as exact decimal text with "." as the point, whatever the
// locale: the "." form is always read, the locale's own form as well. False
// when the text is no amount.
bool normaliseMoney(const QString& text, QString& normalised)
{
    qint64 units = 0;
    // The "." form is tried first, so "1.50" means one and a half even where the locale writes a
    // decimal comma.
    if (!parseCurrency(text, units)) {
        const QLocale locale = QLocale::system();
        QString plain = text.trimmed();
        // Where the locale's own point is "." there is no second form to try, and the text is
        // refused.
        if (locale.decimalPoint() == QLatin1String("."))
            return false;
        // Group separators must go before the decimal point is replaced. With "." for groups and
        // "," as the point, "1.234,50" becomes "1234,50" and then "1234.50"; in the other order
        // both marks would be removed and the amount would read 123450.
        plain.remove(locale.groupSeparator());
        plain.replace(locale.decimalPoint(), QLatin1String("."));
        if (!parseCurrency(plain, units))
            return false;
    }
    // The result is assigned only on success. PlanSetTLItemStatus relies on this to keep the
    // caller's text when it is no amount.
    normalised = formatCurrency(units);
    return true;
}

// Encrypted text must not come back empty for a non-empty plain text: that
// would store nothing in place of the message.
QString encryptOrThrow(const QString& plain, const QString& password, const char* what)
{
    // An empty text is passed back unencrypted, so an empty cipher further down can only mean that
    // encryption failed.
    if (plain.isEmpty())
        return plain;
    const QString cipher = modCryptoFunctions::EncryptString(plain, password);
    if (cipher.isEmpty())
        throw ComError(error::GenericFailure, kSource,
                       QStringLiteral("The %1 of the transaction-log entry could not be encrypted.")
                           .arg(QLatin1String(what)));
    return cipher;
}

// The subject's UTF-8 bytes as single-byte text, cut at a whole character
// so that they stay within a subject's length.
QString Utf8Subject(const QString& subject)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < subject.size();) {
        // A surrogate pair is taken as one step of two units, since half a pair has no UTF-8 form
        // of its own.
        const qsizetype width = subject[i].isHighSurrogate() && i + 1 < subject.size() ? 2 : 1;
        const QByteArray next = subject.mid(i, width).toUtf8();
        // The limit counts bytes, not characters. For characters of three bytes, 85 fit exactly
        // (255); for emoji of four bytes, 63 fit (252) and the next would make 256, so it is
        // dropped whole.
        if (bytes.size() + next.size() > kMaxSubjectLength)
            break;
        bytes += next;
        i += width;
    }
    // Each byte becomes one character, which gives encryption a text it can hold. GetTransItem
    // turns the characters back into bytes and decodes them as UTF-8.
    return windows1252::toUnicode(bytes);
}

} // namespace

bool DataHandler::WriteEventLog(const QString& EventDT, const QString& EventType, const QString& Source,
                                const QString& EventData)
{
    // The failure message is empty here and in ClearEventLog, whereas the transaction log writers
    // pass a text of their own.
    return RunWriter(QStringLiteral("SMS_WriteEventLog"),
                     {Param(QStringLiteral("EventDT"), ado::Date, 8, EventDT),
                      Param(QStringLiteral("EventType"), ado::Integer, 255, EventType),
                      Param(QStringLiteral("Source"), ado::VarChar, 255, Source),
                      Param(QStringLiteral("Event"), ado::VarChar, 4096, EventData)},
                     QString());
}

bool DataHandler::ClearEventLog()
{
    return RunWriter(QStringLiteral("SMS_ClearEventLog"), {}, QString());
}

RecordSetPtr DataHandler::GetTransLogs()
{
    return Query(QStringLiteral("SMS_GetTransLogs"), {});
}

bool DataHandler::GetTransItem(const QString& MessageID, const QString& Direction, RecordSetPtr& TransItem)
{
    // With the log off the result is true but TransItem is left as the caller passed it, so true
    // alone does not prove that there is a row to read.
    if (IsTransLogOff())
        return true;
    TransItem = Query(QStringLiteral("SMS_GetTransItem"), {Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID),
                                                          DirectionParam(Direction)});
    if (!TransItem || TransItem->RecordCount() <= 0)
        return false;
    TransItem->MoveFirst();
    const QVariant encrypted = TransItem->Field(QStringLiteral("Encrypted"));
    // A missing, null or zero flag means the row was stored as plain text and is returned
    // untouched.
    if (encrypted.isValid() && !encrypted.isNull() && encrypted.toLongLong() != 0) {
        // The entry's own MessageID is the password, as in PlanWriteTransLog. An entry whose
        // MessageID was changed after writing could no longer be decrypted.
        const QString password = TransItem->Field(QStringLiteral("MessageID")).toString();
        QString subject =
            modCryptoFunctions::DecryptString(TransItem->Field(QStringLiteral("Subject")).toString(), password);
        // With flag 1 the decrypted subject is already the text. With flag 2 it is UTF-8 bytes
        // held as single characters, so it needs this second decoding, which has to come after
        // decryption.
        if (encrypted.toLongLong() == kEncryptedUtf8Subject)
            subject = QString::fromUtf8(windows1252::fromUnicode(subject));
        QString body = modCryptoFunctions::DecryptString(TransItem->Field(QStringLiteral("Body")).toString(), password);
        // Only encrypted Unicode bodies are turned into hex when written, so this decoding belongs
        // inside the encrypted branch. Hex in an unencrypted body would be the sender's own text.
        if (TransItem->Field(QStringLiteral("Content")).toString() == kUnicode)
            body = modCodecs::UCS2HexDecode(body);
        // The plain text replaces the two fields in the record set, so the caller reads them by
        // the usual names. The Encrypted field keeps its value.
        TransItem->SetField(QStringLiteral("Subject"), subject);
        TransItem->SetField(QStringLiteral("Body"), body);
    }
    return true;
}

// Gives one of three results: nothing when the log is off, a plan ready to run, or a plan whose
// unready member holds the error that stopped it. Subject and Body are taken by value because they
// are cut and encrypted here, while Cost is a reference and may be changed for the caller.
std::optional<DataHandler::PlannedWrite> DataHandler::PlanWriteTransLog(
    const QString& TransDT, const QString& MessageID, const QString& Content, const QString& FromAddress,
    const QString& FromName, const QVariant& ToAddress, const QString& ToName, QString Subject, QString Body,
    const QString& Direction, const QString& Network, QString& Cost, const QString& TransType, const QString& Status,
    const QString& Department, const QString& ParentID, const QString& MessageType)
{
    if (IsTransLogOff())
        return std::nullopt;

    QString money;
    // An empty or unreadable cost does not stop the entry: it is logged as 0, and the caller's
    // Cost becomes "0" too. A readable cost stays as the caller wrote it, and only the copy in
    // money is normalised.
    if (Cost.isEmpty() || !normaliseMoney(Cost, money)) {
        Cost = QStringLiteral("0");
        normaliseMoney(Cost, money);
    }

    PlannedWrite write{{QStringLiteral("SMS_WriteTransLog"), {}},
                       QStringLiteral("Unable to add TransLog item due to a database error")};
    try {
        // The cut comes before encryption, because shortened cipher text could not be decrypted to
        // the full subject.
        if (Subject.size() > kMaxSubjectLength)
            Subject.truncate(kMaxSubjectLength);

        // The setting is read only while sEncryptTrans is empty. Once a value is held, a later
        // change in the registry has no effect on it.
        if (sEncryptTrans.isEmpty()) {
            QVariant value;
            Registry().ReadRegValue(RegHive::LocalMachine, kDatabaseKey, QStringLiteral("EncryptTrans"),
                                    RegValueType::String, QStringLiteral("1"), value);
            sEncryptTrans = value.toString();
        }
        bool numeric = false;
        const double setting = QLocale::c().toDouble(sEncryptTrans.trimmed(), &numeric);
        // A setting that is no number fails the entry instead of being taken as "off", which would
        // store plain text without notice. The throw is caught below and ends up in the plan.
        if (!numeric)
            throw ComError(kTypeMismatch, kSource,
                           QStringLiteral("Type mismatch: the setting EncryptTrans is \"%1\", not a number.")
                               .arg(sEncryptTrans));
        // The flag says what was done to this entry, so that it is read back
        // the same way whatever the setting held.
        const bool encrypt = setting == 1;
        // Only a value equal to 1 encrypts, so "1" and "1.0" do, while "0" and "2" store plain
        // text with flag 0. The 2 that the flag can take has nothing to do with a setting of 2.
        qint64 encrypted = encrypt ? 1 : 0;
        if (encrypt) {
            // This test must see the plain subject, before encryption replaces it, and the flag
            // must change together with the text or the subject is read back wrongly.
            if (!windows1252::canEncode(Subject)) {
                Subject = Utf8Subject(Subject);
                encrypted = kEncryptedUtf8Subject;
            }
            Subject = encryptOrThrow(Subject, MessageID, "subject");
            // The body becomes hex before it is encrypted, so that characters outside the
            // single-byte set survive. GetTransItem decrypts first and decodes the hex after.
            if (Content == kUnicode)
                Body = modUtils::StringToUCS2Hex(Body);
            Body = encryptOrThrow(Body, MessageID, "body");
        }

        write.call.params = {DateParam(QStringLiteral("TransDT"), TransDT, kEmptyTransDTSize),
                             Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID),
                             Param(QStringLiteral("ParentID"), ado::Char, 32, ParentID),
                             Param(QStringLiteral("Content"), ado::VarChar, 255, Content),
                             Param(QStringLiteral("MessageType"), ado::SmallInt, 2, MessageType),
                             Param(QStringLiteral("FromAddress"), ado::VarChar, 255, FromAddress),
                             Param(QStringLiteral("FromName"), ado::VarChar, 255, FromName),
                             Param(QStringLiteral("ToAddress"), ado::VarChar, 255, ToAddress),
                             Param(QStringLiteral("ToName"), ado::VarChar, 255, ToName),
                             Param(QStringLiteral("Subject"), ado::VarChar, 512, Subject),
                             BodyParam(QStringLiteral("Body"), Body),
                             DirectionParam(Direction),
                             Param(QStringLiteral("Network"), ado::VarChar, 255, Network),
                             Param(QStringLiteral("Cost"), ado::Currency, 4, money),
                             Param(QStringLiteral("Type"), ado::SmallInt, 2, TransType),
                             Param(QStringLiteral("Status"), ado::SmallInt, 2, Status),
                             Param(QStringLiteral("Encrypted"), ado::SmallInt, 2, encrypted),
                             Param(QStringLiteral("Department"), ado::VarChar, 255, Department)};
    } catch (const ComError& failure) {
        // ComError is caught first so that its own code and text are kept; other standard
        // exceptions are wrapped as kUnexpected. In both cases the plan is still returned, and the
        // caller has to heed unready.
        write.unready = failure;
    } catch (const std::exception& failure) {
        write.unready = ComError(kUnexpected, kSource, QString::fromLocal8Bit(failure.what()));
    }
    return write;
}

bool DataHandler::WriteTransLog(const QString& TransDT, const QString& MessageID, const QString& Content,
                                const QString& FromAddress, const QString& FromName, const QVariant& ToAddress,
                                const QString& ToName, QString Subject, QString Body, const QString& Direction,
                                const QString& Network, QString& Cost, const QString& TransType,
                                const QString& Status, const QString& Department, const QString& ParentID,
                                const QString& MessageType)
{
    std::optional<PlannedWrite> write =
        PlanWriteTransLog(TransDT, MessageID, Content, FromAddress, FromName, ToAddress, ToName, std::move(Subject),
                          std::move(Body), Direction, Network, Cost, TransType, Status, Department, ParentID,
                          MessageType);
    // No plan means the log is off, which counts as success.
    return !write || RunPlannedWrite(*write);
}

// Does not ask IsTransLogOff, so entries can be removed while the log is off.
bool DataHandler::RemoveTransItem(const QString& ItemID)
{
    return RunWriter(QStringLiteral("SMS_RemoveTransItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to remove TransLog item due to a database error"));
}

std::optional<DataHandler::PlannedWrite> DataHandler::PlanSetTLItemStatus(const QString& TransDT,
                                                                        const QString& Direction,
                                                                        const QString& ItemStatus,
                                                                        const QString& MessageID,
                                                                        const QString& ToAddress, QString& Cost)
{
    if (IsTransLogOff())
        return std::nullopt;
    // No cost is zero, written with "." whatever the locale.
    if (Cost.isEmpty())
        Cost = QStringLiteral("0.00");
    // money starts as the caller's text because normaliseMoney leaves it alone on failure. Unlike
    // PlanWriteTransLog, this method does not replace an unreadable cost with 0.
    QString money = Cost;
    normaliseMoney(Cost, money); // a text that is no amount goes as it is, and the layer refuses it
    return PlannedWrite{{QStringLiteral("SMS_SetTLItemStatus"),
                         {DateParam(QStringLiteral("TransDT"), TransDT, kEmptyTransDTSize),
                          DirectionParam(Direction),
                          Param(QStringLiteral("Status"), ado::SmallInt, 2, ItemStatus),
                          Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID),
                          Param(QStringLiteral("ToAddress"), ado::VarChar, 255, ToAddress),
                          Param(QStringLiteral("Cost"), ado::Currency, 4, money)}},
                        QStringLiteral("Unable to change TransLog item status due to a database error")};
}

bool DataHandler::SetTLItemStatus(const QString& TransDT, const QString& Direction, const QString& ItemStatus,
                                  const QString& MessageID, const QString& ToAddress, QString& Cost)
{
    std::optional<PlannedWrite> write = PlanSetTLItemStatus(TransDT, Direction, ItemStatus, MessageID, ToAddress, Cost);
    return !write || RunPlannedWrite(*write);
}

bool DataHandler::SetTLItemStatus(const QString& TransDT, const QString& Direction, const QString& ItemStatus,
                                  const QString& MessageID, const QString& ToAddress)
{
    QString cost;
    // The empty local cost becomes "0.00" in the plan, so this overload still sends a cost of zero
    // rather than leaving the cost out.
    return SetTLItemStatus(TransDT, Direction, ItemStatus, MessageID, ToAddress, cost);
}

bool DataHandler::SetTLExtItem(const QString& MessageID, QString ExtItem, const QString& ItemData)
{
    bool off = false;
    try {
        off = IsTransLogOff();
    } catch (const std::exception&) {
        // Not knowing whether the log is off is no reason to lose the entry.
    }
    // Empty data is accepted before the column name is looked at, so an unknown name raises an
    // error only when there is something to store.
    if (off || ItemData.isEmpty())
        return true;
    const QString* column = nullptr;
    for (const QString& known : extensionColumns()) {
        if (ExtItem.compare(known, Qt::CaseInsensitive) == 0)
            column = &known;
    }
    if (!column)
        throw ComError(dataerror::CommandError, kSource,
                       QStringLiteral("Invalid column name '%1': TransLogExt has no such column.").arg(ExtItem));
    // The name sent is the list's spelling, not the caller's: "extdata1" goes out as
    // "TransLogExt.ExtData1".
    Execute(QStringLiteral("SMS_SetTLExtItem"),
            {Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID),
             Param(QStringLiteral("ExtItem"), ado::VarChar, 255, QStringLiteral("TransLogExt.") + *column),
             Param(QStringLiteral("ItemData"), ado::VarChar, 255, ItemData)});
    return true;
}

bool DataHandler::PurgeELI()
{
    // The result is fixed at true, so a failure can reach the caller only as an exception from
    // Execute.
    Execute(QStringLiteral("SMS_PurgeELI"), {});
    return true;
}

} // namespace tessel
