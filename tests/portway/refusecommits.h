#pragma once

// Statements that make every transaction which adds ("INSERT") or removes
// ("DELETE") a gateway item fail at its commit, and only there; and the one
// that lifts that again.
#include <QString>
#include <QStringList>

namespace tessel::test {

inline QStringList RefuseGWQueueCommits(bool postgres, const QString& event)
{
    if (postgres)
        return {QStringLiteral("CREATE FUNCTION refuse_items() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no room'; "
                               "END $$ LANGUAGE plpgsql"),
                QStringLiteral("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER %1 ON GWQueue DEFERRABLE "
                               "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_items()").arg(event)};
    // A deferred foreign key that each such change breaks.
    return {QStringLiteral("CREATE TABLE CommitGuard (Item INTEGER REFERENCES GWQueue (GWQID) DEFERRABLE "
                           "INITIALLY DEFERRED)"),
            QStringLiteral("CREATE TRIGGER refuse_at_commit AFTER %1 ON GWQueue BEGIN "
                           "INSERT INTO CommitGuard VALUES (-1); END").arg(event)};
}

inline QString AcceptGWQueueCommits(bool postgres)
{
    return postgres ? QStringLiteral("DROP TRIGGER refuse_at_commit ON GWQueue")
                    : QStringLiteral("DROP TRIGGER refuse_at_commit");
}

} // namespace tessel::test
