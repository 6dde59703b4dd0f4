// The pickers that windows are given, over the installation's address book
// on SQLite and PostgreSQL: every user of the book is offered, and the
// chosen number or address comes back to the opener.
#include "common/data/dbfixture.h"
#include "ui/support/guienv.h"
#include "ui/userlists/usersql.h"
#include "ui/userlists/userpickdialog.h"
#include "ui/userlists/userpicklists.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class UserPickersTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        const char* users[] = {
            "('U1', 'zoe', 'Zoe', 'zoe@example.org', NULL, 0, 0)",
            "('U2', 'amy', 'Amy', 'amy@example.org' || char(10) || 'amy2@example.org', NULL, 0, 0)",
            "('U3', 'max', 'Max', NULL, '447700900003', 0, 1)",
            "('U4', 'kim', 'Kim', 'kim@example.org', '447700900004', 0, 1)",
            "('U5', 'old', 'Old', 'old@example.org', '447700900005', 1, 1)", // disabled: not in the book
        };
        for (const char* row : users)
            exec(insertUserSql(row, isSQLite()));
    }

    // Opens the picker and, once its list shows, selects the named user and
    // presses OK; returns what the opener gets and the names it was offered.
    std::optional<QString> pick(const ui::UserPicker& picker, const QString& name, QStringList& offered)
    {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ui::UserPickDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = dialog->list()->topLevelItem(i);
                offered << item->text(0) + QLatin1Char('=') + item->text(1);
                if (item->text(0) == name)
                    dialog->list()->setCurrentItem(item);
            }
            dialog->clickOk();
        });
        return picker(nullptr);
    }
};

TEST_P(UserPickersTest, MobileListOffersTheUsersWithANumberAndReturnsTheChosenOne)
{
    QStringList offered;
    EXPECT_EQ(pick(ui::smsUserPicker(), QStringLiteral("Kim"), offered), QStringLiteral("447700900004"));
    EXPECT_EQ(offered, (QStringList{"Kim=447700900004", "Max=447700900003"}));
}

TEST_P(UserPickersTest, EmailListOffersUsersWithAnAddressAndReturnsTheChosenOne)
{
    QStringList offered;
    EXPECT_EQ(pick(ui::emailUserPicker(), QStringLiteral("Amy"), offered), QStringLiteral("amy@example.org"));
    EXPECT_EQ(offered, (QStringList{"Amy=amy@example.org", "Kim=kim@example.org", "Zoe=zoe@example.org"}));
}

TEST_P(UserPickersTest, ASourceWithoutAReaderOffersNobody)
{
    setRootValue(QStringLiteral("AcctSource"), QStringLiteral("1"), QStringLiteral("Accounts"));
    QStringList offered;
    EXPECT_EQ(pick(ui::smsUserPicker(), QStringLiteral("Kim"), offered), std::nullopt);
    EXPECT_TRUE(offered.isEmpty());
}

TESSEL_ON_BOTH_DATABASES(UserPickersTest);

} // namespace
} // namespace tessel::test
