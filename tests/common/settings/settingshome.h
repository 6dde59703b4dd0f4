#pragma once

#include "support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tessel::test {

// A private installation home plus a private user configuration folder
// (XDG_CONFIG_HOME), so that no test touches the machine's own settings.
class SettingsHome {
public:
    SettingsHome()
    {
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        previousXdg_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configDir().toUtf8());
    }
    ~SettingsHome()
    {
        if (hadXdg_)
            qputenv("XDG_CONFIG_HOME", previousXdg_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    SettingsHome(const SettingsHome&) = delete;
    SettingsHome& operator=(const SettingsHome&) = delete;

    QString path() const { return home_.path(); }
    QString configDir() const { return home_.filePath(QStringLiteral("config")); }
    QString machineHive() const { return home_.filePath(QStringLiteral("registry/machine.hive")); }
    QString userHive() const { return configDir() + QStringLiteral("/tesselserver/user.hive"); }

    // Writes a file below the home and returns its path.
    QString writeFile(const QString& name, const QByteArray& content) const
    {
        const QString file = home_.filePath(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            ADD_FAILURE() << "cannot write " << file.toStdString();
        return file;
    }

    // The permission bits of a file, as chmod writes them (0600).
    static int fileMode(const QString& file)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 07777);
    }

    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    TempHome home_;
    QByteArray previousXdg_;
    bool hadXdg_ = false;
};

} // namespace tessel::test
