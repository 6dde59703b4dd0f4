/*
 * Runs stored procedures through a data-access object and turns their failures into EventLog
 * signals. Execute and Query are the throwing core; the Run functions wrap them in Trap, so
 * callers get a flag, an empty record set or nothing instead of an exception. Planned writes go
 * out in batches: their calls are moved into the data-access layer's form, run, and matched back
 * by position to the messages that report them. TestConnection, EvaluateSQL and GetDatabaseVersion
 * do not trap, so their errors reach the caller.
 */
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"

#include "common/settings/reglib.h"
#include "platform/data/sqldataaccess.h"

#include <QDateTime>
#include <cmath>

namespace tessel {

namespace {

using datahandler_parts::kSource;
using datahandler_parts::fieldText;
using datahandler_parts::kUnexpected;

const QString kEvaluateSQL = QStringLiteral("SMS_EvaluateSQL");

// Number and description of the creation failure.
constexpr qint32 kCannotInstantiate = -20042304; // 0xFECE2DC0
constexpr qint32 kModuleNotFound = qint32(0x8007007Eu);
// The overflow of a number that does not fit its type.
constexpr qint32 kOverflow = 6;

// The drivers are checked first, so a missing one shows up while the object is made and not at the
// first query.
std::unique_ptr<DataAccess> makeSqlDataAccess()
{
    SqlDataAccess::CheckDriversAvailable();
    return std::make_unique<SqlDataAccess>();
}

} // namespace

DataHandler::DataHandler(QObject* parent) : DataHandler(DataAccessFactory(makeSqlDataAccess), parent) {}

DataHandler::DataHandler(const DataAccessFactory& factory, QObject* parent) : QObject(parent)
{
    // A missing factory, a factory that returns nothing and a module that cannot be found all end
    // in the same installation error. Other ComErrors pass through unchanged. The null check
    // throws inside the try block so that the handler below translates it as well.
    try {
        oDataAccess = factory ? factory() : nullptr;
        if (!oDataAccess)
            throw ComError(error::CannotCreateObject, kSource, QStringLiteral("No data-access object was made."));
    } catch (const ComError& e) {
        if (e.number() == error::CannotCreateObject || e.number() == kModuleNotFound)
            throw ComError(kCannotInstantiate, kSource,
                           QStringLiteral("Cannot instantiate object 'Ledgerly.dll'\r\n\r\n Please repair this "
                                          "installation or re-install the application."));
        throw;
    }
    oRegistry = std::make_unique<RegLib>();
}

DataHandler::~DataHandler() = default;

QString DataHandler::ConnectionString() const { return sConnectionString; }

void DataHandler::SetConnectionString(const QString& value) { sConnectionString = value; }

// Uses the connection string passed in and leaves the stored one alone. Success means only that
// the call did not throw; the rows are dropped.
void DataHandler::TestConnection(const QString& Connection)
{
    SPParameters params{Param(QStringLiteral("SQLString"), ado::VarChar, 4096,
                              QStringLiteral("SELECT * FROM Configuration"))};
    qint32 commandType = ado::CmdStoredProc;
    RecordSetPtr rs = oDataAccess->ExecuteSPRecordset(kEvaluateSQL, Connection, commandType, params);
    rs.reset();
}

RecordSetPtr DataHandler::EvaluateSQL(const QString& SQLString)
{
    return Query(kEvaluateSQL, {Param(QStringLiteral("SQLString"), ado::VarChar, 4095, SQLString)});
}

// Joins the three fields as text and reads the result as one number: Release 3, Version 1 and
// Revision 20 give "3120" and so 3120. No rows, or text that is not a finite number, give 0.
qint16 DataHandler::GetDatabaseVersion(const QString& ConnectionString)
{
    SPParameters params{
        Param(QStringLiteral("SQLString"), ado::VarChar, 4095, QStringLiteral("SELECT * FROM Version"))};
    qint32 commandType = ado::CmdStoredProc;
    const RecordSetPtr rs = oDataAccess->ExecuteSPRecordset(kEvaluateSQL, ConnectionString, commandType, params);
    if (!rs || rs->RecordCount() <= 0)
        return 0;
    const QString joined = fieldText(*rs, QStringLiteral("Release")) + fieldText(*rs, QStringLiteral("Version"))
                           + fieldText(*rs, QStringLiteral("Revision"));
    bool numeric = false;
    const double value = joined.toDouble(&numeric);
    if (!numeric || !std::isfinite(value))
        return 0;
    // Whole numbers round half to even; a version that does not fit is an
    // overflow, not a wrong number.
    const double rounded = std::nearbyint(value);
    // The range is checked after rounding: 32767.4 becomes 32767 and fits, while 32767.5 rounds to
    // the even 32768 and throws.
    if (rounded < -32768.0 || rounded > 32767.0)
        throw ComError(kOverflow, kSource, QStringLiteral("Overflow"));
    return qint16(rounded);
}

SPParameter DataHandler::Param(const QString& name, qint32 type, qint32 size, const QVariant& value)
{
    return SPParameter{name, type, size, value};
}

SPParameter DataHandler::DirectionParam(const QString& Direction)
{
    return Param(QStringLiteral("Direction"), ado::Char, 1, Direction);
}

SPParameter DataHandler::DateParam(const QString& name, const QString& value, qint32 emptySize)
{
    // An empty date cannot be sent as a date value, so it goes as an empty text of the size the
    // caller names.
    if (value.isEmpty())
        return Param(name, ado::VarChar, emptySize, QStringLiteral(""));
    return Param(name, ado::Date, 8, value);
}

SPParameter DataHandler::BodyParam(const QString& name, const QString& body)
{
    // The extra one keeps the declared size above zero when the body is empty.
    return Param(name, ado::LongVarWChar, qint32(body.size()) + 1, body);
}

void DataHandler::Execute(const QString& procedure, SPParameters params)
{
    // As a group of one: a batch that sends its writes ahead holds it back
    // like any other write.
    std::vector<ProcedureCall> calls;
    calls.emplace_back(procedure, std::move(params));
    oDataAccess->ExecuteSPs(sConnectionString, calls, true);
    if (!calls.front().succeeded())
        throw calls.front().failure.value_or(ComError(kUnexpected, kSource, QStringLiteral("The call was not run.")));
}

RecordSetPtr DataHandler::Query(const QString& procedure, SPParameters params)
{
    qint32 commandType = ado::CmdStoredProc;
    return oDataAccess->ExecuteSPRecordset(procedure, sConnectionString, commandType, params);
}

// Runs the body and reports a failure as an event, returning whether it finished. ComErrors keep
// their number and source; other standard exceptions are wrapped under kUnexpected. Results must
// leave through variables the body captures, as the readers below do.
bool DataHandler::Trap(const QString& failureMessage, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const ComError& e) {
        RaiseDataError(failureMessage, e);
    } catch (const std::exception& e) {
        RaiseDataError(failureMessage, ComError(kUnexpected, kSource, QString::fromLocal8Bit(e.what())));
    }
    return false;
}

