/*
 * Measures a window as it is laid out and lists in words what is cut off, squeezed or out of
 * reach. After pending layout work is done, the frame is compared with the screen, then each
 * visible child widget goes through the checks for buttons, list columns, input boxes and
 * captions. The enabled tab pages that were not open are then opened in turn and measured the same
 * way, and each tab widget is put back on its first page shown. Faults are recognised as repeats
 * by their wording, so the text built here also serves as their identity.
 */
#include "acceptance/wholeness.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace tessel::test {

namespace {

// Narrower than this, a box shows no more than a character or two.
constexpr int kReadableWidth = 40;
// A column shows at least this much of itself (or all of a narrower one).
constexpr int kColumnGlimpse = 20;

QString sizeText(const QSize& size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// Gives for example QPushButton cmdOK "OK"; the name and the caption are left out when empty.
QString describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char(' ') + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// The part of the widget that shows through its parents, in window coordinates.
QRect shownPart(const QWidget* widget, const QWidget* window)
{
    QRect part = widget->rect();
    const QWidget* at = widget;
    // Each step moves the rectangle into the parent's coordinates and clips it there, ending with
    // the window's own area. A button 80 px wide at x 250 in a parent 300 px wide keeps 50 px. One
    // scrolled wholly out of view ends up empty.
    while (at != window && at->parentWidget()) {
        part.translate(at->pos());
        at = at->parentWidget();
        part &= at->rect();
    }
    return part;
}

bool endsTheDialog(const QAbstractButton* button)
{
    QString text = button->text();
    // Mnemonics and arrows go before the comparison: "< &Back" becomes "back". The whole caption
    // must match, so "Save As" does not count.
    text.remove(QLatin1Char('&')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    static const QStringList closing{"ok", "cancel", "close", "apply", "yes", "no", "finish", "next", "back", "exit",
                                     "save", "done"};
    return closing.contains(text.trimmed().toLower());
}

void buttonFaults(QWidget* widget, QWidget* window, const QRect& screen, QStringList& faults)
{
    // A button box is checked as one piece; its buttons are also visited on their own by
    // shownFaults.
    const bool checked = qobject_cast<QDialogButtonBox*>(widget)
        || (qobject_cast<QAbstractButton*>(widget) && endsTheDialog(static_cast<QAbstractButton*>(widget)));
    if (!checked)
        return;
    // In window coordinates, like the result of shownPart, so that the two are equal exactly when
    // nothing is clipped.
    const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QRect shown = shownPart(widget, window);
    // The screen is asked only about a button the window shows whole, so one button yields at most
    // one of these two faults.
    if (shown != whole)
        faults << QStringLiteral("%1 at (%2, %3) %4 shows only %5 of it in the %6 window")
                      .arg(describe(widget))
                      .arg(whole.x())
                      .arg(whole.y())
                      .arg(sizeText(whole.size()), sizeText(shown.size()), sizeText(window->size()));
    else if (!screen.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())))
        faults << QStringLiteral("%1 lies past the edge of the screen").arg(describe(widget));
}

void columnFaults(QWidget* widget, QStringList& faults)
{
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(widget))
        header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(widget))
        header = table->horizontalHeader();
    // A view without a model has no columns to judge.
    if (!header || !header->model())
        return;
    // The viewport leaves out the scroll bar and a table's row header, so this is the width the
    // columns really share.
    const int visible = static_cast<QAbstractItemView*>(widget)->viewport()->width();
    for (int logical = 0; logical < header->count(); ++logical) {
        const int size = header->sectionSize(logical);
        if (header->isSectionHidden(logical) || size == 0)
            continue;
        const int start = header->sectionViewportPosition(logical);
        // With 300 px visible, a column 100 px wide starting at 290 is a fault (290 + 20 = 310),
        // while one only 8 px wide there fits (298).
        if (start + qMin(size, kColumnGlimpse) > visible)
            faults << QStringLiteral("%1: column \"%2\" starts at %3 px, past the %4 px the list shows")
                          .arg(describe(widget),
                               header->model()->headerData(logical, Qt::Horizontal).toString())
                          .arg(start)
                          .arg(visible);
    }
}

// A box for a few characters (a digit or two) needs only room for them and its
// frame; any other box the readable width.
int readableWidth(QWidget* widget)
{
    const auto* line = qobject_cast<QLineEdit*>(widget);
    // A line edit with no limit set has a very large maxLength and takes this way out, as do combo
    // and spin boxes.
    if (!line || line->maxLength() > 4)
        return kReadableWidth;
    constexpr int frameAndMargins = 8;
    // Two characters with digits 7 px wide need 14 + 8 = 22 px; four digits of 9 px would need 44
    // and are capped at 40.
    return qMin(kReadableWidth, line->fontMetrics().horizontalAdvance(QString(line->maxLength(), QLatin1Char('0')))
                                    + frameAndMargins);
}

