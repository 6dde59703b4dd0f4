#pragma once

#include "foundry/session.h"

struct sqlite3;

namespace tessel::foundry {

// The database is a file: dropping removes it with its journal files,
// creating makes an empty database file.
class SQLiteSession : public Session {
public:
    explicit SQLiteSession(QString path);
    ~SQLiteSession() override;

    StepResult checkConnection() override;
    StepResult exists(bool& present) override;
    StepResult dropDatabase() override;
    StepResult createDatabase() override;
    StepResult checkDatabase() override;
    StepResult runBatch(const QString& sql) override;

private:
    StepResult open(bool create);
    StepResult execute(const char* sql);
    void close();

    QString path_;
    sqlite3* db_ = nullptr;
};

} // namespace tessel::foundry
