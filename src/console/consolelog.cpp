/*
 * Keeps a list widget as a log in which each item holds two forms of its line: the shown text,
 * with the level as a word, and the raw line under Qt::UserRole. Reading and recolouring go back
 * to the raw line, since the shown text has lost the digit that levelPattern looks for. Lines of
 * the Console's own pass from addLocal through add, which deals with overflow and selection, to
 * append, which makes the item.
 */
#include "console/consolelog.h"

#include "ui/product.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QListWidget>
#include <QRegularExpression>

namespace tessel::console {

QString ConsoleLog::source() { return ui::productName() + QStringLiteral(" Console:"); }

QString ConsoleLog::now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

namespace {

const QRegularExpression& levelPattern()
{
    // The blanks belong to the match, and the first match in the line decides.
    static const QRegularExpression pattern(QStringLiteral(" \\(([0-7])\\) "));
    return pattern;
}

// Errors and worse in red, warnings in amber; the rest keeps the list's green.
QColor levelColour(int level)
{
    if (level >= 0 && level <= 3)
        return QColor(0xff, 0x60, 0x60);
    if (level == 4)
        return QColor(0xff, 0xc0, 0x00);
    // An invalid colour tells append and setActive to leave the item's foreground alone.
    return {};
}

} // namespace

int ConsoleLog::levelOf(const QString& line)
{
    const QRegularExpressionMatch match = levelPattern().match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString ConsoleLog::levelName(int level)
{
    static const char* const names[] = {"Emergency", "Alert",  "Critical",    "Error",
                                        "Warning",   "Notice", "Information", "Debug"};
    return level >= 0 && level <= 7 ? QLatin1String(names[level]) : QString::number(level);
}

QString ConsoleLog::displayed(const QString& line)
{
    const QRegularExpressionMatch match = levelPattern().match(line);
    if (!match.hasMatch())
        return line;
    QString shown = line;
    // Only the digit is replaced: " (4) " becomes " (Warning) ".
    return shown.replace(match.capturedStart(1), match.capturedLength(1), levelName(match.captured(1).toInt()));
}

void ConsoleLog::add(const QString& line)
{
    // Tested before the new line goes in, so the list can reach 32736 lines.
    if (list_->count() > kMaxLines) {
        list_->clear();
        append(now() + QStringLiteral(" (6) ") + ui::productName()
               + QStringLiteral(": Console window full. Cleared by system"));
        list_->setCurrentRow(0);
    }
    append(line);
    if (!locked_)
        list_->setCurrentRow(list_->count() - 1);
}

void ConsoleLog::addLocal(int level, const QString& message)
{
    add(now() + QStringLiteral(" (") + QString::number(level) + QStringLiteral(") ") + source() + message);
}

void ConsoleLog::clearByUser()
{
    list_->clear();
    // Unlocked before the notice is added, so that add selects it.
    locked_ = false;
    addLocal(5, QStringLiteral(" Log window cleared by user"));
}

void ConsoleLog::append(const QString& line)
{
    auto* item = new QListWidgetItem(displayed(line), list_);
    item->setData(Qt::UserRole, line);
    const QColor colour = levelColour(levelOf(line));
    if (colour.isValid())
        item->setForeground(active_ ? colour : QColor(0x80, 0x80, 0x80));
}

void ConsoleLog::setActive(bool active)
{
    // Kept for append, so that lines arriving while the list is grey come in grey too.
    active_ = active;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const QColor colour = levelColour(levelOf(item->data(Qt::UserRole).toString()));
        if (colour.isValid())
            item->setForeground(active ? colour : QColor(0x80, 0x80, 0x80));
    }
}

QString ConsoleLog::line(int row) const
{
    const QListWidgetItem* item = list_->item(row);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString ConsoleLog::selectedText() const
{
    const QListWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace tessel::console