bool DataHandler::RunWriter(const QString& procedure, SPParameters params, const QString& failureMessage)
{
    return Trap(failureMessage, [&] { Execute(procedure, std::move(params)); });
}

// Uses the write up: its parameters are moved out, so it cannot be run a second time. A write
// whose preparation failed is reported with that error and does not reach the database.
bool DataHandler::RunPlannedWrite(PlannedWrite& write)
{
    if (write.unready) {
        RaiseDataError(write.failureMessage, *write.unready);
        return false;
    }
    return RunWriter(write.call.procedureName, std::move(write.call.params), write.failureMessage);
}

QVariant DataHandler::RunVariantWriter(const QString& procedure, SPParameters params,
                                       const QString& failureMessage)
{
    // Failure gives an invalid QVariant, not false, so callers have to test for validity.
    return RunWriter(procedure, std::move(params), failureMessage) ? QVariant(true) : QVariant();
}

RecordSetPtr DataHandler::RunReader(const QString& procedure, SPParameters params, const QString& failureMessage)
{
    RecordSetPtr result;
    // On failure the caller gets a record set without rows, which can be walked like an ordinary
    // empty result.
    if (!Trap(failureMessage, [&] { result = Query(procedure, std::move(params)); }))
        result = std::make_shared<RecordSet>();
    return result;
}

RecordSetPtr DataHandler::RunReaderOrNothing(const QString& procedure, SPParameters params,
                                             const QString& failureMessage)
{
    RecordSetPtr result;
    // Unlike RunReader, this gives a null pointer on failure, which lets the caller tell a failed
    // read from one that found no rows.
    if (!Trap(failureMessage, [&] { result = Query(procedure, std::move(params)); }))
        result.reset();
    return result;
}

