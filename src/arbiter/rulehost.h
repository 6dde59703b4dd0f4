#pragma once

#include "arbiter/arbitersettings.h"
#include "pallor/contract/businessrule.h"
#include "platform/data/sqldataaccess.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessel {

class AddressBook;
class DataHandler;
class PassTables;
class PassWakes;

// One pass of the rules host over the two queues: new inbound SMS items
// (direction "I", status 0) through the enabled Inbound rules, users' e-mail
// (gateway items of direction "I") through the Outbound rules; rules 1..9
// that are switched on, in order, then rule 0.
//
// A pass writes in one transaction, each item in a scope of its own (a lone
// item has the transaction): the rules' writes and the item's removal are
// kept together. An item that stays
// in its queue after a run-time error, a database failure or an abort has
// its writes undone alone, so that the next pass handles it afresh and
// nothing it caused goes out twice; the others are committed. On PostgreSQL
// the writes first go ahead of their answers; a pass in which one fails is
// run again with each answered, where those items meet their failures.
class RuleHost {
public:
    // (message type, source, message): every log line of the host.
    using Log = std::function<void(qint32 type, const QString& source, const QString& message)>;

    struct PassResult {
        int inboundSeen = 0;
        int inboundRemoved = 0;
        int outboundSeen = 0;
        int outboundRemoved = 0;
        bool inboundStopped = false;  // a rule aborted the inbound queue
        bool outboundStopped = false; // or the outbound queue
        bool moreWaiting = false;     // a queue held more items than one pass takes
        // What the pass kept gives these programs work: they are to be woken.
        bool wakeTransport = false;
        bool wakeMailGateway = false;
    };

    static const QString kSource;
    // Per queue: a pass holds the database's write lock until its commit,
    // which other programs wait for.
    static constexpr int kItemsPerPass = 200;

    explicit RuleHost(Log log);
    ~RuleHost();

    // Reads the settings, readies the rules (created once, initialised at
    // every pass so that saved settings apply) and runs both queues once.
    PassResult RunPass();

    const ArbiterSettings& Settings() const { return settings_; }

    // Asked before each item and before the pass's commit: false (the host
    // can no longer show that it holds its lock in the database) stops the
    // pass, which then commits nothing and leaves its items queued.
    void SetMayCommit(std::function<bool()> mayCommit) { mayCommit_ = std::move(mayCommit); }

private:
    struct Direction;
    using RuleList = QList<std::pair<QString, std::shared_ptr<BusinessRule>>>;

    // The address book of this pass from Accounts\AcctSource: the local
    // tables (cached across passes when the settings say so), or a directory
    // or ODBC source read once, now, before the pass's transaction begins,
    // when the pass has items (NEEDED).
    // ACCOUNTSCOUNT: the count of the accounts' changes read for this pass.
    void PrepareAddressBook(bool needed, const std::optional<QString>& accountsCount);
    bool PrepareRules(const QList<int>& numbers, const QString& className, RuleList& rules);
    // "SMS_Pallor_<number>.<class>", made once.
    QString RuleName(int number, const QString& className);
    // Reads the counts of the tables' changes: clears the lookup tables kept
    // from earlier passes when theirs has moved or cannot be read, and gives
    // the accounts' count.
    std::optional<QString> CheckChangeCounts();
    // How a queue's run ended.
    enum class QueueEnd { Done, Stopped, BatchLost, LockLost };
    // Whether a queue read found items.
    static bool Waiting(const RecordSetPtr& items);
    // The items of a queue waiting for the rules; none, logged, when the
    // queue cannot be read.
    RecordSetPtr ReadQueue(const Direction& direction);
    QueueEnd RunQueue(const Direction& direction, const RuleList& rules, const RecordSetPtr& items, int& seen,
                      int& removed, bool& more);
    // Runs the rules over one item inside its savepoint of the pass's
    // batch. The lone item of a pass has none: when it is to stay, the
    // whole batch is to be undone (loneItemStays_).
    QueueEnd RunItem(const Direction& direction, const RuleList& rules, RuleMessage& item, bool& removed);
    // Whether the rules' verdict on an item is to be kept: false when the
    // item stays after a failure or the queue is to stop (`stop`).
    bool RunRules(const Direction& direction, const RuleList& rules, RuleMessage& item, bool& removed, bool& stop);
    // Logs the exceptions that a rule reported; true when one was a database
    // failure.
    bool LogExceptions(BusinessRule& rule, const QString& creationName);
    void Write(qint32 type, const QString& source, const QString& message) const;
    static Direction InboundQueue();
    static Direction OutboundQueue();
    // Both queues' items through the rules in one batch of the given writes;
    // none when writes sent ahead failed, so that nothing of the run was
    // kept and it is to be run again with Immediate writes.
    std::optional<PassResult> RunItems(DataBatch::Writes writes, const RecordSetPtr& inboundItems,
                                       const RecordSetPtr& outboundItems);

    struct LogLine {
        qint32 type;
        QString source;
        QString message;
    };
    // While it lasts, with `hold`, the host's log lines wait: written when
    // it ends, or dropped with the run they came from.
    class HeldLog {
    public:
        HeldLog(const RuleHost& host, bool hold);
        ~HeldLog();
        HeldLog(const HeldLog&) = delete;
        HeldLog& operator=(const HeldLog&) = delete;
        void Drop();

    private:
        const RuleHost& host_;
    };

    Log log_;
    ArbiterSettings settings_;
    std::unique_ptr<DataHandler> data_;
    std::shared_ptr<AddressBook> book_;
    int bookSource_ = 0;
    bool sourceDown_ = false; // the outside source failed at the last pass
    QHash<QString, std::shared_ptr<BusinessRule>> loaded_;
    QHash<std::pair<int, QString>, QString> ruleNames_;
    // The lookup tables the rules read, and the count of the tables'
    // changes read before them.
    std::shared_ptr<PassTables> tables_;
    std::optional<QString> lookupsCount_;
    // The programs the writes of the run give work.
    std::shared_ptr<PassWakes> wakes_;
    // Per rule: whether it took the host's data access, through which its
    // writes are seen.
    QHash<QString, std::shared_ptr<bool>> seesRule_;
    bool countsDown_ = false; // the counts could not be read at the last look
    // The log lines of a run whose writes went ahead, until it is kept.
    mutable std::optional<std::vector<LogLine>> held_;
    // Whether the run holds one item only, and whether that item stays.
    bool loneItem_ = false;
    bool loneItemStays_ = false;
    std::function<bool()> mayCommit_;
};

} // namespace tessel
