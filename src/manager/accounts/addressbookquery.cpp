/*
 * Runs the address-book query and turns its outcome into text and rows that a window can show. run
 * opens the book through the given opener, takes the counts and record sets from it, lets it go,
 * and then walks the record sets into the two user lists. A ComError or standard exception thrown
 * on the way ends as a returned description, so the caller gets text instead of a throw.
 */
#include "manager/accounts/addressbookquery.h"

#include "common/text/utils.h"

#include <exception>

namespace tessel::manager::accounts {

namespace {

// A field of the current row; Null is the empty text. A field the record
// set lacks fails the query.
QString field(const RecordSet& rows, const char* name)
{
    const QVariant value = rows.Field(QString::fromLatin1(name));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// "User Count: " and the count, after the label's first twelve characters.
QString countText(const QString& label, qint32 count)
{
    // Only the part before the number is kept, so "User Count: ?" with 7 becomes "User Count: 7",
    // and a later count replaces the 7 instead of following it.
    return label.left(12) + QString::number(count);
}

} // namespace

QString AddressBookQuery::captionFor(const QList<QStringList>& sourceRows)
{
    QString caption = QStringLiteral("Query Address Books");
    for (const QStringList& row : sourceRows)
        if (row.size() >= 2 && row[1] == QLatin1String("Enabled"))
            caption = QStringLiteral("Query ") + row[0] + QStringLiteral(" Address Books");
    return caption;
}

QString AddressBookQuery::shownAddresses(const QString& emails)
{
    if (!emails.contains(QLatin1Char('\n')))
        return emails;
    QStringList kept;
    for (QString part : emails.split(QLatin1Char('\n')))
        if (modUtils::ValidateEmailAddress(part))
            kept.append(part);
    return kept.join(QStringLiteral(", "));
}

std::optional<QString> AddressBookQuery::run(const AddressBookOpener& open)
{
    try {
        RecordSetPtr gateway;
        RecordSetPtr sms;
        qint32 gatewayCount = 0;
        qint32 smsCount = 0;
        {
            // The book lives only in this block and is released before the rows are read; the
            // record sets are declared outside it so that they outlast it.
            std::unique_ptr<Contacto> book = open ? open() : nullptr;
            if (!book)
                throw ComError(error::CannotCreateObject, QStringLiteral("Address Book"),
                               QStringLiteral("The address book could not be opened."));
            gatewayCount = book->GetGatewayUserCount();
            smsCount = book->GetSMSUserCount();
            if (gatewayCount > 0)
                gateway = book->GetGatewayUsers();
            if (smsCount > 0)
                sms = book->GetSMSUsers();
        }
        // Reached only when both counts and the wanted lists have arrived; a failure before this
        // leaves "?" in both texts.
        gatewayCount_ = countText(gatewayCount_, gatewayCount);
        smsCount_ = countText(smsCount_, smsCount);
        if (gatewayCount >= 1 && gateway) {
            gateway->SetSort(QStringLiteral("Name ASC"));
            gateway->MoveFirst();
            for (; !gateway->Bof() && !gateway->Eof(); gateway->MoveNext()) {
                const QString emails = field(*gateway, "Email");
                // Gateway users without an @ are left out, so the list can be shorter than the
                // count shown.
                if (!emails.contains(QLatin1Char('@')))
                    continue;
                gatewayUsers_.append({field(*gateway, "Name"), shownAddresses(emails), QString()});
            }
        }
        if (smsCount > 0 && sms) {
            sms->SetSort(QStringLiteral("Name ASC"));
            sms->MoveFirst();
            for (; !sms->Bof() && !sms->Eof(); sms->MoveNext())
                smsUsers_.append({field(*sms, "Name"), field(*sms, "Email"), field(*sms, "Mobile")});
        }
        return std::nullopt;
    } catch (const ComError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromLocal8Bit(failure.what());
    }
}

} // namespace tessel::manager::accounts
