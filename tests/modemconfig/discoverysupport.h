#pragma once

#include "platform/home/installhome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <signal.h>

// What the discovery tests share: the settings store's files as bytes,
// whether a process still runs, stand-in driver programs.
namespace tessel::test {

inline QMap<QString, QByteArray> StoreFiles()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(home::registryDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files.insert(f.fileName(), f.readAll());
        else
            files.insert(f.fileName(), QByteArray("<unreadable>"));
    }
    return files;
}

inline bool ProcessAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// An executable shell script that stands in for the driver program; its path.
inline QString WriteScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0)
        return {};
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace tessel::test
