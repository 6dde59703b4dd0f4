#include "ui/support/guienv.h"

#include "ui/settingsread.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QCoreApplication>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace tessel::test {

GuiHome::GuiHome()
{
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
}

GuiHome::~GuiHome()
{
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", previousConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString saveSnapshot(QWidget* widget, const QString& name)
{
    QString dir = qEnvironmentVariable("TESSEL_SNAPSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(TESSEL_DEFAULT_SNAPSHOT_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Let pending layouts run first, so the picture shows what a person would see.
    QCoreApplication::processEvents();
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull()) << "no picture of " << name.toStdString();
    EXPECT_TRUE(picture.save(file)) << "cannot save " << file.toStdString();
    return file;
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void setRootValue(const QString& valueName, const QString& value, const QString& subKey)
{
    ASSERT_TRUE(ui::writeRootText(valueName, value, subKey));
}

} // namespace tessel::test
