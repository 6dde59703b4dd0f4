#pragma once

#include "support/testenv.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <Qt>
#include <functional>

class QLineEdit;
class QTreeWidget;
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

// Captions of the visible buttons of every toolbar in the window that do not
// show whole in it (behind the overflow arrow, or cut by the window's edge).
QStringList cutToolbarButtons(QWidget* window);

// Texts of the visible labels and buttons in the window that are narrower
// than their text (a caption cut at the edge).
QStringList cutTexts(QWidget* window);

// Headers of the list's columns that do not lie whole within its viewport
// at the present scroll position (the stretched last one at its content width).
QStringList columnsOutOfView(const QTreeWidget* list);

// Puts TEXT in the box as typing would: marked as changed by the operator,
// which a text set by the window itself is not.
void typeInto(QLineEdit* box, const QString& text);

// As the operator types: a click puts the focus in the field (a field on
// a hidden tab brings its tab forward first), Ctrl+A and the keys of TEXT go
// to the widget that then has the focus, QApplication::focusWidget().
void typeByKeys(QWidget* field, const QString& text);
// A key pressed and released where a real keystroke goes: the focus widget.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 20000);

// Writes a setting under the installation root (sub-key optional).
void setRootValue(const QString& valueName, const QString& value, const QString& subKey = QString());

} // namespace tessel::test