void boxFaults(QWidget* widget, QStringList& faults)
{
    const bool box = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)
        || qobject_cast<QAbstractSpinBox*>(widget);
    if (!box)
        return;
    // The line inside an editable list or a spin box is measured with its owner.
    QWidget* owner = widget->parentWidget();
    if (qobject_cast<QLineEdit*>(widget) && (qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractSpinBox*>(owner)))
        return;
    // A read-only box cannot be typed in to scroll: what it says shows whole.
    if (auto* line = qobject_cast<QLineEdit*>(widget); line && line->isReadOnly()) {
        // displayText is what is painted, such as the mask characters of a password box; an empty
        // box is measured by its placeholder.
        const QString shown = line->text().isEmpty() ? line->placeholderText() : line->displayText();
        const QMargins text = line->textMargins();
        const int frame = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line);
        constexpr int lineMargin = 2; // QLineEdit's own, each side
        // A text of 100 px with a 2 px frame and no text margins needs 100 + 2 * (2 + 2) = 108 px.
        const int needed = line->fontMetrics().horizontalAdvance(shown) + text.left() + text.right()
            + 2 * (frame + lineMargin);
        if (line->width() < needed)
            faults << QStringLiteral("%1 is read-only and %2 px wide, \"%3\" needs %4")
                          .arg(describe(widget))
                          .arg(line->width())
                          .arg(shown)
                          .arg(needed);
    }
    // Read-only boxes come through here as well. The style's own minimum wins wherever it is
    // larger than the readable width.
    const QSize least = widget->minimumSizeHint();
    const int readable = qMax(readableWidth(widget), least.width());
    if (widget->width() < readable)
        faults << QStringLiteral("%1 is %2 px wide, needs %3").arg(describe(widget)).arg(widget->width()).arg(readable);
    if (widget->height() < least.height())
        faults << QStringLiteral("%1 is %2 px high, needs %3")
                      .arg(describe(widget))
                      .arg(widget->height())
                      .arg(least.height());
}

// Layouts and resizes are posted; a few rounds let them all land.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A caption (a label, a button's or a check box's text) narrower or lower
// than its own smallest size shows cut.
void captionFaults(QWidget* widget, QStringList& faults)
{
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap())
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    // Word-wrapped labels end here too, since their text was never taken; so do buttons showing
    // only an icon.
    if (text.isEmpty())
        return;
    QSize least = widget->minimumSizeHint();
    // A push button's smallest size is the style's usual button width; its
    // text needs only its own width and a margin.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        constexpr int buttonMargin = 6;
        // Only the width is replaced; the height still comes from the style's hint. The mnemonic
        // mark is not drawn and so not measured.
        least.setWidth(button->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + buttonMargin);
    }
    if (widget->width() < least.width() || widget->height() < least.height())
        faults << QStringLiteral("%1 is %2, its text needs %3")
                      .arg(describe(widget), sizeText(widget->size()), sizeText(least));
}

// The faults of what the window shows now (its current tab pages).
QStringList shownFaults(QWidget* window, const QRect& screen)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren also returns the contents of child windows, which are not part of this one.
        // Widgets on tab pages not in front are not visible to the window and wait for their page
        // to be opened.
        if (widget->window() != window || !widget->isVisibleTo(window))
            continue;
        buttonFaults(widget, window, screen, faults);
        columnFaults(widget, faults);
        boxFaults(widget, faults);
        captionFaults(widget, faults);
    }
    return faults;
}

void frameFaults(QWidget* window, const QRect& screen, QStringList& faults)
{
    const QRect frame = window->frameGeometry();
    // A frame larger than the screen can never lie within it, so its position is judged only when
    // the size fits.
    if (frame.width() > screen.width() || frame.height() > screen.height())
        faults << QStringLiteral("frame %1 is larger than the %2 screen")
                      .arg(sizeText(frame.size()), sizeText(screen.size()));
    else if (!screen.contains(frame))
        faults << QStringLiteral("frame at (%1, %2) %3 reaches past the %4 screen")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(sizeText(frame.size()), sizeText(screen.size()));
    // The smallest size the window can be made: its own, else its layout's.
    QSize least = window->minimumSize();
    const QSize hint = window->minimumSizeHint();
    // Width and height fall back separately. A widget without a layout may give a hint of -1,
    // which becomes 0, meaning no lower limit.
    if (least.width() == 0)
        least.setWidth(qMax(0, hint.width()));
    if (least.height() == 0)
        least.setHeight(qMax(0, hint.height()));
    // What the window system adds around the contents: a 410x330 frame on a 400x300 window gives
    // 10x30. A smallest size of 790x580 then needs 800x610 and fails on an 800x600 screen by its
    // height.
    const QSize margins = frame.size() - window->size();
    if (least.width() + margins.width() > screen.width() || least.height() + margins.height() > screen.height())
        faults << QStringLiteral("smallest size %1 (with its frame %2) does not fit the %3 screen")
                      .arg(sizeText(least), sizeText(least + margins), sizeText(screen.size()));
}

} // namespace

QStringList wholenessFaults(QWidget* window, const QRect& screen)
{
    settle();
    QStringList faults;
    frameFaults(window, screen, faults);
    const QStringList shown = shownFaults(window, screen);
    faults += shown;
    // Holds the wording without a tab prefix, so that a fault outside the pages, met again on
    // every page, is reported once.
    QSet<QString> seen(shown.begin(), shown.end());
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (tabs->window() != window || !tabs->isVisibleTo(window))
            continue;
        const int opened = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            // The opened page has been measured above, and an operator cannot reach a disabled
            // one.
            if (page == opened || !tabs->isTabEnabled(page))
                continue;
            tabs->setCurrentIndex(page);
            // A page just brought to the front may get its layout only through posted events;
            // measured earlier it would show old sizes.
            settle();
            for (const QString& fault : shownFaults(window, screen))
                if (!seen.contains(fault)) {
                    // The wording contains the measured sizes, so the same widget with another
                    // size on another page counts as a new fault.
                    seen.insert(fault);
                    faults << QStringLiteral("on tab \"%1\": %2").arg(tabs->tabText(page), fault);
                }
        }
        // Besides leaving the window as it was found, this makes the next tab widget be paged with
        // the others on their opened pages; combinations of pages are not tried.
        tabs->setCurrentIndex(opened);
    }
    return faults;
}

} // namespace tessel::test
