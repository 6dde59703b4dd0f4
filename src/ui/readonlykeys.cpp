/*
 * Puts an event filter in front of a text box that swallows key events before the box sees them,
 * letting through a few keys by their code.
 */
#include "ui/readonlykeys.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QObject>
#include <QPlainTextEdit>

namespace tessel::ui {

namespace {

class KeyGate : public QObject {
public:
    KeyGate(QObject* parent, bool allowMoves) : QObject(parent), allowMoves_(allowMoves) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // ShortcutOverride comes before the key press and lets a box claim a key from the window's
        // shortcuts, so it is held back too.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool move = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End
            || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right
            || key == Qt::Key_Down;
        // Modifiers are not looked at: Shift with an arrow key passes and can extend the
        // selection, while Ctrl+C is swallowed.
        if (allowMoves_ && move)
            return false;
        // Tab and Escape still move the focus and close dialogs.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)
            return false;
        return true;
    }

private:
    bool allowMoves_;
};

} // namespace

void makeKeysReadOnly(QWidget* textBox, bool allowMoves)
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(textBox)) {
        edit->setReadOnly(true);
        // Has to follow setReadOnly(), which sets interaction flags of its own.
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    // The box owns its gate. A second call adds another gate, and the stricter of the two wins.
    textBox->installEventFilter(new KeyGate(textBox, allowMoves));
}

} // namespace tessel::ui
