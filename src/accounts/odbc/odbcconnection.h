#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tessel::accounts {

// A failure of the data source, in the driver's words.
class OdbcError : public std::runtime_error {
public:
    explicit OdbcError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// One connection to an ODBC data source through the driver manager
// (unixODBC), with a time-out on logging in and on every statement. Every
// failure throws OdbcError.
class OdbcConnection {
public:
    static constexpr int kTimeoutSeconds = 10;

    // Connects by data source name: the name is never made part of a
    // connection text.
    explicit OdbcConnection(const QString& dataSourceName, int timeoutSeconds = kTimeoutSeconds);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs a statement that takes no outside values and returns its rows,
    // each column as text (Null as a null QString); with FETCH false the
    // statement only runs and no row is read.
    QList<QStringList> Query(const QString& statement, bool fetch = true);

    // NAME as an identifier in the driver's own quoting: each part of a
    // dotted name quoted, quote characters inside doubled.
    QString QuoteIdentifier(const QString& name);

private:
    QString Diagnostics(short handleType, void* handle) const;
    [[noreturn]] void Fail(const QString& operation, short handleType, void* handle) const;

    void* environment_ = nullptr;
    void* connection_ = nullptr;
    bool connected_ = false;
    int timeout_;
};

} // namespace tessel::accounts
