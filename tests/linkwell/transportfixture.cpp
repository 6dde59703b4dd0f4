/*
 * Gives the transport tests a database they can fill and make fail at will, and a log they can
 * search. Tests write settings, prefixes, costs and queued items through fresh data handlers, then
 * read the outcome back with plain SQL. The options from fastOptions hand the service data
 * handlers whose calls pass through SwitchableDataAccess, which counts them and either throws or
 * forwards to the real layer. All those access objects share one Switch with the fixture, so a
 * test changes their behaviour while the service is running. Settings belong before the service
 * starts, and waitFor then lets its events arrive.
 */
#include "transportfixture.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/core/connectormask.h"
#include "platform/data/sqldataaccess.h"
#include "platform/rpc/eventwait.h"

#include <QDeadlineTimer>
#include <sstream>

namespace tessel::test {

// Both the type and the whole message must match; contains() below is the looser search, taking a
// part of the text under any type.
bool ServiceLog::has(qint32 type, const QString& message) const
{
    for (const ServiceLine& line : lines)
        if (line.type == type && line.message == message)
            return true;
    return false;
}

bool ServiceLog::contains(const QString& part) const
{
    for (const ServiceLine& line : lines)
        if (line.message.contains(part))
            return true;
    return false;
}

// Counts exact matches only, so a test can tell a line logged once from one that was repeated.
qsizetype ServiceLog::count(const QString& message) const
{
    qsizetype n = 0;
    for (const ServiceLine& line : lines)
        n += line.message == message ? 1 : 0;
    return n;
}

// Meant for failure messages: one line per event in order of arrival, with the time left out.
std::string ServiceLog::dump() const
{
    std::ostringstream out;
    for (const ServiceLine& line : lines)
        out << line.type << " " << line.source.toStdString() << " " << line.message.toStdString() << "\n";
    return out.str();
}

// The Switch is shared rather than copied, so a change the test makes after construction takes
// effect at the next call.
SwitchableDataAccess::SwitchableDataAccess(std::shared_ptr<Switch> control)
    : control_(std::move(control)), real_(std::make_unique<SqlDataAccess>(SqlDataAccessOptions{2000}))
{
}

SwitchableDataAccess::~SwitchableDataAccess() = default;

void SwitchableDataAccess::check(const QString& procedureName)
{
    // The order matters: the call is counted even if it fails, and the hook runs before the
    // switches are read, so a hook that sets `all` makes this very call fail.
    ++control_->calls;
    if (control_->before)
        control_->before(procedureName);
    if (control_->all || control_->procedures.contains(procedureName))
        throw ComError(error::GenericFailure, QStringLiteral("Microsoft OLE DB Provider for SQL Server"),
                       QStringLiteral("The database is not reachable"));
}

RecordSetPtr SwitchableDataAccess::ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                                      qint32& commandType, SPParameters& params)
{
    // check() throws before the real layer is touched, so a call that is to fail leaves the
    // database unchanged.
    check(procedureName);
    return real_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
}

qint32 SwitchableDataAccess::ExecuteSP(const QString& procedureName, const QString& connectionString,
                                       qint32& commandType, SPParameters& params)
{
    check(procedureName);
    return real_->ExecuteSP(procedureName, connectionString, commandType, params);
}

void SwitchableDataAccess::ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls,
                                      bool stopAtFailure)
{
    // The whole group is looked through before anything runs. One call that is to fail sends the
    // entire group to the base class's version instead of the real layer's group path.
    for (const ProcedureCall& call : calls)
        if (control_->all || control_->procedures.contains(call.procedureName)) {
            DataAccess::ExecuteSPs(connectionString, calls, stopAtFailure);
            return;
        }
    // The group path bypasses check(), so its calls are counted here one by one: a group of three
    // adds 3, as three single calls would.
    control_->calls += int(calls.size());
    real_->ExecuteSPs(connectionString, calls, stopAtFailure);
}

void TransportTest::SetUp()
{
    DatabaseTest::SetUp();
    // The mask is set through a free function and so is not tied to one test object; clearing it
    // keeps a previous test's connectors out of this one.
    linkwell::SetConnectorMask(0);
}

void TransportTest::writeConf(const QString& name, const QString& value)
{
    auto handler = makeHandler();
    // A failed ASSERT leaves only this method: the caller goes on, with the test already marked as
    // failed.
    ASSERT_TRUE(handler->WriteConfItem(QStringLiteral("Linkwell"), name, value, false)) << name.toStdString();
}

void TransportTest::setConnectors(quint8 mask)
{
    // Each bit is one switch, and cleared bits are written as "0" too, so an earlier mask leaves
    // nothing on. Mask 10 is 8 + 2: Hlnk and TC1 are turned on, the other three off.
    writeConf(QStringLiteral("Modx_Enabled"), mask & 1 ? "1" : "0");
    writeConf(QStringLiteral("Hlnk_Enabled"), mask & 2 ? "1" : "0");
    writeConf(QStringLiteral("VF2_Enabled"), mask & 4 ? "1" : "0");
    writeConf(QStringLiteral("TC1_Enabled"), mask & 8 ? "1" : "0");
    writeConf(QStringLiteral("VF1_Enabled"), mask & 16 ? "1" : "0");
}

