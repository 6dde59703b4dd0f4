#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Small pure functions over SQL text: splitting procedures and scripts,
// turning named parameters into positional markers, and finding the parts of
// a statement that failure reports name. They know enough of SQL to skip
// string literals, quoted identifiers, comments and PostgreSQL dollar quotes.
namespace tessel::sqltext {

// The statements of a procedure file: a statement ends with ";" at the end
// of a line. Statements holding only comments are dropped.
QStringList splitProcedureStatements(const QString& text);

// The batches of a creation or update script, separated by lines that hold
// only GO (any case). Empty batches are dropped.
QStringList splitScriptBatches(const QString& script);

// A statement with each ":Name" replaced by "?", and the names in order of
// appearance (a name may repeat). "::" casts are left alone.
struct PositionalStatement {
    QString sql;
    QStringList names;
};
PositionalStatement toPositional(const QString& statement);

// True when the text holds one statement: nothing but blanks and comments
// after a ";" outside literals.
bool isSingleStatement(const QString& sql);

// The first keyword of the statement, upper-cased ("SELECT", "INSERT", ...).
QString leadingKeyword(const QString& sql);

// The table that an INSERT, UPDATE, DELETE or REPLACE writes to; empty for
// other statements.
QString targetTable(const QString& sql);

// "EXECUTE IMMEDIATE :Name" (optionally ending in ";") names a parameter
// whose text is run as the statement; gives that name.
std::optional<QString> dynamicStatementParameter(const QString& statement);

// The text with the contents of comments, and with maskLiterals also of
// string literals and quoted identifiers, replaced by blanks; the length
// stays the same so positions carry over.
QString maskNonCode(const QString& sql, bool maskLiterals);

} // namespace tessel::sqltext
