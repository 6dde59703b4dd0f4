/*
 * Maps class names to server programs, and program names to the executable to start and to the
 * socket and pid paths in the run directory. The table starts with fixed rows, and registration
 * can add or replace some; lookups and registrations take its mutex.
 */
#include "platform/rpc/classtable.h"

#include "platform/home/installhome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace tessel::rpc {

namespace {

struct Table {
    Table()
    {
        add(classes::GSMManager, "tessel-modemix");
        add(classes::Linkwell, "tessel-linkwell");
        add(classes::Portway, "tessel-portway");
        add(classes::Arbiter, "tessel-arbiter");
    }
    void add(const char* className, const char* program)
    {
        // Keys are lowered here, on lookup and on registration alike; a key stored otherwise would
        // never be found.
        programByClass.insert(QString::fromLatin1(className).toLower(), QString::fromLatin1(program));
    }

    QMutex mutex;
    QHash<QString, QString> programByClass; // key: lower-case class name
};

Table& table()
{
    // Built on first use, and only once even if several threads arrive together.
    static Table t;
    return t;
}

// The name is appended to a folder, so a slash or ".." could lead out of it: "tessel-arbiter"
// passes, "../x" does not.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

QString executableIn(const QString& dir, const QString& program)
{
    // Without this, an empty folder would turn into a search of the root directory.
    if (dir.isEmpty())
        return {};
    const QFileInfo info(dir + QLatin1Char('/') + program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

} // namespace

QString programForClass(const QString& className)
{
    Table& t = table();
    QMutexLocker lock(&t.mutex);
    return t.programByClass.value(className.toLower());
}

bool registerServerClass(const QString& className, const QString& program)
{
    if (className.trimmed().isEmpty() || !isPlainFileName(program))
        return false;
    Table& t = table();
    QMutexLocker lock(&t.mutex);
    t.programByClass.insert(className.toLower(), program);
    return true;
}

QString findServerProgram(const QString& program)
{
    if (!isPlainFileName(program))
        return {};
    // applicationDirPath needs the application object; before it exists, only TESSEL_BIN_DIR is
    // searched.
    if (QCoreApplication::instance()) {
        const QString own = executableIn(QCoreApplication::applicationDirPath(), program);
        if (!own.isEmpty())
            return own;
    }
    return executableIn(qEnvironmentVariable("TESSEL_BIN_DIR"), program);
}

QString serverSocketPath(const QString& program)
{
    return home::runDir() + QLatin1Char('/') + program + QStringLiteral(".sock");
}

QString serverPidPath(const QString& program)
{
    return home::runDir() + QLatin1Char('/') + program + QStringLiteral(".pid");
}

} // namespace tessel::rpc
