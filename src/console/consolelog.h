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
    // Greys every line while a dialog is open (false), or gives them their
    // colours back (true).
    void setActive(bool active);
    // The line of a row as it came (the list shows it with the level's name).
    QString line(int row) const;

    static QString source(); // "Tessel:Server Console:"
    static QString now();

    // The level of a log line (" (4) " after its time), -1 when it has none.
    static int levelOf(const QString& line);
    // The severity's name of a level: "Warning" for 4; the number for others.
    static QString levelName(int level);
    // The line as the list shows it: the level by its name.
    static QString displayed(const QString& line);

private:
    void append(const QString& line);

    QListWidget* list_;
    bool locked_ = false;
    bool active_ = true;
};

} // namespace tessel::console
