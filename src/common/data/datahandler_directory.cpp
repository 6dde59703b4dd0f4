// Directory procedures: users, groups and memberships.
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"

#include "platform/data/dataerrors.h"

#include <QRegularExpression>

namespace tessel {

namespace {

using datahandler_parts::smallInt;

// WriteUser passes this text for new and existing records alike, so a failed change of an existing
// user carries it too.
const QString kAddUserFailed = QStringLiteral("Unable to add User due to a database error");
const QString kAddGroupFailed = QStringLiteral("Unable to add Group due to a database error");

// Declares the parameter as VarChar 255 and puts the value in as it stands: nothing is cut or
// checked here, so a caller with a length rule must apply it first. The value is a QVariant so
// that DisplayName can pass through WriteUser without being turned into text.
SPParameter text255(const char* name, const QVariant& value)
{
    return SPParameter{QString::fromLatin1(name), ado::VarChar, 255, value};
}

// For the RecID of a row. The type is declared as Integer, but the value stays the caller's text;
// this helper neither converts nor checks it.
SPParameter integerKey(const char* name, const QString& value)
{
    return SPParameter{QString::fromLatin1(name), ado::Integer, 4, value};
}

// For UserID and GroupID, which are Char 32 and distinct from the integer RecID of the same user
// or group. A method that takes one kind of key cannot be given the other.
SPParameter identifier(const char* name, const QString& value)
{
    return SPParameter{QString::fromLatin1(name), ado::Char, 32, value};
}

// The record key of the two writers travels as text. It must be empty (a new
// record) or a whole number; anything else would change no row and still
// look like a success.
void requireRecordKey(const QString& recID)
{
    // Ten digits are enough for the largest accepted number, 2147483647, and keep the conversion
    // below far inside 64 bits. Text of eleven digits fails here, even with leading zeros.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]{1,10}\\s*$"));
    // Starts as false so that text which misses the pattern falls through to the throw without a
    // branch of its own.
    bool inRange = false;
    // Only a truly empty key means a new record. A key of blanks goes on, fails the pattern for
    // lack of a digit and is refused.
    if (recID.isEmpty())
        return;
    if (wholeNumber.match(recID).hasMatch()) {
        // Read as 64 bits so that 2147483648 arrives as itself and can be refused, instead of
        // overflowing a 32-bit conversion.
        const qlonglong value = recID.trimmed().toLongLong(&inRange);
        // The pattern lets a sign through, so negatives are stopped here: " +7 " passes as 7, "-0"
        // passes as 0, "-5" does not.
        inRange = inRange && value >= 0 && value <= 2147483647LL;
    }
    // The message quotes at most 40 characters of the value, which keeps it short whatever was
    // passed in.
    if (!inRange)
        throw ComError(dataerror::ConversionFailed, QStringLiteral("Data Handler"),
                       QStringLiteral("The value \"%1\" of parameter 'RecID' is not a record number.")
                           .arg(recID.left(40)));
}

} // namespace

bool DataHandler::WriteUser(const QString& RecID, const QString& UserID, const QString& UserName,
                            const QVariant& DisplayName, const QString& Alias, const QString& Description,
                            const QString& Email, const QString& Mobile, const QString& Department,
                            const QString& LogonName, const QString& UserPassword, const QString& POP3User,
                            const QString& HTTPUser, const QString& Administrator, const QString& AcctDisabled,
                            const QString& UserType)
{
    // The key check runs inside the trapped block, ahead of Execute, so its ComError takes the
    // same route as a database error and the procedure is not called with a bad key.
    return Trap(kAddUserFailed, [&] {
        requireRecordKey(RecID);
        // RecID is sent as the caller's own text, blanks and sign included: requireRecordKey
        // judges it but does not rewrite it.
        Execute(QStringLiteral("SMS_WriteUser"),
                {Param(QStringLiteral("RecID"), ado::VarChar, 50, RecID), identifier("UserID", UserID),
                 text255("UserName", UserName), text255("DisplayName", DisplayName), text255("Alias", Alias),
                 text255("Description", Description), text255("Email", Email), text255("Mobile", Mobile),
                 text255("Department", Department), text255("LogonName", LogonName),
                 Param(QStringLiteral("UserPassword"), ado::VarChar, 50, UserPassword),
                 smallInt("POP3User", POP3User), smallInt("HTTPUser", HTTPUser),
                 smallInt("Administrator", Administrator), smallInt("AcctDisabled", AcctDisabled),
                 smallInt("UserType", UserType)});
    });
}

bool DataHandler::DeleteUser(const QString& RecID)
{
    return RunWriter(QStringLiteral("SMS_DeleteUser"), {integerKey("RecID", RecID)},
                     QStringLiteral("Unable to delete User due to a database error"));
}

// Like the other readers of users and groups here, this calls Query directly, with no failure text
// and no catch, so an exception from it reaches the caller.
RecordSetPtr DataHandler::GetUser(const QString& RecID)
{
    return Query(QStringLiteral("SMS_GetUser"), {integerKey("RecID", RecID)});
}

RecordSetPtr DataHandler::GetAllUsers(const QString& UserType)
{
    return Query(QStringLiteral("SMS_GetAllUsers"), {smallInt("UserType", UserType)});
}

// Sends the same single parameter as GetAllUsers; what sets the two apart is only the procedure
// called.
RecordSetPtr DataHandler::GetUsers(const QString& UserType)
{
    return Query(QStringLiteral("SMS_GetUsers"), {smallInt("UserType", UserType)});
}

// Returns the record set of matches, not a yes or no: the caller has to look for rows itself.
RecordSetPtr DataHandler::CheckDupUsers(const QString& UserName, const QString& Alias, const QString& Email,
                                        const QString& Mobile, const QString& LogonName, const QString& UserType)
{
    return Query(QStringLiteral("SMS_CheckDupUsers"),
                 {text255("UserName", UserName), text255("Alias", Alias), text255("Email", Email),
                  text255("Mobile", Mobile), text255("LogonName", LogonName), smallInt("UserType", UserType)});
}

RecordSetPtr DataHandler::CheckDupUserAlias(const QString& Alias)
{
    return Query(QStringLiteral("SMS_CheckDupUserAlias"), {text255("Alias", Alias)});
}

RecordSetPtr DataHandler::GetHTTPUserDetails(const QString& LogonName)
{
    return Query(QStringLiteral("SMS_GetHTTPUserDetails"), {text255("LogonName", LogonName)});
}

bool DataHandler::WriteGroup(const QString& RecID, const QString& GroupID, const QString& GroupName,
                             const QString& Alias, const QString& Description, const QString& AllowBroadcast,
                             const QString& GroupType)
{
    // Follows WriteUser: the key is checked first, within the trapped block, and an empty one
    // stands for a new group.
    return Trap(kAddGroupFailed, [&] {
        requireRecordKey(RecID);
        Execute(QStringLiteral("SMS_WriteGroup"),
                {Param(QStringLiteral("RecID"), ado::VarChar, 50, RecID), identifier("GroupID", GroupID),
                 text255("GroupName", GroupName), text255("Alias", Alias), text255("Description", Description),
                 smallInt("AllowBroadcast", AllowBroadcast), smallInt("GroupType", GroupType)});
    });
}

bool DataHandler::DeleteGroup(const QString& RecID)
{
    return RunWriter(QStringLiteral("SMS_DeleteGroup"), {integerKey("RecID", RecID)},
                     QStringLiteral("Unable to delete Group due to a database error"));
}

RecordSetPtr DataHandler::GetGroup(const QString& RecID)
{
    return Query(QStringLiteral("SMS_GetGroup"), {integerKey("RecID", RecID)});
}

RecordSetPtr DataHandler::GetAllGroups()
{
    return Query(QStringLiteral("SMS_GetAllGroups"), {});
}

RecordSetPtr DataHandler::CheckDupGroups(const QString& GroupName, const QString& Alias, const QString& GroupType)
{
    return Query(QStringLiteral("SMS_CheckDupGroups"),
                 {text255("GroupName", GroupName), text255("Alias", Alias), smallInt("GroupType", GroupType)});
}

// Filters by UserType, whereas CheckDupGroups filters by GroupType.
RecordSetPtr DataHandler::CheckDupGroupAlias(const QString& Alias, const QString& UserType)
{
    return Query(QStringLiteral("SMS_CheckDupGroupAlias"), {text255("Alias", Alias), smallInt("UserType", UserType)});
}

RecordSetPtr DataHandler::GetUserGroups(const QString& UserID)
{
    return Query(QStringLiteral("SMS_GetUserGroups"), {identifier("UserID", UserID)});
}

RecordSetPtr DataHandler::GetGroupUsers(const QString& GroupID)
{
    return Query(QStringLiteral("SMS_GetGroupUsers"), {identifier("GroupID", GroupID)});
}

RecordSetPtr DataHandler::GetGroupUsersByAlias(const QString& Alias)
{
    return Query(QStringLiteral("SMS_GetGroupUsersByAlias"), {text255("Alias", Alias)});
}

RecordSetPtr DataHandler::GetChangeCounts()
{
    return Query(QStringLiteral("SMS_GetChangeCounts"), {});
}

// Has three outcomes: no value when no row has the subject, an empty string when the row is there
// but its count is null, otherwise the count as text. The record set must not be null, and its
// cursor is left on the row found or at the end.
std::optional<QString> DataHandler::ChangeCountOf(const RecordSetPtr& counts, const QString& subject)
{
    // Rewinding first lets one result of GetChangeCounts serve several lookups in any order. The
    // subject is compared exactly, case included, and the first match wins.
    for (counts->MoveFirst(); !counts->Eof(); counts->MoveNext())
        if (counts->Field(QStringLiteral("Subject")).toString() == subject) {
            const QVariant changes = counts->Field(QStringLiteral("Changes"));
            return changes.isValid() && !changes.isNull() ? changes.toString() : QString();
        }
    return std::nullopt;
}

bool DataHandler::WriteUsersGroups(const QString& UserID, const QString& GroupID)
{
    return RunWriter(QStringLiteral("SMS_WriteUsersGroups"),
                     {identifier("UserID", UserID), identifier("GroupID", GroupID)},
                     QStringLiteral("Unable to add User/Group due to a database error"));
}

bool DataHandler::DeleteUsersGroups(const QString& UserID, const QString& GroupID)
{
    return RunWriter(QStringLiteral("SMS_DeleteUsersGroups"),
                     {identifier("UserID", UserID), identifier("GroupID", GroupID)},
                     QStringLiteral("Unable to delete User/Group due to a database error"));
}

// Takes the integer RecID, while WriteUsersGroups and DeleteUsersGroups name a single pair by its
// Char 32 identifiers.
bool DataHandler::DeleteAllUserGroups(const QString& RecID)
{
    return RunWriter(QStringLiteral("SMS_DeleteAllUserGroups"), {integerKey("RecID", RecID)},
                     QStringLiteral("Unable to delete Users/Groups due to a database error"));
}

bool DataHandler::DeleteAllGroupUsers(const QString& RecID)
{
    return RunWriter(QStringLiteral("SMS_DeleteAllGroupUsers"), {integerKey("RecID", RecID)},
                     QStringLiteral("Unable to delete Groups/Users due to a database error"));
}

} // namespace tessel
