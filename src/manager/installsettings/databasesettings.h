#pragma once

#include "manager/installsettings/settingskey.h"

#include <QString>

// The installation's database connection (key Database under the product
// root): what every program's data access connects with. A model of the
// database settings dialog that tests drive without a display.
namespace tessel::installsettings {

class DatabaseSettings {
public:
    enum Method { SQLite = 0, PostgreSQL = 1, ODBC = 2 };

    int method = SQLite;
    bool encryptTrans = true;
    QString sqliteFile;
    QString pgServer;               // host name or address
    QString pgPort = QStringLiteral("5432");
    QString pgTimeout = QStringLiteral("10"); // kept as read, written back
    QString pgDatabase = QStringLiteral("TesselServer");
    QString pgUser = QStringLiteral("TesselServer");
    QString pgPassword;             // plain while the dialog is open
    QString odbcDsn;
    QString odbcUser;
    QString odbcPassword;

    // Reads every value with its default. On the server's own machine an
    // empty file or server gives the installation's database file and this
    // computer's name; a remote Manager gets them empty.
    void load(bool remote);
    // The first check of the chosen method's fields that fails.
    Check validate() const;
    // Writes every value, passwords encrypted under the storage key.
    void save() const;

    // The folder of the SQLite database file when it does not exist (no
    // program could open or create the file there); empty otherwise.
    QString missingFolder() const;

    // A remote Manager needs the dialog before its main window when the
    // stored method lacks its essential value.
    bool lacksEssentialValue() const;

    // The connection the fields describe, as the data layer takes it.
    QString connectionText() const;

    struct TestResult {
        bool succeeded = false;
        QString title;
        QString text;
    };
    // Reads the version table over exactly that connection; on failure the
    // text says why in words.
    TestResult testConnection() const;

    static QString keyName() { return QStringLiteral("Database"); }
};

} // namespace tessel::installsettings
