/*
 * Helpers for window tests: a private settings folder, checks for captions that do not fit,
 * simulated typing, snapshots and waiting. The layout checks return the captions that fail, so an
 * empty list means none was found; the toolbar and text checks skip hidden widgets, so the window
 * must be shown first. The key helpers send events to the widget that has the focus. A failed
 * ASSERT in a helper marks the test as failed but leaves only the helper, and the test body goes
 * on.
 */
#include "ui/support/guienv.h"

#include "ui/settingsread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

namespace tessel::test {

GuiHome::GuiHome()
{
    // Kept apart from the value, because qgetenv gives an empty array both for an unset variable
    // and for one set to nothing.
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

QStringList cutToolbarButtons(QWidget* window)
{
    QStringList cut;
    for (QToolBar* toolbar : window->findChildren<QToolBar*>()) {
        if (!toolbar->isVisible())
            continue;
        // The button is compared in the toolbar's coordinates, the toolbar in the window's. If the
        // toolbar itself sticks out of the window, each of its visible captioned actions is
        // reported.
        const QRect inWindow(toolbar->mapTo(window, QPoint(0, 0)), toolbar->size());
        for (QAction* action : toolbar->actions()) {
            if (!action->isVisible() || action->isSeparator() || action->text().isEmpty())
                continue;
            QWidget* button = toolbar->widgetForAction(action);
            const bool whole = button && button->isVisible()
                               && toolbar->contentsRect().contains(button->geometry())
                               && window->rect().contains(inWindow);
            if (!whole)
                cut.append(action->text());
        }
    }
    return cut;
}

QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        // Check boxes, radio buttons and labels keep this hint. Other buttons get their own sum
        // below: a caption of 60 pixels with an icon of 16 needs 60 + 4 + 16 = 80.
        int needed = widget->minimumSizeHint().width();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            // A push button's hint has a least width of the style's; what
            // matters is its text (and picture).
            if (!qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget))
                needed = button->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 4
                         + (button->icon().isNull() ? 0 : button->iconSize().width());
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
            text = label->text();
        }
        // text is still empty for wrapped labels and for other kinds of widget, which are skipped
        // that way.
        if (!text.isEmpty() && widget->width() < needed)
            cut.append(text);
    }
    return cut;
}

QStringList columnsOutOfView(const QTreeWidget* list)
{
    const QHeaderView* header = list->header();
    const int last = header->count() - 1;
    const QFontMetrics metrics(list->font());
    QStringList out;
    for (int column = 0; column <= last; ++column) {
        if (list->isColumnHidden(column))
            continue;
        int width = header->sectionSize(column);
        // A stretched last section says nothing about its text, so the widest of the header and
        // the top-level rows counts, plus 8. Text 60 wide at position 180 reaches 248 and does not
        // fit a viewport of 240.
        if (column == last) {
            width = QFontMetrics(header->font()).horizontalAdvance(list->headerItem()->text(column)) + 8;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                width = qMax(width, metrics.horizontalAdvance(list->topLevelItem(row)->text(column)) + 8);
        }
        if (header->sectionViewportPosition(column) + width > list->viewport()->width())
            out.append(list->headerItem()->text(column));
    }
    return out;
}

void typeInto(QLineEdit* box, const QString& text)
{
    box->setText(text);
    // Must follow setText, which clears the modified flag.
    box->setModified(true);
}

void typeByKeys(QWidget* field, const QString& text)
{
    // Climbs through the ancestors. The pages of a QTabWidget sit in an inner QStackedWidget, so a
    // widget with those two above it is a page and is brought forward; nested tabs are handled on
    // the way up.
    for (QWidget* page = field; page; page = page->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(page);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(4, field->height() / 2));
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "the click put the focus nowhere";
    // Selects the old text so that the first key replaces it. An empty TEXT sends no such key,
    // hence the Delete.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    // A key of another script comes as its text, as a keyboard layout sends it.
    for (const char32_t ch : text.toUcs4()) {
        // The focus widget is asked for anew with each character, because a key may move the
        // focus.
        if (ch >= 0x20 && ch < 0x7f)
            QTest::keyClick(QApplication::focusWidget(), char(ch));
        else
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString::fromUcs4(&ch, 1),
                                Qt::NoModifier);
    }
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the focus";
    QTest::keyClick(focus, key, modifiers);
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
    // A null picture or a failed save marks the test as failed, yet the path is returned all the
    // same.
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull()) << "no picture of " << name.toStdString();
    EXPECT_TRUE(picture.save(file)) << "cannot save " << file.toStdString();
    return file;
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop, and one that comes true in the last round still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the short sleep keeps this loop
        // from spinning.
        QThread::msleep(2);
    }
    return true;
}

void setRootValue(const QString& valueName, const QString& value, const QString& subKey)
{
    ASSERT_TRUE(ui::writeRootText(valueName, value, subKey));
}

} // namespace tessel::test
