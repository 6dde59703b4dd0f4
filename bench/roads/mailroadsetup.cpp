/*
 * Prepares the data for a mail benchmark and measures the CPU time of processes.
 * WriteMailRoadUsers() creates the users, and WriteXmlCarrier() adds the prefix that covers their
 * mobile numbers, writes a request template and saves carrier settings that point at a loopback
 * HTTP port. The setup functions throw BenchFailure at the first write that fails, whereas
 * ProcessCpuMs() answers 0 when it cannot read a process.
 */
#include "mailroadsetup.h"

#include "benchfailure.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "linkwell/settings/carriersettings.h"
#include "platform/home/installhome.h"

#include <QFile>
#include <unistd.h>

namespace tessel::bench {

// Writes two users per number, one with a mobile number and one without. Number 7 gives mobile7
// with 447700900007, and user7.
void WriteMailRoadUsers(DataHandler& data, int users)
{
    for (int user = 0; user < users; ++user) {
        if (!data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("mobile%1").arg(user),
                            QStringLiteral("Mobile %1").arg(user), QString(), QString(),
                            QStringLiteral("mobile%1@corp.example").arg(user),
                            QStringLiteral("44770090000%1").arg(user), QString(), QString(), QString(),
                            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("1")) ||
            !data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("user%1").arg(user),
                            QStringLiteral("User %1").arg(user), QString(), QString(),
                            QStringLiteral("user%1@corp.example").arg(user), QString(), QString(),
                            QStringLiteral("user%1").arg(user), QString(), QStringLiteral("1"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")))
            throw BenchFailure(QStringLiteral("cannot write the users"));
    }
}

void WriteXmlCarrier(DataHandler& data, quint16 sinkPort)
{
    // The prefix has to match the start of the numbers built in WriteMailRoadUsers(), so the two
    // must change together.
    if (!data.WritePrefix(QStringLiteral("0"), QStringLiteral("4477009"), QStringLiteral("4"), QStringLiteral("0")))
        throw BenchFailure(QStringLiteral("cannot write the mobiles' prefix"));
    const QString templatePath = home::root() + QStringLiteral("/TCPost1.xml");
    QFile file(templatePath);
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request>\n  <account><username/><password/>"
                           "</account>\n  <message><from/><to/><text>placeholder</text></message>\n</request>\n";
    // Comparing the byte count catches a short write as well as an outright error.
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        throw BenchFailure(QStringLiteral("cannot write the XML template"));
    // Closing flushes the buffered template to disk before the settings that name it are saved.
    file.close();
    linkwell::settings::XmlCarrierSettings tc1;
    tc1.XMLSrv = QStringLiteral("http://127.0.0.1:%1/xmlgw").arg(sinkPort);
    tc1.PartnerID = QStringLiteral("77");
    tc1.TemplatePath = templatePath;
    if (!tc1.Save(data, RegLib()))
        throw BenchFailure(QStringLiteral("cannot save the XML carrier's settings"));
}

// Gives user plus system time in milliseconds. A result of 0 can mean an unreadable process as
// well as one that has used no measurable CPU.
double ProcessCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // After the command name (which may hold blanks): utime is the 14th field, stime the 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The split starts at the third field, the state, so index 11 is field 14 and index 12 is
    // field 15; 13 entries are the fewest that hold both.
    if (fields.size() < 13)
        return 0;
    // The fields count clock ticks: 150 and 50 at 100 ticks per second make 2000 ms.
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

} // namespace tessel::bench
