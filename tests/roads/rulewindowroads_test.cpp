// The rule windows as an operator uses them, and the roads that obey them:
// in the Manager's business-rule list (offscreen) the SMS access rule is
// enabled and one allowed number added through its window; the keyword rule
// is enabled and a keyword added through its window. The programs run as in
// an installation (mail gateway, transport service with its modem driver on
// the modem simulator) and the rules host makes one pass at a time.
#include "manager/fakedirectory.h"
#include "manager/mainwindow.h"
#include "manager/rules/rulesview.h"
#include "modemroadfixture.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/doubles.h"
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace tessel::test {
namespace {

using manager::rules::RulesView;

const QString kStranger = QStringLiteral("447700900099");

template <typename T>
T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QStringList rowTexts(const QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    return rows;
}

class RuleWindowRoads : public ModemRoadTest {
protected:
    QTemporaryDir userConfig; // window placements stay out of the machine's own
    QByteArray previousConfig;
    FakeRouter router;
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    FakeDirectory directory;
    std::unique_ptr<manager::MainWindow> manager;
    QStringList unexpectedBoxes;

    void SetUp() override
    {
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", userConfig.path().toUtf8());
        ModemRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        static const bool registered = [] {
            manager::rules::registerRulesView();
            return true;
        }();
        (void)registered;
        RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib")); // the Manager's own, beside bin/
        setRootValue(QStringLiteral("ManagerPort"), QString::number(router.port()));
        manager = std::make_unique<manager::MainWindow>(false, manager::ManagerServices{boxes, launcher, directory});
        manager->resize(900, 560);
        manager->show();
    }

    void TearDown() override
    {
        manager.reset();
        ModemRoadTest::TearDown();
        qputenv("XDG_CONFIG_HOME", previousConfig);
    }

    // The rule list of the navigator's node, with the rule of that number
    // selected.
    RulesView* selectRule(const QString& node, const QString& number)
    {
        manager->evalNodeClick(node);
        auto* view = dynamic_cast<RulesView*>(manager->currentView());
        EXPECT_NE(view, nullptr) << node.toStdString();
        if (!view)
            return nullptr;
        for (int row = 0; row < view->list()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = view->list()->topLevelItem(row);
            if (item->text(0) == number) {
                view->list()->setCurrentItem(item);
                item->setSelected(true);
                return view;
            }
        }
        ADD_FAILURE() << "no rule " << number.toStdString() << " under " << node.toStdString();
        return nullptr;
    }

    // Enables the selected rule and opens its settings window (Properties).
    QWidget* enableAndConfigure(RulesView& view, const QString& caption)
    {
        if (view.list()->currentItem()->text(2) != QLatin1String("Enabled"))
            view.buttonClicked(8);
        EXPECT_EQ(view.list()->currentItem()->text(2), QStringLiteral("Enabled"));
        view.buttonClicked(4);
        QWidget* window = manager::rules::findTopLevelWindow(caption);
        EXPECT_NE(window, nullptr) << caption.toStdString();
        return window;
    }

    // Once a modal window named `name` shows, `answer` fills it in and
    // presses its buttons. A message box that shows instead is noted and
    // closed, so that the test fails instead of waiting.
    void answerModal(const QString& name, std::function<void(QWidget&)> answer)
    {
        auto* timer = new QTimer;
        const QDeadlineTimer deadline(30000);
        QObject::connect(timer, &QTimer::timeout, [this, timer, name, answer, deadline] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                unexpectedBoxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->reject();
            } else if (modal && modal->objectName() == name) {
                timer->deleteLater();
                timer->stop();
                answer(*modal);
            } else if (deadline.hasExpired()) {
                unexpectedBoxes << name + QStringLiteral(" never showed");
                timer->deleteLater();
                timer->stop();
            }
        });
        timer->start(20);
    }

    // Sam's number as the only one that may send, through the window.
    void AllowOnlySam()
    {
        RulesView* view = selectRule(QStringLiteral("N13"), QStringLiteral("1"));
        ASSERT_NE(view, nullptr);
        QWidget* window = enableAndConfigure(*view, QStringLiteral("SMS Access Control List Configuration"));
        ASSERT_NE(window, nullptr);
        control<QRadioButton>(*window, "optACLNumberFilter_0")->click();
        answerModal(QStringLiteral("frmAddNumber"), [](QWidget& entry) {
            control<QLineEdit>(entry, "txtMobileNumber")->setText(QStringLiteral("+") + kSam);
            control<QPushButton>(entry, "cmdOK")->click();
        });
        control<QPushButton>(*window, "cmdAddNumber")->click();
        EXPECT_EQ(rowTexts(control<QTreeWidget>(*window, "lstNumbers")), QStringList{kSam});
        control<QPushButton>(*window, "cmdOK")->click();
        EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(waitUntil([] { return !manager::rules::findTopLevelWindow(
                                               QStringLiteral("SMS Access Control List Configuration")); }, 5000));
    }

    // "lottery" as a keyword that sends a non-delivery report, through the window.
    void RefuseLottery()
    {
        RulesView* view = selectRule(QStringLiteral("N14"), QStringLiteral("2"));
        ASSERT_NE(view, nullptr);
        QWidget* window = enableAndConfigure(*view, QStringLiteral("E-mail Exception Control List Configuration"));
        ASSERT_NE(window, nullptr);
        answerModal(QStringLiteral("frmContent"), [](QWidget& editor) {
            control<QLineEdit>(editor, "txtContent")->setText(QStringLiteral("lottery"));
            control<QCheckBox>(editor, "chkSendNDR")->setChecked(true);
            control<QPushButton>(editor, "cmdOK")->click();
        });
        control<QPushButton>(*window, "cmdAddKeyword")->click();
        EXPECT_EQ(rowTexts(control<QTreeWidget>(*window, "lstContent")), QStringList{QStringLiteral("lottery")});
        control<QPushButton>(*window, "cmdOK")->click();
        EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_P(RuleWindowRoads, AccessListAndKeywordSetInTheManagerHoldOnTheRoads)
{
    ASSERT_NO_FATAL_FAILURE(AllowOnlySam());
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    ASSERT_NO_FATAL_FAILURE(StartTransport());

    // Sam's SMS reaches Bob's mail drop; the stranger's is refused: logged
    // with status 21 and removed, and no mail is made of it.
    ASSERT_NO_FATAL_FAILURE(Deliver(QStringLiteral("bob@corp.example Hello"), kSam));
    ASSERT_NO_FATAL_FAILURE(Deliver(QStringLiteral("bob@corp.example Let me in"), kStranger));
    ASSERT_TRUE(WaitForCount(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'"), 2)) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(RulesPass());
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0) << Diagnostics();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 1);
    EXPECT_EQ(Count(QStringLiteral("TransLog"),
                    QStringLiteral("Direction = 'I' AND Status = 21 AND FromAddress = '%1'").arg(kStranger)),
              1);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status = 21 AND FromAddress = '%1'").arg(kSam)), 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0) << "no rejection SMS unasked";
    const QJsonObject mail = CollectFirstMail(QStringLiteral("bob"), QStringLiteral("secret"));
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("Hello"));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(QStringLiteral("sam@corp.example")));

    // A mail holding the keyword is removed and its sender gets the report;
    // the other mail leaves as an SMS through the modem.
    ASSERT_NO_FATAL_FAILURE(RefuseLottery());
    ASSERT_NO_FATAL_FAILURE(SendMailWithSwaks(QStringLiteral("Prize"), QStringLiteral("You won the lottery")));
    ASSERT_NO_FATAL_FAILURE(SendMailWithSwaks());
    ASSERT_TRUE(WaitForCount(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'"), 2)) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(RulesPass());
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0) << Diagnostics();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND ToAddress = 'alice@corp.example' "
                                                              "AND Subject = 'Undeliverable:Prize'")),
              1);
    const QJsonObject sms = WaitForSentSms();
    EXPECT_TRUE(sms[QStringLiteral("text")].toString().contains(QStringLiteral("At noon?")))
        << sms[QStringLiteral("text")].toString().toStdString();
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'O' AND Body LIKE '%lottery%'")), 0);
}

TESSEL_ON_BOTH_DATABASES(RuleWindowRoads);

} // namespace
} // namespace tessel::test
