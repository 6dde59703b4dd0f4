#pragma once

#include <QString>

class QListWidget;

// The Console's log list: lines in arrival order, newest last. Unless it is
// locked, each new line becomes the selected one, which keeps the newest
// line in view. A list that already holds more than 32735 lines is cleared
// before the next line.
namespace tessel::console {

class ConsoleLog {
public:
    static constexpr int kMaxLines = 32735;

    explicit ConsoleLog(QListWidget* list) : list_(list) {}

    void add(const QString& line);
    // A line of the Console's own: time, " (", level, ") ", the source, message.
    void addLocal(int level, const QString& message);
    void clearByUser();
    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    QString selectedText() const;

    static QString source(); // "Tessel:Server Console:"
    static QString now();

private:
    QListWidget* list_;
    bool locked_ = false;
};

} // namespace tessel::console
