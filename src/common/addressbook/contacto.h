#pragma once

#include "platform/com/comerror.h"
#include "platform/data/recordset.h"

#include <QString>
#include <QtGlobal>

namespace tessel {

// The address book as the rules, the pick lists and the rules host see it:
// who the SMS users and the e-mail users are. An operation that cannot
// answer (the directory cannot be read) throws ComError; it never answers
// "nobody" for a directory it could not read.
class Contacto {
public:
    virtual ~Contacto() = default;

    // The number of SMS users; 0 means there are none.
    virtual qint32 SMSUserCount() = 0;
    // The same count, after (re)reading the SMS users.
    virtual qint32 LoadSMSUsers() = 0;

    // By mobile number (EmailAddress empty): on a match fills EmailAddress
    // (possibly empty), UserName and Department. By address (EmailAddress
    // set): on a match fills MobileNumber (several numbers joined by ";" for
    // a broadcast group alias), UserName and Department. False leaves the
    // arguments as they were.
    virtual bool LookupSMSUser(QString& EmailAddress, QString& MobileNumber, QString& UserName,
                               QString& Department) = 0;

    // True when the address belongs to an e-mail (gateway) user whose account
    // is enabled; then UserName and Department are filled.
    virtual bool LookupEmailUser(const QString& EmailAddress, QString& UserName, QString& Department) = 0;

    // Every enabled user of either kind, for the pick lists: rows with the
    // text fields Name, Mobile and Email (Email may hold several addresses
    // separated by LF, and may be Null).
    virtual qint32 UserCount() = 0;
    virtual RecordSetPtr UserList() = 0;

    // What the address-book query shows: the gateway (e-mail) users with the
    // text fields Name and Email, and the SMS users with Name, Email and
    // Mobile. A book that cannot list its users keeps these defaults, which
    // fail as a component without the operation does.
    virtual qint32 GetSMSUserCount() { throw unsupported("GetSMSUserCount"); }
    virtual RecordSetPtr GetSMSUsers() { throw unsupported("GetSMSUsers"); }
    virtual qint32 GetGatewayUserCount() { throw unsupported("GetGatewayUserCount"); }
    virtual RecordSetPtr GetGatewayUsers() { throw unsupported("GetGatewayUsers"); }

protected:
    static ComError unsupported(const char* operation)
    {
        return ComError(438, QStringLiteral("Address Book"),
                        QStringLiteral("The address book does not support %1.").arg(QLatin1String(operation)));
    }
};

} // namespace tessel
