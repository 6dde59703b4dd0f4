#pragma once

#include <QString>
#include <QStringList>

// Programs started and addresses opened by the windows go through this
// interface, so that tests record them instead.
namespace tessel::ui {

enum class LaunchResult { Started, NotFound, Failed };

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts a program of the installation's program folder by file name.
    virtual LaunchResult startProgram(const QString& fileName, const QStringList& arguments = {}) = 0;
    // Opens an address with the desktop's default handler.
    virtual bool openUrl(const QString& address) = 0;
};

// The program folder (where the running program lives) and the real desktop.
class DesktopLauncher : public Launcher {
public:
    LaunchResult startProgram(const QString& fileName, const QStringList& arguments) override;
    bool openUrl(const QString& address) override;
};

// The folder holding the running program, where its siblings are looked for.
QString programFolder();
bool programExists(const QString& fileName);

} // namespace tessel::ui
