/*
 * Drives a ConsoleLog over a bare QListWidget and checks when it empties the list, which row it
 * selects and how the lock changes that. The fill helper puts rows straight into the widget, past
 * ConsoleLog::add, so that the tests can start from a chosen number of lines.
 */
#include "console/consolelog.h"

#include <QListWidget>
#include <gtest/gtest.h>

using tessel::console::ConsoleLog;

namespace {

void fill(QListWidget& list, int lines)
{
    QStringList texts;
    for (int i = 0; i < lines; ++i)
        texts.append(QString::number(i));
    list.addItems(texts);
}

TEST(ConsoleLog, AFullListIsClearedBeforeTheNextLine)
{
    for (bool locked : {false, true}) {
        QListWidget list;
        ConsoleLog log(&list);
        log.setLocked(locked);
        // The list is cleared only when it already holds more than kMaxLines; with exactly
        // kMaxLines the line is still appended, as the next test shows.
        fill(list, ConsoleLog::kMaxLines + 1);
        log.add(QStringLiteral("new line"));
        ASSERT_EQ(list.count(), 2);
        EXPECT_TRUE(log.line(0).endsWith(QStringLiteral(" (6) Tessel:Server: Console window full. Cleared by system")));
        EXPECT_EQ(list.item(1)->text(), QStringLiteral("new line"));
        // After clearing, row 0 is the notice and row 1 the new line. Unlocked, the selection
        // follows the newest line.
        EXPECT_EQ(list.currentRow(), locked ? 0 : 1);
    }
}

TEST(ConsoleLog, AListJustBelowTheLimitKeepsGrowing)
{
    QListWidget list;
    ConsoleLog log(&list);
    fill(list, ConsoleLog::kMaxLines);
    log.add(QStringLiteral("one more"));
    EXPECT_EQ(list.count(), ConsoleLog::kMaxLines + 1);
}

TEST(ConsoleLog, LockKeepsTheSelectionAndClearUnlocks)
{
    QListWidget list;
    ConsoleLog log(&list);
    log.add(QStringLiteral("a"));
    log.add(QStringLiteral("b"));
    EXPECT_EQ(list.currentRow(), 1);
    log.setLocked(true);
    list.setCurrentRow(0);
    log.add(QStringLiteral("c"));
    EXPECT_EQ(list.currentRow(), 0);
    log.clearByUser();
    EXPECT_FALSE(log.isLocked());
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(log.line(0).endsWith(QStringLiteral(" (5) Tessel:Server Console: Log window cleared by user")));
}

} // namespace
