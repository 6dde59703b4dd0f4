#pragma once

#include "platform/data/recordset.h"

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tessel {

struct PooledConnection;
struct PreparedStatement;

namespace postgres {

// Commands sent to a PostgreSQL session in one exchange: libpq's pipeline
// sends them all and the client waits for the server once, instead of once
// per command. A command that fails makes the server skip the rest, so a
// savepoint's release after the statements takes effect only when they all
// succeeded. Statements are prepared on the session the first time, in the
// same exchange, and kept with the connection.
class Exchange {
public:
    explicit Exchange(PooledConnection& conn) : conn_(conn) {}

    // Adds the commands deferred on the connection (scope marks, writes
    // sent ahead) and forgets them there; gives how many were added. Called
    // first, before any other command. When one of them fails in a batch
    // that sends its writes ahead, run() marks the batch spoiled.
    qsizetype addDeferred();

    // A transaction-control text: no values, no rows. With `expectedTag`,
    // the server's answer must name that command: a COMMIT of a transaction
    // that had already failed is answered ROLLBACK.
    // Gives the command's index.
    qsizetype control(const QByteArray& text, const char* expectedTag = nullptr);

    // A statement with "?" markers and a value for each. With `keepRows`
    // its rows (an unopened set when it gives none) become rows().
    // Gives the command's index.
    qsizetype statement(const QString& sql, const QVariantList& values, bool keepRows);

    // A statement text run once, without values (one given whole by the
    // caller): not kept on the session. As statement() otherwise.
    qsizetype statementOnce(const QString& sql, bool keepRows);

    // Sends the commands and reads every answer. Gives -1 when all
    // succeeded, else the index of the command that failed, with the
    // server's (or the connection's) failure in `error`; a failure without
    // an SQLSTATE means the session can no longer be trusted.
    qsizetype run(QSqlError& error);

    // Sends the commands and their sync without waiting for the answers,
    // which the next exchange on the connection reads first (sendAhead).
    // False when they could not all be sent: the session is not to be trusted.
    bool sendOnly(QSqlError& error);
    // Reads the answers to the commands sent (-1, or the index of the first
    // that failed, with its failure in `error`); leaves the pipeline when
    // `leavePipeline`, which is not done while later commands wait.
    qsizetype receiveAnswers(QSqlError& error, bool leavePipeline);
    // Moves the statements this exchange failed to prepare to `retired`.
    void retireFresh(std::vector<std::unique_ptr<PreparedStatement>>& retired);
    // The statement new to the session that this exchange prepares for the text, or null.
    PreparedStatement* freshFor(const QString& sql) const;

    // The text of a command, as failure reports name it.
    QString commandText(qsizetype index) const;

    RecordSetPtr rows() const { return rows_; }
    // The rows that the last statement changed (0 for one that gave rows).
    qint32 affected() const { return affected_; }

private:
    struct Command {
        QByteArray control;
        const char* expectedTag = nullptr;
        QString sql;
        QVariantList values;
        PreparedStatement* prepared = nullptr;
        // A statement new to the session: prepared first in the exchange,
        // and kept with the connection once the server has it.
        std::unique_ptr<PreparedStatement> fresh;
        bool keepRows = false;
    };

    qsizetype runCommands(QSqlError& error);
    // Enters the pipeline and sends the commands with their sync: -1, or the
    // number sent before one failed (all of them when the sync failed).
    qsizetype sendCommands(QSqlError& error);
    // A statement new to the session that this exchange, or one sent ahead
    // and not yet answered, prepares for the text; null when none does.
    PreparedStatement* preparedAhead(const QString& sql) const;
    bool send(const Command& command);
    // Reads the answers to one command; false when it failed.
    bool receive(Command& command, QSqlError& error);

    PooledConnection& conn_;
    std::vector<Command> commands_;
    qsizetype deferred_ = 0; // the first commands, added by addDeferred()
    // Statements new to the session that a command of this exchange prepares,
    // by their text: the later commands with the same text use them.
    std::unordered_map<QString, PreparedStatement*> fresh_;
    RecordSetPtr rows_;
    qint32 affected_ = 0;
};

// Runs one transaction-control text in an exchange of its own.
bool runControl(PooledConnection& conn, const QByteArray& text, QSqlError& error);

// Sends the connection's deferred commands (writes sent ahead) without
// waiting for their answers: the server works on them while the caller
// goes on. The next exchange reads the answers first. False when they
// could not be sent (the session is then not to be trusted).
bool sendAhead(PooledConnection& conn, QSqlError& error);

// The statement's "?" markers (outside literals and comments) numbered as
// PostgreSQL wants them: $1, $2, ...
QByteArray numberedMarkers(const QString& sql);

} // namespace postgres
} // namespace tessel
