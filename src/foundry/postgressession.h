#pragma once

#include "foundry/session.h"

struct pg_conn;

namespace tessel::foundry {

// Host, port, user and password go to libpq as separate values, never pasted
// into a connection text. Dropping and creating run on the server's
// maintenance database "postgres"; batches run on the target database.
class PostgresSession : public Session {
public:
    explicit PostgresSession(const WizardSettings& settings);
    ~PostgresSession() override;
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;

    StepResult checkConnection() override;
    StepResult exists(bool& present) override;
    StepResult dropDatabase() override;
    StepResult createDatabase() override;
    StepResult checkDatabase() override;
    StepResult runBatch(const QString& sql) override;

private:
    StepResult open(pg_conn*& conn, const QString& database);
    StepResult execute(pg_conn* conn, const QString& sql);
    QString hidePassword(QString text) const;

    WizardSettings settings_;
    pg_conn* server_ = nullptr;
    pg_conn* target_ = nullptr;
};

// The name as a quoted identifier, safe whatever it holds.
QString quotedIdentifier(const QString& name);

} // namespace tessel::foundry
