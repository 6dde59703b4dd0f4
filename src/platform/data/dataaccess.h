#pragma once

#include "platform/data/parameter.h"
#include "platform/data/recordset.h"

#include <QString>

namespace tessel {

// The two operations by which DataHandler runs a stored procedure. Both take
// the procedure's name, the connection text (empty: the installation's
// configured database), the command type (always ado::CmdStoredProc) and the
// parameter list. Failures are thrown as ComError with a number, a source
// and a description.
class DataAccess {
public:
    virtual ~DataAccess() = default;

    // Runs the procedure and returns the rows of its last statement. A
    // procedure whose last statement returns no rows gives an unopened set.
    virtual RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                            qint32& commandType, SPParameters& params) = 0;

    // Runs the procedure for its effect; the result is the number of rows
    // that its last statement changed.
    virtual qint32 ExecuteSP(const QString& procedureName, const QString& connectionString,
                             qint32& commandType, SPParameters& params) = 0;
};

} // namespace tessel
