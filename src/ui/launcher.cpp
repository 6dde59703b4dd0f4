/*
 * Starts programs that sit beside the running one and hands addresses to the desktop, reporting
 * the outcome as a value.
 */
#include "ui/launcher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tessel::ui {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool programExists(const QString& fileName)
{
    const QFileInfo info(programFolder() + QLatin1Char('/') + fileName);
    return info.isFile() && info.isExecutable();
}

LaunchResult DesktopLauncher::startProgram(const QString& fileName, const QStringList& arguments)
{
    // Checked first, so that a missing or non-executable file is told apart from a start that
    // failed.
    if (!programExists(fileName))
        return LaunchResult::NotFound;
    // Detached, so the program outlives this one; Started says nothing about how it fares
    // afterwards.
    return QProcess::startDetached(programFolder() + QLatin1Char('/') + fileName, arguments) ? LaunchResult::Started
                                                                                              : LaunchResult::Failed;
}

bool DesktopLauncher::openUrl(const QString& address)
{
    // Accepts what a person would type: an address without a scheme gets one.
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace tessel::ui
