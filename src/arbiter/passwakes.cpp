/*
 * Works out from a procedure's SQL text which programs its writes give work: rows added or changed
 * in SMSQueue mean Transport, those in GWQueue mean MailGateway. WorkOf joins the findings from
 * both databases' statements as bits, and CachedWorkOf keeps the answer by name so that the text
 * is scanned once.
 */
#include "arbiter/passwakes.h"

#include "platform/data/procedurecatalogue.h"

#include <QRegularExpression>

namespace tessel {

namespace {

// A statement that adds or changes rows of a table, with the table's name.
// Removing rows gives no program work.
const QRegularExpression& rowsAddedOrChanged()
{
    // Group 1 is the table's name without its opening quote: INSERT OR REPLACE INTO "SMSQueue"
    // gives SMSQueue. The DO UPDATE SET of an upsert gives SET, which is no queue.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(?:INSERT\s+(?:OR\s+\w+\s+)?INTO|REPLACE\s+INTO|MERGE\s+INTO|UPDATE(?:\s+OR\s+\w+)?)\s+"?(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

PassWakes::Work workOfTable(const QString& table)
{
    if (table.compare(QLatin1String("SMSQueue"), Qt::CaseInsensitive) == 0)
        return PassWakes::Transport;
    if (table.compare(QLatin1String("GWQueue"), Qt::CaseInsensitive) == 0)
        return PassWakes::MailGateway;
    return PassWakes::None;
}

} // namespace

PassWakes::Work PassWakes::WorkOf(const QString& procedureName)
{
    unsigned work = None;
    // Either database's text: what one of them changes counts.
    for (const ConnectionTarget::Kind kind : {ConnectionTarget::Kind::SQLite, ConnectionTarget::Kind::PostgreSQL}) {
        const std::optional<QStringList> statements = procedureStatements(procedureName, kind);
        // A procedure without text to read counts as work for both, so that no wake-up is missed.
        if (!statements)
            return Both;
        for (const QString& statement : *statements) {
            // What this runs is put together at run time, so the pattern may not see its table.
            if (statement.contains(QLatin1String("EXECUTE IMMEDIATE"), Qt::CaseInsensitive))
                return Both;
            for (const QRegularExpressionMatch& match : rowsAddedOrChanged().globalMatch(statement))
                work |= workOfTable(match.captured(1));
        }
    }
    return Work(work);
}

PassWakes::Work PassWakes::CachedWorkOf(const QString& procedureName)
{
    const auto found = known_.constFind(procedureName);
    if (found != known_.constEnd())
        return *found;
    const Work work = WorkOf(procedureName);
    known_.insert(procedureName, work);
    return work;
}

} // namespace tessel
