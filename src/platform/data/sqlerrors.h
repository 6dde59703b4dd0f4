#pragma once

#include "platform/com/comerror.h"
#include "platform/data/connectiontarget.h"

#include <QSqlError>
#include <QString>

namespace tessel {

// Hides the target's password wherever it appears in a text.
QString scrubPassword(QString text, const ConnectionTarget& target);

// What a failed statement means for the caller.
struct MappedError {
    ComError error;
    bool connectionBroken = false; // the connection must not be reused
};

// Maps a database failure of `statement` to the failure callers expect:
// busy, locked, lost or unreadable database = GenericFailure; integrity
// violation = IntegrityViolation naming `table` (or, when that is empty, the
// table found in the message or the statement); anything else = the
// command error with the database's text.
MappedError mapSqlError(const ConnectionTarget& target, const QSqlError& sqlError, const QString& statement,
                        const QString& table = QString());

// True for an SQLite foreign-key failure, whose message names no table.
bool isSQLiteForeignKeyFailure(const ConnectionTarget& target, const QSqlError& sqlError);

} // namespace tessel
