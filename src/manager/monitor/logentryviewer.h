#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;

namespace tessel::monitor {

// "Event Properties" and "Transaction Properties": the row selected in a
// log view's list, in full; Up and Down step through the list with
// wrap-around. Reads nothing from the database.
class LogEntryViewer : public QDialog {
    Q_OBJECT
public:
    LogEntryViewer(QTreeWidget* list, bool eventLog, QWidget* parent = nullptr);
    void stepDown();
    void stepUp();
    QString valueOf(const QString& labelName) const;

private:
    void showSelected();
    QLabel* addLine(const QString& name, const QString& caption);

    QTreeWidget* list_;
    bool eventLog_;
    QWidget* page_ = nullptr;
    QList<QLabel*> values_;
    QPlainTextEdit* details_ = nullptr;
};

// The date and time parts of a list's date/time text, in the system's short
// date and long time forms; the text itself when it is no date.
QString shortDateOf(const QString& dateTime);
QString longTimeOf(const QString& dateTime);

} // namespace tessel::monitor
