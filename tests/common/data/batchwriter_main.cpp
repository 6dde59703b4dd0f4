// Writes one gateway item in a batch whose commit does not wait for the
// disk, on the installation's configured database (TESSEL_HOME), then says
// "committed" and waits until it is killed (or its input ends), so that a
// test can kill it right after such a commit.
//
//   batch_writer ADDRESS
#include "common/data/datahandler.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tessel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 2;
    DataHandler data;
    try {
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Immediate, DataBatch::Flush::Later);
        QString id = QStringLiteral("kept-after-kill"), content = QStringLiteral("Windows-1252"),
                subject = QStringLiteral("Hello"), body = QStringLiteral("Body text");
        if (!data.WriteGWItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("127.0.0.1"), id, content,
                              QStringLiteral("from@example.org"), QString(), args[1], subject, body,
                              QStringLiteral("I"), QString(), QStringLiteral("0")))
            return 3;
        batch.Commit();
    } catch (const ComError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::printf("committed\n");
    std::fflush(stdout);
    // The connection stays open: a kill, not a close, ends the process.
    while (std::getchar() != EOF) {
    }
    return 0;
}
