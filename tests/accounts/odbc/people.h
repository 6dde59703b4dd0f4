#pragma once

#include <QString>

namespace tessel::test {

// Ann with a mobile, Bob without, and the view "Address Book" over them with
// the columns the ODBC source reads.
inline const QString kSchema = QStringLiteral(
    "CREATE TABLE people (first TEXT, last TEXT, short TEXT, mail TEXT, cell TEXT, dept TEXT);"
    "INSERT INTO people VALUES ('Ann', 'Smith', 'asmith', 'ann@corp.example', '+44 7700 900123', 'Sales');"
    "INSERT INTO people VALUES ('Bob', 'Jones', 'bjones', 'bob@corp.example', NULL, 'Stores');"
    "CREATE VIEW \"Address Book\" AS SELECT first AS FirstName, last AS LastName, short AS ShortName,"
    " mail AS MailAddress, cell AS CellPhoneNumber, dept AS Department FROM people;");

} // namespace tessel::test
