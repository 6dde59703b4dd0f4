/*
 * Keeps users and mail items in memory for tests and applies the hold, mark and delete rules of a
 * mail drop to them, with a second class that passes calls on to such a store. An item goes from
 * status 0 to 4 when a session locks its address, may then be marked, and ends up either erased or
 * given back with its session id cleared. That session id ties the calls together, so the lock has
 * to come first: without it a session's listing is empty. Tests work on the same public containers
 * as the calls and can check the state between them.
 */
#pragma once

#include "drawbox/pop3/maildropstore.h"
#include "drawbox/pop3/pop3dialogue.h"
#include "platform/com/comerror.h"

#include <QMap>
#include <QStringList>

namespace tessel::test {

// An in-memory mail drop with the store semantics the session relies on:
// LockP3MailDrop gives the session the free items of the address (status 4);
// marked items (5, 6) come back from GetP3MailDrop but not from
// GetP3MailItem or GetP3ItemStats; RemoveP3Items deletes the marked items of
// the session; SetP3ItemsStatus with ClearItems -1 ends the hold. Every call
// is recorded, and each can be made to fail.
class FakeMailDropStore : public MailDropStore {
public:
    // Status and session together describe the hold: a new item has status 0 and no session, so
    // the next lock of its address takes it.
    struct Item {
        QString dtReceived, subject, content, messageId, fromName, fromAddress, toAddress, body;
        int status = 0;
        QString session;
        QVariant created;
    };
    struct User {
        QString logon, userId, password, email;
        int disabled = 0;
    };

    // QMap runs through its keys in ascending order, so a listing gives items in the order in
    // which Add numbered them.
    QMap<int, Item> items;
    QList<User> users;
    // The entries leave out the session id, so a test can compare them with fixed text.
    QStringList calls;
    // Names are compared whole, so an entry is the bare call name without arguments; it stays in
    // force until a test takes it out.
    QStringList failing; // names of calls that fail (writers false, readers throw)

    int Add(const Item& item)
    {
        // Ids count up from 1 and are not used again after a removal, so an id that a test kept
        // cannot come to mean another item.
        const int id = nextId_++;
        items.insert(id, item);
        return id;
    }

    RecordSetPtr GetP3UserDetails(const QString& LogonName) override
    {
        record(QStringLiteral("GetP3UserDetails %1").arg(LogonName));
        throwIfFailing(QStringLiteral("GetP3UserDetails"));
        // An unknown logon gives a record set without rows, not an error.
        QList<QVariantList> rows;
        for (const User& user : users) {
            if (user.logon.compare(LogonName, Qt::CaseInsensitive) == 0)
                rows.append({user.userId, user.password, user.email, user.disabled});
        }
        return std::make_shared<RecordSet>(
            QStringList{QStringLiteral("UserID"), QStringLiteral("UserPassword"), QStringLiteral("Email"),
                        QStringLiteral("AcctDisabled")},
            rows);
    }

    bool LockP3MailDrop(const QString& EmailAddress, const QString& SessionID) override
    {
        // Recording comes before the check for failure, so a failed attempt shows up in the calls
        // too.
        record(QStringLiteral("LockP3MailDrop %1").arg(EmailAddress));
        if (failing.contains(QStringLiteral("LockP3MailDrop")))
            return false;
        // An item that another session holds is skipped without complaint: true does not mean that
        // anything was locked.
        for (Item& item : items) {
            if (item.toAddress.compare(EmailAddress, Qt::CaseInsensitive) == 0 && item.status == 0) {
                item.status = 4;
                item.session = SessionID;
            }
        }
        return true;
    }

