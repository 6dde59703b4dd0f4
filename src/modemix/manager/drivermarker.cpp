/*
 * Keeps counted holds in two hash tables under one mutex: a handle leads to its name and the name
 * to its count, so the handle alone is enough to give a hold back.
 */
#include "modemix/manager/drivermarker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <unistd.h>

namespace tessel::modemix {

namespace {

struct Marks {
    QMutex mutex;
    QHash<QString, int> holds;       // name -> holds
    QHash<qint16, QString> handles;  // handle -> name
    qint16 next = 0;
};

Marks& marks()
{
    static Marks m;
    return m;
}

} // namespace

QString DriverMarkerName()
{
    // Without an application object the path is empty and the name is the process id alone.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return QFileInfo(path).completeBaseName() + QString::number(::getpid());
}

qint16 MarkDriver(const QString& name)
{
    Marks& m = marks();
    QMutexLocker lock(&m.mutex);
    // After 32767 the numbers start again at 1, passing over handles still held, so 0 stays free
    // to mean no hold.
    do {
        m.next = qint16(m.next == 32767 ? 1 : m.next + 1);
    } while (m.handles.contains(m.next));
    m.handles.insert(m.next, name);
    ++m.holds[name];
    return m.next;
}

bool IsDriverMarked(const QString& name)
{
    Marks& m = marks();
    QMutexLocker lock(&m.mutex);
    return m.holds.value(name) > 0;
}

void UnmarkDriver(qint16 handle)
{
    if (handle == 0)
        return;
    Marks& m = marks();
    QMutexLocker lock(&m.mutex);
    const auto it = m.handles.find(handle);
    if (it == m.handles.end())
        return;
    // Copied, because erasing the entry ends the iterator's use.
    const QString name = it.value();
    m.handles.erase(it);
    if (--m.holds[name] <= 0)
        m.holds.remove(name);
}

} // namespace tessel::modemix
