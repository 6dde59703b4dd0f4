// What the transport service reads after the editors: a prefix added in the
// prefix editor sends a number to its network's carrier, and a cost added
// in the cost editor is the price written for that send; the transport's
// own outbound half and cost lookup, in this process, on both databases.
#include "carrow/testgateway.h"
#include "common/data/networklookup.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/outbound/smsoutbound.h"
#include "manager/installsettings/settingsfixture.h"
#include "manager/routing/costdialog.h"
#include "manager/routing/prefixdialog.h"
#include "linkwell/transportfixture.h"
#include "ui/support/doubles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Enters a prefix and costs through the real dialogs, then has an SMSOutbound poll the queue and
// checks what reached the test gateway, the log and the recorded price. The fixture owns the
// service and a record of its log, and its helpers fill the dialogs. The first test polls the same
// running service before and after the edits, so the order of its steps is the point of it. The
// second needs no service: it asks modCosts directly for the prices that the cost editor stored.
const QString kNumber = QStringLiteral("6440111");
const QString kBefore = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString kAfter = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
constexpr quint8 kXmlCarrier = 8;

class EditorsRoad : public TransportTest {
protected:
    // Members are destroyed only with the fixture, after TearDown, so the service is dropped by
    // hand before the base class takes its surroundings away.
    void TearDown() override
    {
        outbound.reset();
        TransportTest::TearDown();
    }

    // The settings and the connector mask are in place before GetConfig() reads the configuration,
    // and the log is watched before it too, so that a failed start can be explained by the dump.
    void startOutbound()
    {
        writeConf("G_PollingOut", "60");
        linkwell::SetConnectorMask(kXmlCarrier);
        linkwell::OutboundOptions options = fastOptions(1000);
        options.statusFlushMs = 0;
        outbound = std::make_unique<linkwell::SMSOutbound>(options);
        log.watch(outbound.get());
        ASSERT_TRUE(outbound->GetConfig()) << log.dump();
        ASSERT_TRUE(outbound->StartService()) << log.dump();
    }

    static void choose(QWidget* dialog, const char* name, const char* text)
    {
        auto* box = control<QComboBox>(dialog, name);
        box->setCurrentIndex(box->findText(QString::fromLatin1(text)));
        // findText gives -1 for an unknown text; this turns a misspelt entry into a failure
        // instead of an empty choice.
        ASSERT_GE(box->currentIndex(), 0) << text;
    }

    // Adds a cost item through the cost editor.
    void addCost(const char* name, const char* network, const char* start, const char* end, const char* value)
    {
        // A new dialog for each item, so nothing typed for the last one is left in its fields.
        routing::CostDialog dialog(boxes);
        control(&dialog, "txtCostName")->setText(QString::fromLatin1(name));
        control(&dialog, "txtStartTime")->setText(QString::fromLatin1(start));
        control(&dialog, "txtEndTime")->setText(QString::fromLatin1(end));
        control(&dialog, "txtCost")->setText(QString::fromLatin1(value));
        choose(&dialog, "dtcNetworks", network);
        choose(&dialog, "dtcDirection", "Outbound");
        dialog.clickAdd();
        // Items of every network come with a note; nothing else is shown.
        for (const RecordingBoxes::Box& box : boxes.shown)
            EXPECT_EQ(box.title, QStringLiteral("Please note")) << box.text.toStdString();
        boxes.shown.clear();
    }

    std::unique_ptr<linkwell::SMSOutbound> outbound;
    ServiceLog log;
    RecordingBoxes boxes;
};

TEST_P(EditorsRoad, APrefixAndACostFromTheEditorsRouteAndPriceTheNextSend)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    // Queued while no prefix covers the number, so the first poll finds an item but no route for
    // it.
    queueItem(kNumber, "before", kBefore);
    startOutbound();
    outbound->PollOutQueue();
    ASSERT_TRUE(gateway.requests.isEmpty()) << "no prefix yet: an unknown network";
    EXPECT_TRUE(log.has(3, "Unable to send message to '" + kNumber + "'. No Connector available for routing"))
        << log.dump();

    {
        routing::PrefixDialog prefixes(boxes);
        // Stored as 6440 once the plus is cut; kNumber, 6440111, begins with it.
        control(&prefixes, "txtNetworkPrefix")->setText(QStringLiteral("+6440"));
        choose(&prefixes, "dtcNetworks", "XML Carrier Network");
        prefixes.clickAdd();
        ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    }
    // Both items cover the whole day and the same direction, so time cannot decide between them:
    // the price must be 0.07 from the network's own item, not 1, although the general one was
    // entered first.
    addCost("Everyone", "All Networks", "00:00:00", "23:59:59", "1");
    addCost("XML", "XML Carrier Network", "00:00:00", "23:59:59", "0.07");

    queueItem(kNumber, "after", kAfter);
    // The service was neither restarted nor configured again, so it has to pick up the new prefix
    // and costs while running.
    outbound->PollOutQueue();
    ASSERT_FALSE(gateway.requests.isEmpty()) << log.dump();
    EXPECT_TRUE(gateway.requests.last().body.contains(kNumber.toLatin1())) << gateway.requests.last().body.toStdString();
    EXPECT_EQ(logStatus(kAfter, kNumber), QStringLiteral("1")) << log.dump();
    EXPECT_EQ(logCost(kAfter, kNumber).toDouble(), 0.07) << "the network's own item before all networks";
}

TEST_P(EditorsRoad, ACostFromTheEditorPricesTheSendsInItsBand)
{
    // This band runs over midnight, its start being later than its end. Both ends belong to it:
    // 23:30:00 and 06:00:00 cost 0.03, and one second later, at 06:00:01, the day's 0.05 begins.
    addCost("Night", "E-mail Carrier Network", "22:00:00", "06:00:00", "0.03");
    addCost("Day", "E-mail Carrier Network", "06:00:01", "21:59:59", "0.05");
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 2);
    const struct {
        const char* when;
        const char* direction;
        const char* cost;
    } cases[] = {
        {"2024-03-01 23:30:00", "O", "0.03"}, {"2024-03-01 06:00:00", "O", "0.03"},
        {"2024-03-01 06:00:01", "O", "0.05"}, {"2024-03-01 12:00:00", "O", "0.05"},
        {"2024-03-01 12:00:00", "I", "0"},
    };
    // Both items are for outbound messages, so an inbound one at noon finds no price and costs
    // "0".
    for (const auto& c : cases)
        EXPECT_EQ(modCosts::GetMessageCost(3, QString::fromLatin1(c.when), QString::fromLatin1(c.direction)),
                  QLatin1String(c.cost))
            << c.when << " " << c.direction;
    // No item for all networks exists in this test, so network 4 has nothing to fall back on.
    EXPECT_EQ(modCosts::GetMessageCost(4, "2024-03-01 12:00:00", "O"), QStringLiteral("0")) << "another network";
}

TESSEL_ON_BOTH_DATABASES(EditorsRoad);

} // namespace
} // namespace tessel::test
