#pragma once

#include "support/testenv.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>

class QWidget;

namespace tessel::test {

// A private installation home and a private user settings folder (window
// placements) for one test.
class GuiHome {
public:
    GuiHome();
    ~GuiHome();
    GuiHome(const GuiHome&) = delete;
    GuiHome& operator=(const GuiHome&) = delete;

    QString path() const { return home_.path(); }

private:
    TempHome home_;
    QTemporaryDir config_;
    QByteArray previousConfig_;
    bool hadConfig_ = false;
};

// Saves a picture of the widget as NAME.png in TESSEL_SNAPSHOT_DIR (or the
// build folder's snapshots/). Returns the file written.
QString saveSnapshot(QWidget* widget, const QString& name);

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 20000);

// Writes a setting under the installation root (sub-key optional).
void setRootValue(const QString& valueName, const QString& value, const QString& subKey = QString());

} // namespace tessel::test
