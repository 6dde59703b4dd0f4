#pragma once

#include "foundry/wizardsettings.h"

#include <QString>

namespace tessel::foundry {

// The answer of the connection test, as its message box shows it.
struct LinkTestResult {
    bool ok = false;
    QString title; // "Data Link Test" or "Data Link Test Error"
    QString text;
};

// Tries to reach the server (PostgreSQL) or the database file's folder
// (SQLite); for an update, the database itself must exist too.
LinkTestResult testDataLink(const WizardSettings& settings);

struct BatchFileLoad {
    bool ok = false;
    QString text;  // the whole file on success
    QString error; // "<number>, <description>" on failure
};

// Reads the whole batch file as UTF-8 text.
BatchFileLoad loadBatchFile(const QString& path);

} // namespace tessel::foundry
