#pragma once

#include <QHash>
#include <QString>

namespace tessel {

// Which programs the writes of a pass give work: the transport service the
// SMS queue's items, the mail gateway the gateway queue's. A pass wakes only
// those. A write that cannot be told apart wakes both, since a missed
// wake-up holds the work back until the program's next poll.
class PassWakes {
public:
    enum Work : unsigned { None = 0, Transport = 1, MailGateway = 2, Both = Transport | MailGateway };

    // The work that a call of the procedure may give, from the tables its
    // statements change: Both for a procedure that runs a text it is given
    // or is unknown.
    static Work WorkOf(const QString& procedureName);

    void Clear() { work_ = None; }
    void Note(const QString& procedureName) { work_ |= CachedWorkOf(procedureName); }
    // Writes the pass cannot see (a rule with a data access of its own).
    void NoteUnseen() { work_ |= Both; }

    bool WakesTransport() const { return work_ & Transport; }
    bool WakesMailGateway() const { return work_ & MailGateway; }

private:
    Work CachedWorkOf(const QString& procedureName);

    unsigned work_ = None;
    QHash<QString, Work> known_;
};

} // namespace tessel
