#pragma once

#include "platform/data/connectiontarget.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tessel::bench {

// A fresh database of one back-end, made from its creation script, in an
// installation home of its own whose settings point the empty connection
// text at it, as an installed service finds its database. A PostgreSQL
// database is made in the given cluster under a name of its own and dropped
// again by the destructor.
class BenchDatabase {
public:
    static std::unique_ptr<BenchDatabase> sqlite();
    // adminUri: a cluster where the URI's user may create databases.
    static std::unique_ptr<BenchDatabase> postgresql(const QString& adminUri);
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    // Points TESSEL_HOME at this database's home; calls with the empty
    // connection text then reach this database.
    void activate() const;

    ConnectionTarget::Kind kind() const { return kind_; }
    // How durable a commit is, for reading the figures: "synchronous=FULL"
    // (SQLite, as a new connection has it) or "fsync=on" (PostgreSQL).
    QString durability() const;

private:
    explicit BenchDatabase(ConnectionTarget::Kind kind);
    void createPostgreSQL(const QString& adminUri);
    void writeDatabaseSetting(const QString& name, const QString& value) const;

    ConnectionTarget::Kind kind_;
    QTemporaryDir home_;
    ConnectionTarget admin_;
    QString pgDatabase_;
};

} // namespace tessel::bench