bool DataHandler::RunQueueScan(RecordSetPtr& records, const QString& procedure, SPParameters params,
                               const QString& failureMessage)
{
    // The query fills a local first, so the caller's records change only once the outcome is
    // known. A failed scan replaces them with an empty set, so rows of an earlier scan cannot be
    // taken for new ones.
    RecordSetPtr result;
    if (!Trap(failureMessage, [&] { result = Query(procedure, std::move(params)); })) {
        records = std::make_shared<RecordSet>();
        return false;
    }
    records = result;
    return true;
}

bool DataHandler::RunDirectionScan(RecordSetPtr& records, const QString& procedure, QString& Direction,
                                   const QString& fallback, const QString& failureMessage, SPParameters more)
{
    // The fallback is written into the caller's own variable, which therefore holds the direction
    // actually scanned afterwards.
    if (Direction.isEmpty())
        Direction = fallback;
    // The direction goes in front of the further parameters, whatever the caller passes.
    more.prepend(DirectionParam(Direction));
    return RunQueueScan(records, procedure, std::move(more), failureMessage);
}

void DataHandler::RaiseDataError(const QString& Message, const ComError& failure)
{
    QString text = Message;
    if (!text.isEmpty())
        text += QStringLiteral(": ");
    text += QStringLiteral("[%1: %2. %3]").arg(failure.source(), QString::number(failure.number()),
                                                failure.description());
    // A generic failure is reported as type 7, any other error number as type 4.
    const int messageType = failure.number() == error::GenericFailure ? 7 : 4;
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), messageType,
                  kSource, text);
}

// Runs the writes from first up to but not including end as one batch; none of them may be
// unready. Their calls are moved out while the failure messages stay behind, so calls[c] belongs
// to writes[first + c]. Sets the done flags of this range and returns whether all of them
// succeeded.
bool DataHandler::RunReadyWrites(std::vector<PlannedWrite>& writes, size_t first, size_t end, bool stopAtFailure,
                                 std::vector<bool>& done)
{
    std::vector<ProcedureCall> calls;
    calls.reserve(end - first);
    for (size_t i = first; i < end; ++i)
        calls.push_back(std::move(writes[i].call));
    // Holds an error of the batch as a whole, such as a lost connection, as opposed to the failure
    // a single call records for itself.
    std::optional<ComError> whole;
    try {
        oDataAccess->ExecuteSPs(sConnectionString, calls, stopAtFailure);
    } catch (const ComError& failure) {
        whole = failure; // the ones not run yet fail with it
    } catch (const std::exception& failure) {
        whole = ComError(kUnexpected, kSource, QString::fromLocal8Bit(failure.what()));
    }
    bool all = true;
    for (size_t c = 0; c < calls.size(); ++c) {
        done[first + c] = calls[c].succeeded();
        all = all && done[first + c];
        const bool notRun = !calls[c].ran;
        // Calls that ran before the batch broke off keep their own result; only those that did not
        // run take over the batch's error.
        if (whole && notRun)
            calls[c].failure = whole;
        if (calls[c].failure)
            RaiseDataError(writes[first + c].failureMessage, *calls[c].failure);
        // When the batch stops at a failure, the first call not run stands for all behind it, so
        // one broken batch does not raise an event for each. The flags behind it keep the false
        // they were created with.
        if (whole && notRun && stopAtFailure)
            break;
    }
    return all;
}

// Gives one flag per write, false for those that failed, were unready or were not reached. With
// writes ready, ready, unready, ready and stopAtFailure off, the first two go as one batch, the
// third is reported, and the fourth goes as a second batch. With stopAtFailure on, the fourth is
// not tried.
std::vector<bool> DataHandler::RunWrites(std::vector<PlannedWrite>& writes, bool stopAtFailure)
{
    std::vector<bool> done(writes.size(), false);
    // The writes that could not be made ready part the others: each run
    // between them goes as one group.
    size_t first = 0;
    while (first < writes.size()) {
        size_t end = first;
        while (end < writes.size() && !writes[end].unready)
            ++end;
        // The test for end > first avoids sending an empty batch when an unready write comes first
        // or directly follows another.
        if (end > first && !RunReadyWrites(writes, first, end, stopAtFailure, done) && stopAtFailure)
            break;
        if (end == writes.size())
            break;
        RaiseDataError(writes[end].failureMessage, *writes[end].unready);
        if (stopAtFailure)
            break;
        first = end + 1;
    }
    return done;
}

