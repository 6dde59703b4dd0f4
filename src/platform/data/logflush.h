#pragma once

#include <QString>

namespace tessel {

// Puts on disk the commits that did not wait for it (DataBatch::Flush::Later)
// of every connection to the database that the connection text names (empty:
// the configured one), through the calling thread's connection. One flush
// serves all the commits made before it, in any process.
// SQLite: the write-ahead log is flushed as a commit at FULL flushes it;
// nothing when the database keeps no such log. PostgreSQL: nothing; the
// server's WAL writer flushes such commits within three of its delays
// (wal_writer_delay, 200 ms unless set otherwise).
// Throws ComError (GenericFailure) when the flush fails; the commits stay in
// the database and a later flush takes them.
void flushDatabaseLog(const QString& connectionString = QString());

} // namespace tessel
