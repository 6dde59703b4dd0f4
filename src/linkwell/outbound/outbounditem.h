#pragma once

#include "common/data/datahandler.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessel::linkwell {

// The fields of one outbound SMS item that the send paths read; ToAddress is
// rewritten to the recipients still to be served.
struct OutboundItem {
    QString SMSQID;
    QString MessageID;
    QString Source;
    QString Content;
    QString ToAddress;
    QString FromName;
    QString Subject;
    QString Body;
    // The status the item had before the pass claimed it, and its failed
    // attempts so far.
    QString claimedFrom;
    int retries = 0;
    // The reply number taken with the claim (modem items); none when it is
    // still to be taken.
    std::optional<QString> replyNumber;
    // The XML carrier recipients' reply counters taken with the claim, in
    // the order of the recipients (a number listed twice has two).
    std::vector<std::pair<QString, QString>> xmlReplyNumbers;

    static OutboundItem FromRow(const RecordSet& row);
};

// A database write of an outcome: `run` does it. One that is a single
// procedure call also has `plan`, which gives the call (none: nothing to
// write), so that it can leave together with the other outcomes' calls.
struct OutcomeWrite {
    using Plan = std::function<std::optional<DataHandler::PlannedWrite>(DataHandler&)>;

    template <typename Write>
        requires std::is_invocable_r_v<bool, Write&, DataHandler&>
    OutcomeWrite(Write write) : run(std::move(write))
    {
    }

    static OutcomeWrite Planned(Plan plan)
    {
        OutcomeWrite write([plan](DataHandler& data) {
            std::optional<DataHandler::PlannedWrite> call = plan(data);
            if (!call)
                return true;
            std::vector<DataHandler::PlannedWrite> calls{std::move(*call)};
            return bool(data.RunWrites(calls).front());
        });
        write.plan = std::move(plan);
        return write;
    }

    std::function<bool(DataHandler&)> run;
    Plan plan;
};

// One transaction-log write of an outcome. A write that marks a sent
// message's entry names the message and recipient, so that its failure is
// reported once by them, and again when it is given up.
struct LogWrite : OutcomeWrite {
    template <typename Write>
        requires std::is_invocable_r_v<bool, Write&, DataHandler&>
    LogWrite(Write write, QString sentMessageID = QString(), QString sentTo = QString())
        : LogWrite(OutcomeWrite(std::move(write)), std::move(sentMessageID), std::move(sentTo))
    {
    }
    LogWrite(OutcomeWrite write, QString sentMessageID = QString(), QString sentTo = QString())
        : OutcomeWrite(std::move(write))
        , messageID(std::move(sentMessageID))
        , recipient(std::move(sentTo))
    {
    }

    QString messageID;
    QString recipient;
    bool failedBefore = false;
};

// The database writes that record what happened to one item. Queue writes
// must succeed, or the item would be sent again: they are kept, and the item
// is held back from the scans, until they do. A failed log write is tried
// again with them, and on its own a few times more.
struct ItemOutcome {
    QString SMSQID;
    int logAttemptsLeft = 3;
    // A connector has the item (status Queued until its send status comes);
    // otherwise the pass releases its claim once the outcome is written.
    bool handedOver = false;
    // The writes remove the item or set its status: no claim to give back.
    bool statusSettled = false;
    std::vector<LogWrite> logWrites;
    std::vector<OutcomeWrite> queueWrites;

    bool empty() const { return logWrites.empty() && queueWrites.empty(); }
    // Every write is a planned call.
    bool planned() const
    {
        const auto hasPlan = [](const OutcomeWrite& write) { return bool(write.plan); };
        return std::all_of(logWrites.begin(), logWrites.end(), hasPlan)
            && std::all_of(queueWrites.begin(), queueWrites.end(), hasPlan);
    }
};

// An item of a carrier batch on its way: routed, perhaps sent by e-mail,
// its XML carrier recipients waiting for the batch's answers.
struct CarrierWork {
    OutboundItem item;
    ItemOutcome outcome;
    QStringList invalid;
    // Send failures of this item so far, for the scan's failure count.
    qint16 failures = 0;
    bool sendFailed = false;
    // Set to retry before any send; nothing more is done with it.
    bool settled = false;
    bool xmlPending = false;
    // Nothing was sent for it: its claim is given back as it stands.
    bool untried = false;
    // Its outcome is kept for the commit.
    bool finished = false;
    QStringList xmlNumbers;
    QStringList xmlOthers;
};

} // namespace tessel::linkwell
