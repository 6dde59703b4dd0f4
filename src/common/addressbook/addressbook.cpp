/*
 * Answers lookups and lists of SMS and email users from a snapshot of the account source, with
 * numbers, aliases and addresses already normalised for comparing. Public reads go through
 * Current(), which reuses the snapshot, rechecks it or reads the source again. Recheck() compares
 * the source's stamp and the settings to decide whether the accounts must be reread. Prefetch()
 * pins the book, so that one reading, or its failure, serves the calls that follow.
 */
#include "common/addressbook/addressbook.h"

#include "common/addressbook/localaccounts.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/settings/settingsstore.h"

#include <utility>

namespace tessel {

namespace {

const QString kAccountsKey = QStringLiteral("Software\\Quillon\\TesselServer\\Accounts");

QString readAccountsValue(const QString& name, const QString& fallback)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, kAccountsKey, name, RegValueType::String, fallback, value);
    return value.toString();
}

// The addresses of an Email field: one per line, checked and stripped of
// their angle brackets, in lower case.
QStringList addressesOf(const QString& emails)
{
    QStringList result;
    for (const QString& line : emails.split(QLatin1Char('\n'))) {
        QString address = line.trimmed();
        if (address.isEmpty() || !modUtils::ValidateEmailAddress(address))
            continue;
        result.append(address.toLower());
    }
    return result;
}

QString localPartOf(const QString& address)
{
    // Text without "@" comes back whole, so a bare number or alias can be passed as well as an
    // address.
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? address : address.left(at);
}

