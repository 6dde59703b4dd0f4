#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QPlainTextEdit;

namespace tessel::ui {

// Runs one manual update check and shows what the checker reports: its
// UILog(QString) and EventLog(QString, int, QString, QString) signals (the
// Router's update checker). The Console's variant is green on black and
// separates messages by one line break instead of an empty line.
class UpdateCheckWindow : public QDialog {
    Q_OBJECT

public:
    // `start` begins the check; the checker ends itself when it is over.
    UpdateCheckWindow(bool isConsole, QObject* checker, const std::function<void()>& start, QWidget* parent = nullptr);
    ~UpdateCheckWindow() override;

    QString logText() const;
    QPlainTextEdit* log() const { return log_; }
    void append(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onUILog(const QString& message) { append(message); }
    void onEventLog(const QString&, int, const QString&, const QString& message) { append(message); }

private:
    void release();

    QPlainTextEdit* log_ = nullptr;
    QPointer<QObject> checker_;
    QString separator_;
};

} // namespace tessel::ui
