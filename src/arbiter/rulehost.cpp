#include "arbiter/rulehost.h"

#include "accounts/accountsources.h"
#include "arbiter/passtables.h"
#include "arbiter/passwakes.h"
#include "common/addressbook/addressbook.h"
#include "common/data/datahandler.h"
#include "pallor/contract/rulelibrary.h"
#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/folderchanges.h"
#include "platform/settings/filestamp.h"

#include <QDateTime>

#include <optional>

namespace tessel {

namespace {

std::unique_ptr<DataAccess> makeDataAccess()
{
    return std::make_unique<SqlDataAccess>();
}

QString describe(const ComError& failure)
{
    return QStringLiteral("%1: %2. %3").arg(failure.source()).arg(failure.number()).arg(failure.description());
}

// The rules read dates as the system writes them.
QVariant fieldValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value;
}

// A source whose settings could not even be read: every lookup of the pass
// fails with that reason, so that the items wait.
class UnavailableAccounts : public AccountSource {
public:
    explicit UnavailableAccounts(ComError failure) : failure_(std::move(failure)) {}
    AccountRows ReadAccounts() override { throw failure_; }

private:
    ComError failure_;
};

} // namespace

const QString RuleHost::kSource = QStringLiteral("Arbiter");

struct RuleHost::Direction {
    QString className;  // "Inbound" or "Outbound"
    QString procedure;  // the queue read
    QString keyField;   // "SMSQID" or "GWQID"
    bool smsQueue = false;
};

RuleHost::Direction RuleHost::InboundQueue()
{
    return {QStringLiteral("Inbound"), QStringLiteral("SMS_GetArbiterSMSItems"), QStringLiteral("SMSQID"), true};
}

RuleHost::Direction RuleHost::OutboundQueue()
{
    return {QStringLiteral("Outbound"), QStringLiteral("SMS_GetArbiterGWItems"), QStringLiteral("GWQID"), false};
}

RuleHost::RuleHost(Log log)
    : log_(std::move(log)), tables_(std::make_shared<PassTables>()), wakes_(std::make_shared<PassWakes>())
{
    data_ = std::make_unique<DataHandler>(DataHandler::DataAccessFactory(makeDataAccess));
    QObject::connect(data_.get(), &DataHandler::EventLog, data_.get(),
                     [this](const QString&, int type, const QString& source, const QString& message) {
                         Write(type, source, message);
                     });
    book_ = std::make_shared<AddressBook>(*data_);
    book_->SetCaching(true);
}

RuleHost::~RuleHost()
{
    // The rules go before the address book and the data they use.
    loaded_.clear();
    book_.reset();
}

void RuleHost::Write(qint32 type, const QString& source, const QString& message) const
{
    if (held_) {
        held_->push_back({type, source, message});
        return;
    }
    // The sink applies the logging mode: the log file's own, or the one the
    // Router gives the service.
    if (log_)
        log_(type, source, message);
}

void RuleHost::PrepareAddressBook(bool needed, const std::optional<QString>& accountsCount)
{
    const int source = settings_.AccountSource;
    if (source == accounts::LocalDatabase) {
        if (bookSource_ != source) {
            book_ = std::make_shared<AddressBook>(*data_);
            book_->SetCaching(true);
            bookSource_ = source;
        }
        // Without the cache a change of the users shows at the next pass:
        // the book is read again when the tables show one, or at every pass
        // when their count cannot be read (a database not updated yet).
        if (!settings_.CacheUserAccounts && needed && accountsCount)
            book_->CheckForChanges(accountsCount);
        else if (!settings_.CacheUserAccounts && needed)
            book_->Invalidate();
        sourceDown_ = false;
        return;
    }
    // Every pass reads the source's settings and its accounts afresh: a
    // person removed from the directory is refused from the next pass on.
    std::unique_ptr<AccountSource> reader;
    try {
        reader = accounts::makeAccountSource(source, *data_);
    } catch (const ComError& failure) {
        reader = std::make_unique<UnavailableAccounts>(failure);
    }
    book_ = std::make_shared<AddressBook>(std::move(reader));
    book_->SetCaching(true);
    bookSource_ = source;
    // An idle pass does not ask the directory.
    if (!needed)
        return;
    QString problem;
    const bool read = book_->Prefetch(&problem);
    if (!read && !sourceDown_)
        Write(3, kSource, QStringLiteral("The address book cannot be read, so the items that need it stay in their "
                                         "queues until it answers: %1")
                              .arg(problem));
    else if (read && sourceDown_)
        Write(5, kSource, QStringLiteral("The address book answers again."));
    sourceDown_ = !read;
}

