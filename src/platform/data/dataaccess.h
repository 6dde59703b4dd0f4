#pragma once

#include "platform/data/parameter.h"
#include "platform/data/recordset.h"

#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"

#include <QString>
#include <optional>
#include <vector>

namespace tessel {

// One call of a group that DataAccess::ExecuteSPs runs.
struct ProcedureCall {
    ProcedureCall(QString name, SPParameters parameters)
        : procedureName(std::move(name)), params(std::move(parameters))
    {
    }

    QString procedureName;
    SPParameters params;
    // Filled in by the run: whether the call ran, and its failure if it did
    // not succeed.
    bool ran = false;
    std::optional<ComError> failure;

    bool succeeded() const { return ran && !failure; }
};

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

    // Runs stored procedures for their effect, in order, each exactly as
    // ExecuteSP would run it on its own: one that fails is undone alone and
    // keeps its failure, and the next ones still run (with stopAtFailure,
    // they do not). A layer may send them together (PostgreSQL in a batch:
    // one exchange while none fails); this one calls ExecuteSP for each. Any
    // other exception leaves the call and the ones after it not run.
    virtual void ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure)
    {
        for (ProcedureCall& call : calls) {
            qint32 commandType = ado::CmdStoredProc;
            try {
                ExecuteSP(call.procedureName, connectionString, commandType, call.params);
                call.ran = true;
            } catch (const ComError& failure) {
                call.ran = true;
                call.failure = failure;
                if (stopAtFailure)
                    return;
            }
        }
    }

    // Runs groups of calls in order, each exactly as ExecuteSPs with
    // stopAtFailure would run it alone, until a group has a call that did not
    // succeed: that group ends as it would alone and the groups after it do
    // not run. Gives the index of that group, or the count of groups when
    // none failed. A layer may send the groups together (PostgreSQL in a
    // batch: one exchange for many groups while none fails); this one runs
    // them one by one.
    virtual size_t ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups)
    {
        for (size_t g = 0; g < groups.size(); ++g) {
            ExecuteSPs(connectionString, groups[g], true);
            if (!allSucceeded(groups[g]))
                return g;
        }
        return groups.size();
    }

    static bool allSucceeded(const std::vector<ProcedureCall>& calls)
    {
        for (const ProcedureCall& call : calls)
            if (!call.succeeded())
                return false;
        return true;
    }
};

} // namespace tessel