// An empty directory field is Null to the readers of the record sets.
QVariant nullIfEmpty(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

AddressBook::AddressBook(DataHandler& data) : source_(std::make_unique<LocalAccounts>(data)) {}

AddressBook::AddressBook(std::unique_ptr<AccountSource> source) : source_(std::move(source)) {}

// Treats the mask as a set of characters to drop, not as a pattern. With the mask "-( ) ", "+64
// (21) 555-123" becomes "6421555123". Only one leading plus is removed; if anything but the digits
// 0 to 9 is left, the result is empty, which callers take as "no number".
QString AddressBook::NormaliseNumber(const QString& number, const QString& filterMask)
{
    QString result;
    result.reserve(number.size());
    for (const QChar c : number)
        if (!filterMask.contains(c))
            result.append(c);
    if (result.startsWith(QLatin1Char('+')))
        result.remove(0, 1);
    if (result.isEmpty())
        return QString();
    for (const QChar c : result)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    return result;
}

AddressBook::Entry AddressBook::MakeEntry(const AccountRow& row, const QString& filterMask) const
{
    Entry entry;
    entry.name = row.name;
    entry.emails = row.emails;
    entry.addresses = addressesOf(entry.emails);
    entry.mobile = row.mobile;
    // The stored mobile stays as written for handing back; this normalised form is the one
    // compared, and is empty when the mobile is unusable.
    entry.number = NormaliseNumber(entry.mobile, filterMask);
    entry.alias = row.alias.trimmed().toLower();
    entry.department = row.department;
    return entry;
}

AddressBook::BookSettings AddressBook::ReadSettings()
{
    // The filter belongs to the account source: characters it removes from
    // every stored mobile number. Numbers that arrive are given the same
    // treatment so that both sides compare alike.
    BookSettings settings;
    if (readAccountsValue(QStringLiteral("FilterMobileNumbers"), QStringLiteral("0")).trimmed().toInt() == 1)
        settings.filterMask = readAccountsValue(QStringLiteral("MobileNumberFilter"), QStringLiteral("-( )"));
    // A blank never belongs to a number.
    settings.filterMask += QStringLiteral(" ");
    bool authDomain = false;
    // Lower case, because LookupEmailUser compares it with the domain of a lower-cased address.
    settings.domain = modUtils::GetDomainName(authDomain).toLower();
    return settings;
}

// Takes the settings file's stamp before reading the values, so a change made during the reading
// shows as a different stamp next time. The old settings are reused only when path and stamp both
// match; without a stamp, or with a null snapshot, they are read again.
AddressBook::Snapshot AddressBook::SettingsNow(const Snapshot* snapshot)
{
    Snapshot book;
    book.settingsPath = settings::hiveFilePath(settings::Hive::LocalMachine);
    book.settingsStamp = settings::settledStamp(book.settingsPath);
    const bool unchanged = snapshot && book.settingsStamp && snapshot->settingsStamp == book.settingsStamp &&
                           snapshot->settingsPath == book.settingsPath;
    book.settings = unchanged ? snapshot->settings : ReadSettings();
    return book;
}

AddressBook::Snapshot AddressBook::Read(Snapshot book, std::optional<QString> stamp)
{
    book.stamp = std::move(stamp);
    const QString mask = book.settings.filterMask;
    const AccountRows rows = source_->ReadAccounts();
    for (const AccountRow& row : rows.smsUsers)
        book.smsUsers.append(MakeEntry(row, mask));
    for (const AccountRow& row : rows.emailUsers)
        book.emailUsers.append(MakeEntry(row, mask));
    for (const BroadcastGroupRow& row : rows.groups) {
        Group group;
        group.name = row.name;
        for (const QString& mobile : row.mobiles) {
            // Duplicates are judged after normalising: "+6421555123" and "6421555123" count as one
            // member. Unusable numbers are dropped.
            const QString number = NormaliseNumber(mobile, mask);
            if (!number.isEmpty() && !group.numbers.contains(number))
                group.numbers.append(number);
        }
        book.broadcastGroups.insert(row.alias.trimmed().toLower(), group);
    }
    return book;
}

std::optional<QString> AddressBook::SourceStamp()
{
    // A stamp handed in is used once, in place of asking the source, and is cleared by the
    // exchange.
    if (givenStamp_)
        return std::exchange(givenStamp_, std::nullopt);
    return source_->ChangeStamp();
}

// Needs an existing snapshot. The settings count as well as the source's stamp, because the filter
// mask shaped every stored number.
void AddressBook::Recheck()
{
    Snapshot now = SettingsNow(&*snapshot_);
    // Taken before the reading: a change made while it runs shows at the
    // next check.
    std::optional<QString> stamp = SourceStamp();
    if (stamp && snapshot_->stamp == stamp && snapshot_->settings == now.settings) {
        // The file may have changed while the values used here did not. Keeping the new stamp lets
        // the next check skip reading them.
        snapshot_->settingsPath = now.settingsPath;
        snapshot_->settingsStamp = now.settingsStamp;
        return;
    }
    snapshot_ = Read(std::move(now), std::move(stamp));
}

// The returned reference, and pointers to its entries, hold only until the snapshot is replaced or
// dropped. Callers therefore fetch the book once and pass it on.
const AddressBook::Snapshot& AddressBook::Current()
{
    if (failure_)
        throw *failure_;
    try {
        if (!caching_ || !snapshot_) {
            Snapshot book = SettingsNow(nullptr);
            // Without a stamp the snapshot can never match in Recheck(), which then reads the
            // accounts again.
            std::optional<QString> stamp = caching_ && checking_ ? SourceStamp() : std::nullopt;
            snapshot_ = Read(std::move(book), std::move(stamp));
        } else if (recheck_) {
            Recheck();
        }
        recheck_ = false;
        givenStamp_.reset();
    } catch (const ComError& failure) {
        givenStamp_.reset();
        // After a failure no old accounts are served. An unpinned book tries the source again at
        // the next call; a pinned one keeps the error and throws it each time.
        snapshot_.reset();
        if (pinned_)
            failure_ = failure;
        throw;
    }
    return *snapshot_;
}

// Both flags are set before the reading, so that a ComError is kept for later calls too. The
// problem text is written only on failure.
bool AddressBook::Prefetch(QString* problem)
{
    caching_ = true;
    pinned_ = true;
    try {
        Current();
        return true;
    } catch (const ComError& failure) {
        if (problem)
            *problem = failure.description();
        return false;
    }
}

const AddressBook::Entry* AddressBook::FindSMSUserByNumber(const Snapshot& book, const QString& number) const
{
    const QString key = NormaliseNumber(localPartOf(number), book.settings.filterMask);
    // Entries with an unusable mobile have an empty number, so an empty key would match the first
    // of them.
    if (key.isEmpty())
        return nullptr;
    for (const Entry& user : book.smsUsers)
        if (user.number == key)
            return &user;
    return nullptr;
}

qint32 AddressBook::SMSUserCount()
{
    return qint32(Current().smsUsers.size());
}

qint32 AddressBook::LoadSMSUsers()
{
    // Forces a new reading, except on a pinned book, which keeps its snapshot.
    if (!pinned_)
        snapshot_.reset();
    return SMSUserCount();
}

// An empty EmailAddress means searching by MobileNumber; otherwise the address is the key and the
// number is filled in. The arguments stay unchanged when nothing matches.
bool AddressBook::LookupSMSUser(QString& EmailAddress, QString& MobileNumber, QString& UserName,
                                QString& Department)
{
    const Snapshot& book = Current();
    if (EmailAddress.isEmpty()) {
        const Entry* user = FindSMSUserByNumber(book, MobileNumber);
        if (!user)
            return false;
        EmailAddress = user->addresses.isEmpty() ? QString() : user->addresses.first();
        UserName = user->name;
        Department = user->department;
        return true;
    }

    const QString key = EmailAddress.toLower();
    const QString local = localPartOf(key);
    auto take = [&](const Entry& user) {
        MobileNumber = user.mobile;
        UserName = user.name;
        Department = user.department;
        return true;
    };
    // The order decides: a full address anywhere in the list beats an alias, an alias beats a
    // broadcast group, and a number in the local part comes last.
    for (const Entry& user : book.smsUsers)
        if (user.addresses.contains(key))
            return take(user);
    if (!local.isEmpty()) {
        for (const Entry& user : book.smsUsers)
            if (!user.alias.isEmpty() && user.alias == local)
                return take(user);
        const auto group = book.broadcastGroups.constFind(local);
        if (group != book.broadcastGroups.constEnd() && !group->numbers.isEmpty()) {
            // A group answers with all its normalised numbers, such as "6421555123;6421555124",
            // whereas a user's mobile is returned as stored.
            MobileNumber = group->numbers.join(QLatin1Char(';'));
            UserName = group->name;
            Department.clear();
            return true;
        }
    }
    if (const Entry* user = FindSMSUserByNumber(book, local))
        return take(*user);
    return false;
}

bool AddressBook::LookupEmailUser(const QString& EmailAddress, QString& UserName, QString& Department)
{
    const Snapshot& book = Current();
    QString address = EmailAddress.trimmed();
    if (address.isEmpty() || !modUtils::ValidateEmailAddress(address))
        return false;
    address = address.toLower();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? address : address.left(at);
    const QString domain = at < 0 ? QString() : address.mid(at + 1);
    const QString& ownDomain = book.settings.domain;
    for (const Entry& user : book.emailUsers) {
        const bool byAddress = user.addresses.contains(address);
        // An alias counts only within the installation's own domain. Address and alias rank
        // equally here, so the first user in list order matching either way wins.
        const bool byAlias = !user.alias.isEmpty() && user.alias == local && domain == ownDomain;
        if (byAddress || byAlias) {
            UserName = user.name;
            Department = user.department;
            return true;
        }
    }
    return false;
}

qint32 AddressBook::GetSMSUserCount()
{
    return SMSUserCount();
}

RecordSetPtr AddressBook::GetSMSUsers()
{
    QList<QVariantList> rows;
    for (const Entry& user : Current().smsUsers)
        rows.append({user.name, nullIfEmpty(user.emails), nullIfEmpty(user.mobile)});
    return std::make_shared<RecordSet>(QStringList{QStringLiteral("Name"), QStringLiteral("Email"),
                                                   QStringLiteral("Mobile")},
                                       rows);
}

qint32 AddressBook::GetGatewayUserCount()
{
    return qint32(Current().emailUsers.size());
}

RecordSetPtr AddressBook::GetGatewayUsers()
{
    QList<QVariantList> rows;
    for (const Entry& user : Current().emailUsers)
        rows.append({user.name, nullIfEmpty(user.emails)});
    return std::make_shared<RecordSet>(QStringList{QStringLiteral("Name"), QStringLiteral("Email")}, rows);
}

qint32 AddressBook::UserCount()
{
    const Snapshot& book = Current();
    // Someone listed as both SMS and email user counts twice, in step with the rows of UserList().
    return qint32(book.smsUsers.size() + book.emailUsers.size());
}

RecordSetPtr AddressBook::UserList()
{
    const Snapshot& book = Current();
    QList<QVariantList> rows;
    // Email users come first. The mobile is passed on as it is, so an empty one stays an empty
    // text here, while GetSMSUsers() gives Null.
    for (const QList<Entry>* users : {&book.emailUsers, &book.smsUsers})
        for (const Entry& user : *users)
            rows.append({user.name, user.mobile, nullIfEmpty(user.emails)});
    return std::make_shared<RecordSet>(QStringList{QStringLiteral("Name"), QStringLiteral("Mobile"),
                                                   QStringLiteral("Email")},
                                       rows);
}

} // namespace tessel
