#pragma once

#include <QString>

namespace tessel::test {

// The INSERT of one Users row given as "(UserID, UserName, DisplayName,
// Email, Mobile, AcctDisabled, UserType)" values; char(10), a line feed
// inside an Email, is written for either database.
inline QString insertUserSql(const char* values, bool sqlite)
{
    QString text = QString::fromLatin1(values);
    if (!sqlite)
        text.replace(QStringLiteral("char(10)"), QStringLiteral("chr(10)"));
    return QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, AcctDisabled, UserType) "
                          "VALUES ") + text;
}

} // namespace tessel::test
