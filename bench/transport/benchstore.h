#pragma once

#include <QString>

// The benchmark's installation: its SQLite database, settings and queue.
namespace benchstore {

[[noreturn]] void Die(const QString& why);

// Makes the database of the installation in TESSEL_HOME.
void CreateDatabase();

// Writes a configuration item of the category "Linkwell".
void WriteConf(const QString& name, const QString& value);

void AddPrefix(const QString& prefix, int network);

// COUNT single-part items to numbers starting with PREFIX, the FIRST one's
// number and id ending in FIRST, each with its transaction-log entry, in one
// commit.
void QueueItems(int count, const QString& prefix, int first = 0);

qint64 Count(const QString& sql);

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMs();
// Of every thread of the process.
double ProcessCpuMs();

} // namespace benchstore
