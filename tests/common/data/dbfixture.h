#pragma once

#include "common/data/datahandler.h"
#include "support/testenv.h"
#include "common/data/recordingdataaccess.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {

enum class Backend { SQLite, PostgreSQL };

std::string backendName(Backend backend);

// One EventLog event as a DataHandler raised it.
struct LoggedEvent {
    QString dateTime;
    int messageType = 0;
    QString source;
    QString message;
};

// Collects the EventLog events of one DataHandler.
class EventRecorder {
public:
    explicit EventRecorder(DataHandler& handler);
    QList<LoggedEvent> events;
};

// A fresh database for each test case, on the back-end of the test's
// parameter: a private installation home whose settings point the empty
// connection text at a database made from the creation script. PostgreSQL
// databases are made in the run's cluster under a unique name and dropped
// afterwards.
//
//   class QueueTest : public tessel::test::DatabaseTest {};
//   TEST_P(QueueTest, WritesAnItem) { DataHandler dh; ... }
//   TESSEL_ON_BOTH_DATABASES(QueueTest);
class DatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    Backend backend() const { return GetParam(); }
    bool isSQLite() const { return GetParam() == Backend::SQLite; }

    // The explicit connection text of the test's database.
    QString connectionText() const { return connectionText_; }
    const TempHome& home() const { return *home_; }

    // A DataHandler over the real layer with a short busy time-out, so
    // tests of locked databases finish quickly.
    std::unique_ptr<DataHandler> makeHandler(int busyTimeoutMs = 5000) const;

    // Direct SQL on the test database, apart from the code under test.
    QSqlDatabase direct();
    void exec(const QString& sql);
    QVariant scalar(const QString& sql);
    qint64 rowCount(const QString& table);

    // Writes a string value under Software\Quillon\TesselServer\Database.
    void writeDatabaseSetting(const QString& name, const QString& value);

    // A field of the current row as text; "<null>" for Null.
    static QString text(const RecordSetPtr& rs, const char* field);
    // The field of every row; an unopened or missing set fails the test.
    static QStringList column(const RecordSetPtr& rs, const char* name);

private:
    std::unique_ptr<TempHome> home_;
    QString connectionText_;
    QString pgDatabase_;
    QString pgAdminUri_;
    QString directName_;
};

} // namespace tessel::test

#define TESSEL_ON_BOTH_DATABASES(suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(                                                                              \
        Db, suite, ::testing::Values(::tessel::test::Backend::SQLite, ::tessel::test::Backend::PostgreSQL), \
        [](const ::testing::TestParamInfo<::tessel::test::Backend>& info) {                                \
            return ::tessel::test::backendName(info.param);                                                \
        })
