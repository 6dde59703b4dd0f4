#pragma once

#include "common/addressbook/accountsource.h"
#include "common/addressbook/contacto.h"

#include "platform/com/comerror.h"
#include "platform/settings/filestamp.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tessel {

class DataHandler;

// The address book over an account source (the local tables by default):
// SMS users, e-mail users and the aliases of broadcast groups, read together
// into a snapshot.
//
// Matching:
// - mobile numbers are compared after the accounts' mobile-number filter
//   (Accounts\FilterMobileNumbers and MobileNumberFilter) and without one
//   leading "+"; a text that is not a number (digits after an optional "+")
//   matches nobody;
// - an address key matches an SMS user's e-mail address (case ignored), or
//   by its part before "@" the user's alias, a broadcast group's alias
//   (every member's number, joined by ";") or the user's mobile number;
// - an e-mail user matches by one of the addresses in Email (LF-separated,
//   case ignored) or by alias at the installation's mail domain.
//
// Disabled accounts are not in the book. The snapshot is read on first use
// and again after Invalidate(), or after CheckForChanges() when the source
// shows a change; without caching every operation reads it anew. Reading
// failures throw ComError (never an empty book).
class AddressBook : public Contacto {
public:
    // The DataHandler is the caller's and must outlive the book.
    explicit AddressBook(DataHandler& data);
    explicit AddressBook(std::unique_ptr<AccountSource> source);

    // With caching on, one snapshot serves every operation until
    // Invalidate(); off, every operation reads the directory anew.
    void SetCaching(bool on) { caching_ = on; }
    void Invalidate()
    {
        snapshot_.reset();
        failure_.reset();
        pinned_ = false;
        recheck_ = false;
        checking_ = false;
        givenStamp_.reset();
    }
    // The snapshot serves on only while nothing it holds has changed: the
    // next operation asks the source for its change stamp (or takes
    // SOURCESTAMP, the caller's reading of it, when given) and reads the
    // number filter and the mail domain again, and reads the accounts anew
    // when any of them differs or the source cannot tell.
    void CheckForChanges(std::optional<QString> sourceStamp = std::nullopt)
    {
        recheck_ = true;
        checking_ = true;
        givenStamp_ = std::move(sourceStamp);
    }
    // Reads the snapshot now and keeps it, or the failure, for every
    // operation (LoadSMSUsers included) until Invalidate(): a directory is
    // read once per pass. False when the source did not answer.
    bool Prefetch(QString* problem = nullptr);

    qint32 SMSUserCount() override;
    qint32 LoadSMSUsers() override;
    bool LookupSMSUser(QString& EmailAddress, QString& MobileNumber, QString& UserName,
                       QString& Department) override;
    bool LookupEmailUser(const QString& EmailAddress, QString& UserName, QString& Department) override;
    qint32 UserCount() override;
    RecordSetPtr UserList() override;
    qint32 GetSMSUserCount() override;
    RecordSetPtr GetSMSUsers() override;
    qint32 GetGatewayUserCount() override;
    RecordSetPtr GetGatewayUsers() override;

    // A number as the book compares it: the filter applied, one leading "+"
    // removed; empty when the rest is not all digits.
    static QString NormaliseNumber(const QString& number, const QString& filterMask);

private:
    struct Entry {
        QString name;
        QString emails; // as stored: several addresses separated by LF
        QStringList addresses; // lower case, brackets removed
        QString mobile;
        QString number; // NormaliseNumber of mobile
        QString alias;  // lower case
        QString department;
    };
    struct Group {
        QString name;
        QStringList numbers;
    };
    // The settings a snapshot was read with.
    struct BookSettings {
        QString filterMask; // characters removed from numbers, a blank among them
        QString domain;     // lower case
        bool operator==(const BookSettings&) const = default;
    };
    struct Snapshot {
        QList<Entry> smsUsers;
        QList<Entry> emailUsers;
        QHash<QString, Group> broadcastGroups; // by lower-case alias
        BookSettings settings;
        // The settings file that `settings` were read from, as it was then
        // (nothing when it had not settled).
        QString settingsPath;
        std::optional<settings::FileStamp> settingsStamp;
        std::optional<QString> stamp; // the source's, taken before the reading
    };

    const Snapshot& Current();
    // The settings as they are now; those of SNAPSHOT while their file is
    // unchanged since it was read.
    static Snapshot SettingsNow(const Snapshot* snapshot);
    static BookSettings ReadSettings();
    Snapshot Read(Snapshot book, std::optional<QString> stamp);
    // After CheckForChanges: keeps the snapshot or reads it anew.
    void Recheck();
    // The stamp given with CheckForChanges, or the source's now.
    std::optional<QString> SourceStamp();
    Entry MakeEntry(const AccountRow& row, const QString& filterMask) const;
    const Entry* FindSMSUserByNumber(const Snapshot& book, const QString& number) const;

    std::unique_ptr<AccountSource> source_;
    bool caching_ = false;
    std::optional<Snapshot> snapshot_;
    std::optional<ComError> failure_;
    bool pinned_ = false;
    bool recheck_ = false;
    bool checking_ = false; // since CheckForChanges: a reading takes the source's stamp
    std::optional<QString> givenStamp_;
};

} // namespace tessel
