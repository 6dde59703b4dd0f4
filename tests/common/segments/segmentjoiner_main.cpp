// Stores and joins parts in a process of its own, on the installation's
// configured database (TESSEL_HOME), for the tests of joiners at once.
//
//   segment_joiner store SETS NUMBERS   parts NUMBERS (e.g. "1,3") of sets 1..SETS, each followed by a join
//   segment_joiner force SETS           forced joins of sets 1..SETS
#include "common/data/datahandler.h"
#include "common/segments/reassembly.h"
#include "platform/com/comerror.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace tessel;

namespace {

QString setHash(int set)
{
    return segments::SegmentHashFor(QStringLiteral("+6421000"), QString::number(set), QStringLiteral("3"), 1);
}

bool storePart(DataHandler& data, int set, int number)
{
    const QString text = QString(QChar(u'a' + number - 1));
    return data.StoreInboundSMSSegment(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("COM1"),
                                       QStringLiteral("SET%1PART%2").arg(set).arg(number), QStringLiteral("7-bit GSM"),
                                       QStringLiteral("Windows-1252"), QStringLiteral("6421000"), QString(),
                                       setHash(set), QString::number(set), QStringLiteral("3"),
                                       QString::number(number), text, QStringLiteral("1"), QStringLiteral("8"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const int sets = args[2].toInt();
    DataHandler data;
    try {
        for (int set = 1; set <= sets; ++set) {
            if (args[1] == QLatin1String("store")) {
                for (const QString& number : args.value(3).split(QLatin1Char(','))) {
                    if (!storePart(data, set, number.toInt()))
                        return 3;
                    segments::ReassembleSegments(data, setHash(set), 3, false);
                }
            } else {
                segments::ReassembleSegments(data, setHash(set), 3, true);
            }
        }
    } catch (const ComError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