    RecordSetPtr GetP3MailDrop(const QString& EmailAddress, const QString& SessionID) override
    {
        record(QStringLiteral("GetP3MailDrop %1").arg(EmailAddress));
        throwIfFailing(QStringLiteral("GetP3MailDrop"));
        QList<QVariantList> rows;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it->session == SessionID && it->toAddress.compare(EmailAddress, Qt::CaseInsensitive) == 0)
                rows.append(QVariantList{it.key()});
        }
        return std::make_shared<RecordSet>(QStringList{QStringLiteral("GWQID")}, rows);
    }

    RecordSetPtr GetP3MailItem(const QString& ItemID) override
    {
        record(QStringLiteral("GetP3MailItem %1").arg(ItemID));
        throwIfFailing(QStringLiteral("GetP3MailItem"));
        return itemRow(ItemID, true);
    }

    RecordSetPtr GetP3ItemStats(const QString& ItemID) override
    {
        record(QStringLiteral("GetP3ItemStats %1").arg(ItemID));
        throwIfFailing(QStringLiteral("GetP3ItemStats"));
        return itemRow(ItemID, false);
    }

    bool UpdateP3ItemStatus(const QString& ItemID, const QString& Status) override
    {
        record(QStringLiteral("UpdateP3ItemStatus %1 %2").arg(ItemID, Status));
        if (failing.contains(QStringLiteral("UpdateP3ItemStatus")))
            return false;
        // Text that is no number becomes 0, which Add never hands out. A missing or unheld item is
        // left as it is, and the result is still true.
        auto it = items.find(ItemID.toInt());
        if (it != items.end() && !it->session.isEmpty())
            it->status = Status.toInt();
        return true;
    }

    bool SetP3ItemsStatus(const QString& SessionID, const QString& Status, const QString& ClearItems) override
    {
        record(QStringLiteral("SetP3ItemsStatus %1 %2").arg(Status, ClearItems));
        if (failing.contains(QStringLiteral("SetP3ItemsStatus")))
            return false;
        for (Item& item : items) {
            if (item.session != SessionID)
                continue;
            // Marked items are reset as well: with status 0 and ClearItems -1 an item at 5 goes
            // back to 0 without a session, free for the next lock.
            item.status = Status.toInt();
            if (ClearItems.toInt() != 0)
                item.session.clear();
        }
        return true;
    }

    bool RemoveP3Items(const QString& SessionID) override
    {
        record(QStringLiteral("RemoveP3Items"));
        if (failing.contains(QStringLiteral("RemoveP3Items")))
            return false;
        // The iterator moves on by itself only when nothing was erased, since erase invalidates it
        // and returns the next one. Items at 4 stay, still held.
        for (auto it = items.begin(); it != items.end();) {
            if (it->session == SessionID && (it->status == 5 || it->status == 6))
                it = items.erase(it);
            else
                ++it;
        }
        return true;
    }

    // Answers whatever the status or hold of the item; an unknown id gives an invalid QVariant.
    QVariant ItemCreated(const QString& ItemID) override
    {
        record(QStringLiteral("ItemCreated %1").arg(ItemID));
        auto it = items.find(ItemID.toInt());
        return it == items.end() ? QVariant() : it->created;
    }

    // The calls made since the last look, and forget them.
    QStringList TakeCalls()
    {
        QStringList taken = calls;
        calls.clear();
        return taken;
    }

private:
    void record(const QString& call) { calls << call; }

    // Readers throw because an empty record set already means that nothing was found.
    void throwIfFailing(const QString& name) const
    {
        if (failing.contains(name))
            throw ComError(error::GenericFailure, QStringLiteral("Fake Store"), name + QStringLiteral(" failed"));
    }

    // Both item readers come here, and the values must keep the order of the columns; just the
    // last one differs, the body itself or its length.
    RecordSetPtr itemRow(const QString& ItemID, bool withBody) const
    {
        QStringList columns{QStringLiteral("GWQID"),     QStringLiteral("DTReceived"), QStringLiteral("Subject"),
                            QStringLiteral("Content"),   QStringLiteral("MessageID"),  QStringLiteral("FromName"),
                            QStringLiteral("FromAddress"), QStringLiteral("ToAddress")};
        columns << (withBody ? QStringLiteral("Body") : QStringLiteral("BodyLength"));
        QList<QVariantList> rows;
        auto it = items.constFind(ItemID.toInt());
        if (it != items.cend() && it->status == 4 && !it->session.isEmpty()) {
            rows.append({it.key(), it->dtReceived, it->subject, it->content, it->messageId, it->fromName,
                         it->fromAddress, it->toAddress,
                         withBody ? QVariant(it->body) : QVariant(qint64(it->body.size()))});
        }
        return std::make_shared<RecordSet>(columns, rows);
    }

    int nextId_ = 1;
};

} // namespace tessel::test

namespace tessel::test {

// A store for one session that hands every call to a shared fake, so that a
// server's sessions all see one mail drop.
class ForwardingStore : public MailDropStore {
public:
    explicit ForwardingStore(MailDropStore& target)
        : target_(target)
    {
    }

    // The factory and the stores it makes hold a reference, so the target must outlive them all.
    static MailDropStoreFactory FactoryFor(MailDropStore& target)
    {
        return [&target] { return std::make_unique<ForwardingStore>(target); };
    }

    RecordSetPtr GetP3UserDetails(const QString& a) override { return target_.GetP3UserDetails(a); }
    bool LockP3MailDrop(const QString& a, const QString& b) override { return target_.LockP3MailDrop(a, b); }
    RecordSetPtr GetP3MailDrop(const QString& a, const QString& b) override { return target_.GetP3MailDrop(a, b); }
    RecordSetPtr GetP3MailItem(const QString& a) override { return target_.GetP3MailItem(a); }
    RecordSetPtr GetP3ItemStats(const QString& a) override { return target_.GetP3ItemStats(a); }
    bool UpdateP3ItemStatus(const QString& a, const QString& b) override { return target_.UpdateP3ItemStatus(a, b); }
    bool SetP3ItemsStatus(const QString& a, const QString& b, const QString& c) override
    {
        return target_.SetP3ItemsStatus(a, b, c);
    }
    bool RemoveP3Items(const QString& a) override { return target_.RemoveP3Items(a); }
    QVariant ItemCreated(const QString& a) override { return target_.ItemCreated(a); }

private:
    // Not owned: the end of a session's store leaves the shared one, with its items and recorded
    // calls, as it was.
    MailDropStore& target_;
};

} // namespace tessel::test
