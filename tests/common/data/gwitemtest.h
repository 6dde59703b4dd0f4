#pragma once

#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"

#include <QString>
#include <memory>

namespace tessel::test {

// A test with a data handler on the test database, whose lock waits end
// after BUSYTIMEOUTMS, and gateway items to write through it.
class GWItemTest : public DatabaseTest {
protected:
    explicit GWItemTest(int busyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {}

    std::unique_ptr<DataHandler> dh;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        dh = makeHandler(busyTimeoutMs_);
    }
    void TearDown() override
    {
        dh.reset();
        DatabaseTest::TearDown();
    }

    // An incoming gateway item to TO; its message ID is made from TO.
    bool writeItem(const QString& to)
    {
        QString id = QStringLiteral("id-") + to, content = QStringLiteral("Windows-1252"),
                subject = QStringLiteral("Hello"), body = QStringLiteral("Body text");
        return dh->WriteGWItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("127.0.0.1"), id, content,
                               QStringLiteral("from@example.org"), QString(), to, subject, body,
                               QStringLiteral("I"), QString(), QStringLiteral("0"));
    }

private:
    int busyTimeoutMs_;
};

} // namespace tessel::test
