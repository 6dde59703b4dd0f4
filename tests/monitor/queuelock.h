#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {

// Keeps the SMS queue of a PostgreSQL test database locked against every
// other connection, readers included, until it goes out of scope. (Readers
// of a SQLite database in WAL mode are never kept out by a writer.)
class QueueLock {
public:
    explicit QueueLock(QSqlDatabase direct) : query_(direct)
    {
        run("BEGIN");
        run("LOCK TABLE SMSQueue IN ACCESS EXCLUSIVE MODE");
    }
    ~QueueLock() { run("ROLLBACK"); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    void run(const char* sql)
    {
        EXPECT_TRUE(query_.exec(QString::fromLatin1(sql))) << sql << ": " << query_.lastError().text().toStdString();
    }

    QSqlQuery query_;
};

} // namespace tessel::test