// Runs groups in order up to the first one that fails and returns how many were dealt with, the
// failed one included. Flags are filled for those groups; later ones keep an empty flag list and
// their writes, so the caller can go on from the returned index. Consecutive groups without
// unready writes are sent in a single call.
size_t DataHandler::RunWriteGroups(std::vector<std::vector<PlannedWrite>>& groups,
                                   std::vector<std::vector<bool>>& done)
{
    done.assign(groups.size(), {});
    const auto ready = [](const std::vector<PlannedWrite>& group) {
        return std::none_of(group.begin(), group.end(), [](const PlannedWrite& w) { return w.unready.has_value(); });
    };
    const auto allDone = [](const std::vector<bool>& flags) {
        return std::all_of(flags.begin(), flags.end(), [](bool flag) { return flag; });
    };
    size_t next = 0;
    while (next < groups.size()) {
        size_t end = next;
        // A group without writes counts as ready and travels along with its neighbours.
        while (end < groups.size() && ready(groups[end]))
            ++end;
        if (end == next) {
            // A write not ready: the group runs alone, where it is reported.
            done[next] = RunWrites(groups[next], true);
            if (!allDone(done[next]))
                return next + 1;
            ++next;
            continue;
        }
        // Calls are kept per group, with calls[g - next] holding those of groups[g]; the offset
        // next is needed again when results are matched back.
        std::vector<std::vector<ProcedureCall>> calls(end - next);
        for (size_t g = next; g < end; ++g)
            for (PlannedWrite& write : groups[g])
                calls[g - next].push_back(std::move(write.call));
        std::optional<ComError> whole;
        // The index of the failed group within this batch; a value equal to the number of groups
        // means that none failed.
        size_t failed = calls.size();
        try {
            failed = oDataAccess->ExecuteSPGroups(sConnectionString, calls);
        } catch (const ComError& failure) {
            whole = failure; // the first call not run fails with it
        } catch (const std::exception& failure) {
            whole = ComError(kUnexpected, kSource, QString::fromLocal8Bit(failure.what()));
        }
        // An exception leaves no index behind, so the failed group is worked out from the ran
        // marks of the calls.
        if (whole) {
            // The group it stopped in is the first with a call not run.
            failed = calls.size();
            for (size_t c = 0; c < calls.size() && failed == calls.size(); ++c)
                if (std::any_of(calls[c].begin(), calls[c].end(), [](const ProcedureCall& call) { return !call.ran; }))
                    failed = c;
        }
        for (size_t c = 0; c < calls.size(); ++c) {
            std::vector<PlannedWrite>& group = groups[next + c];
            if (c > failed) {
                // Not run: the group keeps its writes for the caller.
                for (size_t w = 0; w < group.size(); ++w)
                    group[w].call = std::move(calls[c][w]);
                continue;
            }
            done[next + c].assign(group.size(), false);
            for (size_t w = 0; w < group.size(); ++w) {
                ProcedureCall& call = calls[c][w];
                done[next + c][w] = call.succeeded();
                if (whole && !call.ran)
                    call.failure = whole;
                if (call.failure)
                    RaiseDataError(group[w].failureMessage, *call.failure);
                // The rest of the group did not take effect in order after this call, so its flags
                // stay false and only this failure is reported.
                if (!call.succeeded())
                    break;
            }
        }
        // The index is relative to the batch: with next at 2 and failed at 1, group 3 failed and 4
        // is returned.
        if (failed < calls.size())
            return next + failed + 1;
        next = end;
    }
    return groups.size();
}

bool DataHandler::IsTransLogOff()
{
    // The setting is read on first use and then kept, so a later change in the registry is not
    // noticed once a non-empty value is held. The fallback "0" means that the log counts as on
    // when the value is missing.
    if (sTLOff.isEmpty()) {
        QVariant value;
        oRegistry->ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                                QStringLiteral("TLOff"), RegValueType::String, QStringLiteral("0"), value);
        sTLOff = value.toString();
    }
    return sTLOff == QLatin1String("1");
}

} // namespace tessel