std::optional<QString> RuleHost::CheckChangeCounts()
{
    std::optional<QString> lookups;
    std::optional<QString> accounts;
    QString problem;
    try {
        const RecordSetPtr counts = data_->GetChangeCounts();
        if (!counts || !counts->IsOpen()) {
            problem = QStringLiteral("no rows");
        } else {
            lookups = DataHandler::ChangeCountOf(counts, QStringLiteral("Lookups"));
            accounts = DataHandler::ChangeCountOf(counts, QStringLiteral("Accounts"));
        }
    } catch (const ComError& failure) {
        problem = describe(failure);
    }
    // Without the count the tables are read afresh at every pass.
    if (!lookups || lookups != lookupsCount_)
        tables_->Clear();
    lookupsCount_ = lookups;
    if (!problem.isEmpty() && !countsDown_)
        Write(4, kSource, QStringLiteral("The counts of the changes to the tables cannot be read, so the users, "
                                         "networks, prefixes and costs are read again at every pass: %1")
                              .arg(problem));
    countsDown_ = !problem.isEmpty();
    return accounts;
}

QString RuleHost::RuleName(int number, const QString& className)
{
    QString& name = ruleNames_[{number, className}];
    if (name.isEmpty())
        name = QStringLiteral("SMS_Pallor_%1.%2").arg(number).arg(className);
    return name;
}

bool RuleHost::PrepareRules(const QList<int>& numbers, const QString& className, RuleList& rules)
{
    rules.clear();
    for (const int number : numbers) {
        const QString name = RuleName(number, className);
        std::shared_ptr<BusinessRule> rule = loaded_.value(name);
        if (!rule) {
            QString problem;
            rule = RuleLibrary::Create(name, &problem);
            if (!rule) {
                Write(3, kSource, QStringLiteral("The rule %1 cannot be created, so the %2 queue is not processed: %3")
                                      .arg(name, className.toLower(), problem));
                return false;
            }
            auto seen = std::make_shared<bool>(false);
            rule->SetDataAccessFactory([tables = tables_, wakes = wakes_, seen] {
                *seen = true;
                return std::make_unique<PassDataAccess>(makeDataAccess(), tables, wakes);
            });
            loaded_.insert(name, rule);
            seesRule_.insert(name, seen);
        }
        rule->SetContacto(book_);
        try {
            // Every pass: settings saved since the last one apply now.
            rule->Init();
        } catch (const ComError& failure) {
            Write(3, kSource,
                  QStringLiteral("The rule %1 could not be initialised, so the %2 queue is not processed: %3")
                      .arg(name, className.toLower(), describe(failure)));
            return false;
        }
        // A rule that writes through a data access of its own may give
        // anyone work.
        if (const std::shared_ptr<bool> seen = seesRule_.value(name); !seen || !*seen)
            wakes_->NoteUnseen();
        rules.append({name, rule});
    }
    return true;
}

bool RuleHost::LogExceptions(BusinessRule& rule, const QString& creationName)
{
    QString source;
    QList<qint16> types;
    QStringList sources;
    QList<qint32> numbers;
    QStringList descriptions;
    rule.QueryExceptions(source, types, sources, numbers, descriptions);
    if (source.isEmpty())
        source = creationName;
    bool dataFailure = false;
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        QString text = QStringLiteral("%1: %2").arg(numbers[i]).arg(descriptions.value(i));
        if (!sources.value(i).isEmpty())
            text += QStringLiteral(" (") + sources.value(i) + QStringLiteral(")");
        Write(types.value(i), source, text);
        if (numbers[i] == 30)
            dataFailure = true;
    }
    return dataFailure;
}

bool RuleHost::RunRules(const Direction& direction, const RuleList& rules, RuleMessage& item, bool& removed,
                        bool& stop)
{
    removed = false;
    stop = false;
    bool failed = false;
    for (const auto& [name, rule] : rules) {
        bool Remove = false;
        bool Exceptions = false;
        bool HaltProc = false;
        bool bAbort = false;
        qint32 ErrorNum = 0;
        rule->ProccessData(item, Remove, Exceptions, HaltProc, ErrorNum, bAbort);
        if (Exceptions && LogExceptions(*rule, name))
            failed = true;
        if (ErrorNum != 0) {
            Write(4, kSource, QStringLiteral("The rule %1 ended with error %2 on item %3, which stays in the queue.")
                                  .arg(name)
                                  .arg(ErrorNum)
                                  .arg(item.TextOrEmpty(direction.keyField)));
            failed = true;
            break;
        }
        if (bAbort) {
            Write(3, kSource, QStringLiteral("The rule %1 stopped the processing of the %2 queue.")
                                  .arg(name, direction.className.toLower()));
            stop = true;
            break;
        }
        if (Remove) {
            removed = true;
            break;
        }
        if (HaltProc)
            break;
    }
    return removed || !(failed || stop);
}

