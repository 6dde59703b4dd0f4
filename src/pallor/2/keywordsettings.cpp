/*
 * Lists, removes and stores the outbound keyword rows, whose text is the keyword, a pipe and 1 or
 * 0. The list and the editor both read the rows from the handler through one helper, so the
 * duplicate check works on stored rows and not on the lines of the last Load. Accept does not
 * touch that list, so Load must run again to show a stored change.
 */
#include "pallor/2/keywordsettings.h"

#include "common/data/datahandler.h"

namespace tessel::pallor2 {

namespace {

const QString kKeywordCannotSave = QStringLiteral("Cannot save data");

QList<pallor::ConfRow> ReadKeywordRows(DataHandler& handler, const QString& sort)
{
    return pallor::ReadConfRows(
        pallor::RequireRecords(handler.GetConfItems(kOutboundCategory, kKeywordName), QStringLiteral("Email ECL")),
        sort);
}

} // namespace

KeywordSettings::KeywordSettings(DataHandler& handler) : handler_(handler) {}

void KeywordSettings::Load()
{
    lines_.clear();
    for (const pallor::ConfRow& row : ReadKeywordRows(handler_, QStringLiteral("ConfValue ASC"))) {
        const QStringList parts = row.value.split(QLatin1Char('|'));
        if (parts.size() < 2)
            break;
        // The flag stays empty for a second field other than 1 or 0: "sale|1" shows Yes, "sale|0"
        // shows No and "sale|x" shows nothing.
        QString flag;
        if (parts[1] == QLatin1String("1"))
            flag = QStringLiteral("Yes");
        else if (parts[1] == QLatin1String("0"))
            flag = QStringLiteral("No");
        lines_.append({parts[0], flag, row.confID});
    }
}

void KeywordSettings::Remove(const QString& confID)
{
    handler_.RemoveConfItem(confID);
    Load();
}

QString KeywordSettings::RemovalTitle(const KeywordLine& line)
{
    return QStringLiteral("Please confirm - Keyword: ") + line.keyword;
}

KeywordEditor::KeywordEditor(DataHandler& handler, QString editedConfID)
    : handler_(handler), editedConfID_(std::move(editedConfID))
{
}

QString KeywordEditor::Caption() const
{
    return (isEdit() ? QStringLiteral("Edit ") : QStringLiteral("Add ")) + QStringLiteral("Content Exception");
}

std::optional<pallor::Refusal> KeywordEditor::Accept()
{
    const QString field = QStringLiteral("txtContent");
    if (keyword.isEmpty())
        return pallor::Refusal{kKeywordCannotSave, QStringLiteral("Please enter a valid keyword"), field};
    // The pipe separates the fields, so "a|b" stored as "a|b|1" would be read back as the keyword
    // "a" with the flag "b".
    if (keyword.contains(QLatin1Char('|')))
        return pallor::Refusal{kKeywordCannotSave,
                               QStringLiteral("The keyword or phrase cannot contain the Pipe character.\r\n\r\n"
                                              "Please edit this field and remove this character"),
                               field};
    for (const pallor::ConfRow& row : ReadKeywordRows(handler_, QString())) {
        const QStringList parts = row.value.split(QLatin1Char('|'));
        // Upper-casing both sides makes "Sale" clash with "SALE". Skipping the edited row lets a
        // change of only its report flag or letter case through.
        if (parts.size() >= 2 && parts[0].toUpper() == keyword.toUpper()
            && !(isEdit() && row.confID == editedConfID_))
            return pallor::Refusal{QStringLiteral("Keyword or phrase already exists"),
                                   QStringLiteral("Please enter a different keyword or phrase"), field};
    }
    // The keyword "sale" with a report becomes "sale|1", the form that Load splits again.
    const QString value = keyword + QLatin1Char('|') + (sendReport ? QStringLiteral("1") : QStringLiteral("0"));
    if (isEdit())
        handler_.UpdateConfItem(editedConfID_, value);
    else
        handler_.WriteConfItem(kOutboundCategory, kKeywordName, value, true);
    return std::nullopt;
}

} // namespace tessel::pallor2
