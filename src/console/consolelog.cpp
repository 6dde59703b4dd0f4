#include "console/consolelog.h"

#include "ui/product.h"

#include <QDateTime>
#include <QListWidget>

namespace tessel::console {

QString ConsoleLog::source() { return ui::productName() + QStringLiteral(" Console:"); }

QString ConsoleLog::now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

void ConsoleLog::add(const QString& line)
{
    if (list_->count() > kMaxLines) {
        list_->clear();
        list_->addItem(now() + QStringLiteral(" (6) ") + ui::productName()
                       + QStringLiteral(": Console window full. Cleared by system"));
        list_->setCurrentRow(0);
    }
    list_->addItem(line);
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
    locked_ = false;
    addLocal(5, QStringLiteral(" Log window cleared by user"));
}

QString ConsoleLog::selectedText() const
{
    const QListWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

} // namespace tessel::console
