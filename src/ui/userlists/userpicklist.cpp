/*
 * Supplies the texts, entries and results of the user pick lists without any window. fill() reads
 * the address book through an opener and keeps a name and a value per usable user; sortBy()
 * reorders these entries, and accept() turns a position among them into the opener's new value.
 * Positions are therefore valid only until the next fill or sort. A missing value means "leave as
 * it is", whereas an empty text replaces what was there.
 */
#include "ui/userlists/userpicklist.h"

#include "common/addressbook/contacto.h"
#include "common/text/utils.h"

#include <algorithm>
#include <exception>

namespace tessel::ui {

namespace {

// A field's text; Null, or a field the row lacks, is the empty text.
QString fieldText(const RecordSet& rows, const char* name, bool* isNull = nullptr)
{
    QVariant value;
    try {
        value = rows.Field(QString::fromLatin1(name));
    } catch (const ComError&) {
    }
    const bool null = !value.isValid() || value.isNull();
    if (isNull)
        *isNull = null;
    return null ? QString() : value.toString();
}

// Text order as the record sets sort: case ignored, then case as a tie-break.
int compareText(const QString& a, const QString& b)
{
    // "anna" and "Anna" are equal in the first comparison; the second puts "Anna" first, because
    // capitals have lower character codes.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}

} // namespace

QString UserPickList::formName() const
{
    return kind_ == UserListKind::Mobile ? QStringLiteral("frmSMSUsers") : QStringLiteral("frmEmailUsers");
}

QString UserPickList::caption() const
{
    return kind_ == UserListKind::Mobile ? QStringLiteral("Add Mobile Number") : QStringLiteral("Add E-mail Address");
}

QString UserPickList::tabCaption() const
{
    return kind_ == UserListKind::Mobile ? QStringLiteral("SMS Users") : QStringLiteral("Gateway Users");
}

QString UserPickList::listName() const
{
    return kind_ == UserListKind::Mobile ? QStringLiteral("lstSMSUsers") : QStringLiteral("lstEmailUsers");
}

QString UserPickList::listTip() const
{
    return kind_ == UserListKind::Mobile ? QStringLiteral("Valid SMS Users") : QStringLiteral("Valid Gateway Users");
}

QStringList UserPickList::headings() const
{
    return {QStringLiteral("User Name"),
            kind_ == UserListKind::Mobile ? QStringLiteral("Mobile Number") : QStringLiteral("E-mail Address")};
}

// A single line is returned without any check. With several lines, each is taken as a copy for the
// check, so the field itself is not changed.
QString UserPickList::listedAddress(const QString& emails)
{
    if (!emails.contains(QLatin1Char('\n')))
        return emails;
    for (QString part : emails.split(QLatin1Char('\n'))) {
        if (modUtils::ValidateEmailAddress(part))
            return part;
    }
    return QString();
}

void UserPickList::fill(const AddressBookOpener& open)
{
    // Cleared before opening, so a book that cannot be opened leaves an empty list and not the
    // entries of an earlier fill.
    entries_.clear();
    try {
        std::unique_ptr<Contacto> book = open ? open() : nullptr;
        if (!book || book->UserCount() <= 0)
            return;
        RecordSetPtr users = book->UserList();
        // The book is let go before the rows are read; from here on the record set has to stand on
        // its own.
        book.reset();
        if (!users)
            return;
        // Sorting comes before the move, so that the loop starts at the first row of the sorted
        // order.
        users->SetSort(QStringLiteral("Name ASC"));
        users->MoveFirst();
        for (; !users->Bof() && !users->Eof(); users->MoveNext()) {
            const QString name = fieldText(*users, "Name");
            if (kind_ == UserListKind::Mobile) {
                // A user without a number has nothing to pick: choosing one
                // would put an empty number in the caller's field.
                const QString number = fieldText(*users, "Mobile");
                if (!number.trimmed().isEmpty())
                    entries_.append({name, number});
                continue;
            }
            const QString emails = fieldText(*users, "Email");
            if (!emails.contains(QLatin1Char('@')))
                continue;
            // A field of several lines that contains an @ but no valid address is still listed,
            // with an empty value; choosing it empties the opener's field.
            entries_.append({name, listedAddress(emails)});
        }
    } catch (const std::exception&) {
        // An address book that cannot be read leaves the list as far as it got.
    }
}

void UserPickList::sortBy(int column, Qt::SortOrder order)
{
    const auto key = [column](const UserPickEntry& entry) -> const QString& {
        return column == 0 ? entry.name : entry.value;
    };
    std::stable_sort(entries_.begin(), entries_.end(), [&](const UserPickEntry& a, const UserPickEntry& b) {
        const int c = compareText(key(a), key(b));
        // Both directions compare strictly instead of reversing the list, so equal texts keep
        // their order when descending too. Sorting by name and then by value thus leaves users
        // with the same value in name order.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

std::optional<QString> UserPickList::accept(int entry) const
{
    // The position -1, used for no selection, ends here as well.
    if (entry < 0 || entry >= entries_.size())
        return std::nullopt;
    return entries_[entry].value;
}

} // namespace tessel::ui