void TransportTest::addPrefix(const QString& prefix, int network)
{
    auto handler = makeHandler();
    ASSERT_TRUE(handler->WritePrefix(QStringLiteral("0"), prefix, QString::number(network), QStringLiteral("0")));
}

void TransportTest::addCost(int network, const QString& value)
{
    auto handler = makeHandler();
    QString costID = QStringLiteral("0");
    ASSERT_TRUE(handler->WriteCost(costID, QStringLiteral("Cost %1").arg(network), QStringLiteral("00:00:00"),
                                   QStringLiteral("00:00:00"), value, QString::number(network), QStringLiteral("O"),
                                   QStringLiteral("1")));
}

void TransportTest::configureXmlCarrier(const QString& url)
{
    auto data = makeHandler();
    RegLib registry;
    // Fields not assigned here are saved with the defaults of the settings type.
    linkwell::settings::XmlCarrierSettings tc1;
    tc1.XMLSrv = url;
    tc1.PartnerID = QStringLiteral("77");
    tc1.TemplatePath = sourceDir() + QStringLiteral("/tests/linkwell/TCPost1.xml");
    ASSERT_TRUE(tc1.Save(*data, registry));
}

void TransportTest::configureMailCarrier(const QString& port)
{
    auto data = makeHandler();
    RegLib registry;
    linkwell::settings::MailCarrierSettings vf1;
    vf1.SMTPSrv = QStringLiteral("127.0.0.1");
    vf1.PortOut = port;
    vf1.DomainName = QStringLiteral("sms.carrier.example");
    vf1.SMTPUserName = QStringLiteral("gateway.example");
    ASSERT_TRUE(vf1.Save(*data, registry));
}

QString TransportTest::queueItem(const QString& toAddress, const QString& body, const QString& messageID,
                                 const QString& source)
{
    // This method returns a value, so it checks with EXPECT: the ASSERT macros need a function
    // returning void.
    auto handler = makeHandler();
    EXPECT_TRUE(handler->WriteSMSItem(QString(), source, messageID, QStringLiteral("Windows-1252"),
                                      QStringLiteral("ann@example.org"), QStringLiteral("Ann"), toAddress,
                                      QStringLiteral("Subject"), body, QStringLiteral("O")));
    // The queue holds one row with the full address list, the log one row per recipient: "a;b"
    // makes one queue item and two log entries under the same message ID. An empty address still
    // makes one entry, since splitting it yields one empty part.
    for (const QString& to : toAddress.split(QLatin1Char(';'))) {
        QString cost;
        EXPECT_TRUE(handler->WriteTransLog(QString(), messageID, QStringLiteral("Windows-1252"),
                                           QStringLiteral("ann@example.org"), QStringLiteral("Ann"), to, QString(),
                                           QStringLiteral("Subject"), body, QStringLiteral("O"), QString(), cost,
                                           QStringLiteral("0"), QStringLiteral("0")));
    }
    // The new item is taken to be the one with the highest ID, so nothing else may add to the
    // queue in the meantime.
    return scalar(QStringLiteral("SELECT max(SMSQID) FROM SMSQueue")).toString();
}

qint64 TransportTest::queueCount()
{
    return rowCount(QStringLiteral("SMSQueue"));
}

QString TransportTest::itemField(const QString& smsqid, const QString& field)
{
    // Both values go into a single arg() call, which fills the places in one pass: a percent sign
    // inside a value is not taken for another place.
    return scalar(QStringLiteral("SELECT %1 FROM SMSQueue WHERE SMSQID = %2").arg(field, smsqid)).toString();
}

QString TransportTest::logStatus(const QString& messageID, const QString& toAddress)
{
    return scalar(QStringLiteral("SELECT Status FROM TransLog WHERE MessageID = '%1' AND ToAddress = '%2'")
                      .arg(messageID, toAddress))
        .toString();
}

QString TransportTest::logCost(const QString& messageID, const QString& toAddress)
{
    return scalar(QStringLiteral("SELECT Cost FROM TransLog WHERE MessageID = '%1' AND ToAddress = '%2'")
                      .arg(messageID, toAddress))
        .toString();
}

linkwell::OutboundOptions TransportTest::fastOptions(int msPerSecond)
{
    linkwell::OutboundOptions options;
    options.clock.msPerSecond = msPerSecond;
    options.xmlRequestTimeoutMs = 1500;
    options.driverShutdownTimeoutMs = 5000;
    // The lambda copies the shared pointer, so the Switch lives as long as the options or any
    // access object made from them, even past the fixture. Change the Switch's fields to steer a
    // running service; pointing dbSwitch at a new object would not reach it.
    options.lookupAccess = [control = dbSwitch] { return std::make_unique<SwitchableDataAccess>(control); };
    options.dataHandlers = [control = dbSwitch] {
        // The handler gets a factory instead of an access object, and what it makes shares the
        // same Switch, so calls from all handlers add up in one counter.
        return std::make_unique<DataHandler>([control] { return std::make_unique<SwitchableDataAccess>(control); });
    };
    return options;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // The time starts to run here, not at the first check. A timeout of -1 makes a deadline that
    // never expires.
    return rpc::waitUntil(condition, 10, QDeadlineTimer(timeoutMs));
}

} // namespace tessel::test