RuleHost::QueueEnd RuleHost::RunItem(const Direction& direction, const RuleList& rules, RuleMessage& item,
                                     bool& removed)
{
    removed = false;
    const QString key = item.TextOrEmpty(direction.keyField);
    std::optional<DataSavepoint> scope;
    try {
        if (!loneItem_)
            scope.emplace();
    } catch (const ComError& failure) {
        Write(3, kSource, QStringLiteral("The %1 queue is not processed further in this pass: %2")
                              .arg(direction.className.toLower(), describe(failure)));
        return QueueEnd::BatchLost;
    }

    bool stop = false;
    // An item that stays after a failure is handled afresh next time: what
    // the rules wrote for it is undone when its scope ends unreleased, or
    // with the batch for a lone item.
    if (!RunRules(direction, rules, item, removed, stop)) {
        loneItemStays_ = loneItem_;
        return stop ? QueueEnd::Stopped : QueueEnd::Done;
    }

    bool stored = true;
    if (removed)
        stored = direction.smsQueue ? data_->RemoveArbiterSMSItem(key) : data_->RemoveArbiterGWItem(key);
    else if (direction.smsQueue && item.IsWritten(QStringLiteral("Status"))) {
        wakes_->Note(QStringLiteral("SMS_SetSMSItemStatus"));
        wakes_->Note(QStringLiteral("SMS_UpdateSMSToAddress"));
        stored = data_->SetSMSItemStatus(key, item.TextOrEmpty(QStringLiteral("Status"))) &&
                 data_->UpdateSMSToAddress(key, item.TextOrEmpty(QStringLiteral("ToAddress")));
    }
    if (!stored) {
        removed = false;
        loneItemStays_ = loneItem_;
        return QueueEnd::Done;
    }
    try {
        if (scope)
            scope->Release();
    } catch (const ComError& failure) {
        Write(3, kSource, QStringLiteral("The results of item %1 were not kept: %2").arg(key, describe(failure)));
        removed = false;
        return QueueEnd::BatchLost;
    }
    return stop ? QueueEnd::Stopped : QueueEnd::Done;
}

bool RuleHost::Waiting(const RecordSetPtr& items)
{
    return items && items->RecordCount() > 0;
}

RecordSetPtr RuleHost::ReadQueue(const Direction& direction)
{
    RecordSetPtr items;
    try {
        SqlDataAccess access;
        SPParameters params{{QStringLiteral("MaxItems"), ado::Integer, 4, QString::number(kItemsPerPass)}};
        qint32 commandType = ado::CmdStoredProc;
        items = access.ExecuteSPRecordset(direction.procedure, QString(), commandType, params);
    } catch (const ComError& failure) {
        Write(3, kSource, QStringLiteral("The %1 queue could not be read: %2")
                              .arg(direction.className.toLower(), describe(failure)));
        return nullptr;
    }
    return items && items->IsOpen() ? items : nullptr;
}

RuleHost::QueueEnd RuleHost::RunQueue(const Direction& direction, const RuleList& rules, const RecordSetPtr& items,
                                      int& seen, int& removed, bool& more)
{
    if (!items)
        return QueueEnd::Done;
    more = more || items->RecordCount() >= kItemsPerPass;
    for (items->MoveFirst(); !items->Eof(); items->MoveNext()) {
        RuleMessage item;
        item.Reserve(items->FieldCount());
        for (qint32 i = 0; i < items->FieldCount(); ++i)
            item.Add(items->FieldName(i), fieldValue(items->Field(i)));
        if (mayCommit_ && !mayCommit_())
            return QueueEnd::LockLost;
        ++seen;
        bool itemRemoved = false;
        const QueueEnd end = RunItem(direction, rules, item, itemRemoved);
        if (itemRemoved)
            ++removed;
        if (end != QueueEnd::Done)
            return end;
    }
    return QueueEnd::Done;
}

RuleHost::PassResult RuleHost::RunPass()
{
    // The pass sees the settings (the database's among them) as they were at
    // its start, and looks at their file once rather than at every read;
    // the changes of their folder and the database's are read once too.
    const settings::HeldStamps settingsAtStart;
    const home::FolderChangeScope foldersAtStart;
    settings_ = ArbiterSettings::Read();
    PassResult result;

    const Direction inbound = InboundQueue();
    const Direction outbound = OutboundQueue();
    // Only the rules host takes these items, so they can be read before the
    // pass's transaction: the address book is then read only for a pass
    // that has work, and never while the transaction is open.
    const RecordSetPtr inboundItems = ReadQueue(inbound);
    const RecordSetPtr outboundItems = ReadQueue(outbound);
    const bool work = Waiting(inboundItems) || Waiting(outboundItems);
    // Read before the rules read any of the tables they count.
    const std::optional<QString> accountsCount = work ? CheckChangeCounts() : std::nullopt;
    PrepareAddressBook(work, accountsCount);
    // A pass that finds nothing (a wake-up for items an earlier pass took)
    // neither waits for the write lock nor readies the rules.
    if (!work)
        return result;
    // The writes first go ahead of their answers, in a few exchanges for the
    // whole pass. Should one fail, nothing of that run is kept or logged,
    // and the pass runs again with every write answered before the rules go
    // on, so that each item meets its own failure as it always has.
    const std::optional<PassResult> ahead = RunItems(DataBatch::Writes::Ahead, inboundItems, outboundItems);
    if (ahead)
        return *ahead;
    tables_->Clear();
    return RunItems(DataBatch::Writes::Immediate, inboundItems, outboundItems).value_or(PassResult{});
}

