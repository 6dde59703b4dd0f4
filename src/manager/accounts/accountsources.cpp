/*
 * Keeps the four account sources as rows and marks the one the registry names as enabled. load
 * builds the rows anew from the stored number; enable stores a row's number and loads again, so
 * the rows show what is stored, not what was asked for. Rows are addressed by their index, so load
 * has to run before enable or missingSetting can find one.
 */
#include "manager/accounts/accountsources.h"

#include "common/settings/reglib.h"
#include "ui/product.h"

namespace tessel::manager::accounts {

namespace {

QString accountsKey()
{
    return ui::registryRoot() + QStringLiteral("\\Accounts");
}

const QString kValue = QStringLiteral("AcctSource");

} // namespace

void AccountSources::load()
{
    rows_ = {
        {QStringLiteral("Local Database"), QStringLiteral("Disabled"), 0, QString()},
        {QStringLiteral("LDAP Directory"), QStringLiteral("Disabled"), 1, QStringLiteral("frmAcctEX55")},
        {QStringLiteral("LDAP Directory with Containers"), QStringLiteral("Disabled"), 2, QStringLiteral("frmAcctEX2K")},
        {QStringLiteral("ODBC Data Source"), QStringLiteral("Disabled"), 3, QStringLiteral("frmAcctNotes")},
    };
    QVariant stored;
    // The default "0" makes the local database the enabled source when nothing is stored.
    RegLib().ReadRegValue(RegHive::LocalMachine, accountsKey(), kValue, RegValueType::String, QStringLiteral("0"),
                          stored);
    const QString source = stored.toString();
    // Compared as text: "2" marks the third row, while "02" or "7" marks none. All rows start as
    // disabled and the search ends at the first match, so at most one is enabled.
    for (AccountSourceRow& row : rows_)
        if (source == QString::number(row.objectId)) {
            row.status = QStringLiteral("Enabled");
            break;
        }
}

bool AccountSources::enable(int row)
{
    if (row < 0 || row >= rows_.size())
        return false;
    // A failed write leaves the stored choice, which the reload shows.
    RegLib().WriteRegValue(RegHive::LocalMachine, accountsKey(), kValue, RegValueType::String,
                           QString::number(rows_[row].objectId));
    load();
    // True means only that the row exists; whether the write took effect shows in the reloaded
    // rows.
    return true;
}

QString AccountSources::missingSetting(int row) const
{
    if (row < 0 || row >= rows_.size())
        return QString();
    // The values as stored: a source whose dialog never stored them is not set up.
    const auto empty = [](const QString& name) {
        // Blanks alone count as empty.
        QVariant stored;
        RegLib().ReadRegValue(RegHive::LocalMachine, accountsKey(), name, RegValueType::String, QString(), stored);
        return stored.toString().trimmed().isEmpty();
    };
    switch (rows_[row].objectId) {
    case 1: return empty(QStringLiteral("E55Server")) ? QStringLiteral("its server is not set") : QString();
    case 2: return empty(QStringLiteral("E2KServer")) ? QStringLiteral("its server is not set") : QString();
    case 3:
        // This source needs both names; one of them missing is enough to report it.
        return empty(QStringLiteral("LNEmailODBC")) || empty(QStringLiteral("LNSMSODBC"))
                   ? QStringLiteral("its data source name is not set")
                   : QString();
    // The local database has nothing to set up.
    default: return QString();
    }
}

QList<QStringList> AccountSources::textsAndStatuses() const
{
    QList<QStringList> result;
    for (const AccountSourceRow& row : rows_)
        result.append({row.name, row.status});
    return result;
}

} // namespace tessel::manager::accounts
