#pragma once

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;

namespace tessel::ui {

class UpdateChecker;

// Runs one manual update check and shows what the checker reports. The
// Console's variant is green on black and separates messages by one line
// break instead of an empty line.
class UpdateCheckWindow : public QDialog {
    Q_OBJECT

public:
    // Takes the checker (it ends itself when its check is over).
    UpdateCheckWindow(bool isConsole, UpdateChecker* checker, QWidget* parent = nullptr);
    ~UpdateCheckWindow() override;

    QString logText() const;
    QPlainTextEdit* log() const { return log_; }
    void append(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void release();

    QPlainTextEdit* log_ = nullptr;
    QPointer<UpdateChecker> checker_;
    QString separator_;
};

} // namespace tessel::ui