std::optional<RuleHost::PassResult> RuleHost::RunItems(DataBatch::Writes writes, const RecordSetPtr& inboundItems,
                                                        const RecordSetPtr& outboundItems)
{
    const Direction inbound = InboundQueue();
    const Direction outbound = OutboundQueue();
    PassResult result;
    // One commit for the whole pass; each item is a scope in it.
    std::optional<DataBatch> batch;
    try {
        // A pass lost to a power cut leaves its items queued, to be passed
        // again: the flush waits for the next commit that makes one.
        batch.emplace(QString(), SqlDataAccessOptions{}, writes, DataBatch::Flush::Later);
    } catch (const ComError& failure) {
        Write(3, kSource, QStringLiteral("The queues are not processed now: no transaction could be begun (%1).")
                              .arg(describe(failure)));
        return result;
    }
    HeldLog held(*this, writes == DataBatch::Writes::Ahead);
    wakes_->Clear();
    // A savepoint and its release cost as much as the rest of a lone item's
    // writes: the lone item of a pass has the batch as its scope.
    const auto count = [](const RecordSetPtr& items) { return items ? items->RecordCount() : 0; };
    loneItem_ = count(inboundItems) + count(outboundItems) == 1;
    loneItemStays_ = false;
    RuleList rules;
    QueueEnd end = QueueEnd::Done;
    // A queue without items leaves its rules as they are: readying them (their
    // settings read afresh) costs as much as the rules' work on one item.
    if (Waiting(inboundItems) && PrepareRules(settings_.InboundRules, inbound.className, rules)) {
        end = RunQueue(inbound, rules, inboundItems, result.inboundSeen, result.inboundRemoved, result.moreWaiting);
        result.inboundStopped = end == QueueEnd::Stopped;
    }
    if (end != QueueEnd::BatchLost && end != QueueEnd::LockLost && Waiting(outboundItems) &&
        PrepareRules(settings_.OutboundRules, outbound.className, rules)) {
        end = RunQueue(outbound, rules, outboundItems, result.outboundSeen, result.outboundRemoved,
                       result.moreWaiting);
        result.outboundStopped = end == QueueEnd::Stopped;
    }
    if (loneItemStays_) {
        batch.reset(); // what the rules wrote for it is undone
        // Writes sent ahead may have failed unseen: the item meets its own
        // failure in a run that has each write answered.
        if (writes == DataBatch::Writes::Ahead) {
            held.Drop();
            return std::nullopt;
        }
        result.inboundRemoved = 0;
        result.outboundRemoved = 0;
        return result;
    }
    if (end == QueueEnd::LockLost || (mayCommit_ && !mayCommit_())) {
        batch.reset(); // nothing of it is kept
        held.Drop();
        Write(3, kSource, QStringLiteral("The rules host stopped its pass and kept nothing of it: it can no longer "
                                         "show that it holds its lock in the database. The pass's items stay in "
                                         "their queues."));
        return PassResult{};
    }
    try {
        batch->Commit();
    } catch (const ComError& failure) {
        if (batch->WritesAheadFailed()) {
            held.Drop();
            return std::nullopt;
        }
        Write(3, kSource, QStringLiteral("The results of this pass were not kept, its items stay in their queues: "
                                         "the commit failed (%1).")
                              .arg(describe(failure)));
        result.inboundRemoved = 0;
        result.outboundRemoved = 0;
        return result;
    }
    result.wakeTransport = wakes_->WakesTransport();
    result.wakeMailGateway = wakes_->WakesMailGateway();
    return result;
}

RuleHost::HeldLog::HeldLog(const RuleHost& host, bool hold) : host_(host)
{
    if (hold)
        host_.held_.emplace();
}

RuleHost::HeldLog::~HeldLog()
{
    if (!host_.held_)
        return;
    const std::vector<LogLine> lines = std::move(*host_.held_);
    host_.held_.reset();
    for (const LogLine& line : lines)
        host_.Write(line.type, line.source, line.message);
}

void RuleHost::HeldLog::Drop()
{
    host_.held_.reset();
}

} // namespace tessel
