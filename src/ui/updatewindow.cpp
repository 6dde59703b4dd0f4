/*
 * Shows the messages of an update check in a log window. The constructor builds the window,
 * connects the checker's signals and only then starts the check; every message goes through
 * append(). Closing the window cuts the connection but does not stop the check, so the checker may
 * outlive the window, or delete itself first.
 */
#include "ui/updatewindow.h"

#include "ui/readonlykeys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessel::ui {

UpdateCheckWindow::UpdateCheckWindow(bool isConsole, QObject* checker, const std::function<void()>& start,
                                     QWidget* parent)
    : QDialog(parent), checker_(checker), separator_(isConsole ? QStringLiteral("\n") : QStringLiteral("\n\n"))
{
    setObjectName(QStringLiteral("frmCheck4Updates"));
    setWindowTitle(QStringLiteral("Checking website for product updates.."));
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("txtLog"));
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    makeKeysReadOnly(log_, false);
    if (isConsole)
        log_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: #00c000; }"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    // Buttons in a dialog are auto-default otherwise, and Enter could press Close.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] {
        release();
        reject();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_, 1);
    layout->addLayout(buttons);
    resize(460, 300);

    if (checker_) {
        // The checker is known only as a QObject, so the signals are matched by their text at run
        // time; a renamed signal still compiles but no longer arrives.
        connect(checker_, SIGNAL(UILog(QString)), this, SLOT(onUILog(QString)));
        connect(checker_, SIGNAL(EventLog(QString, int, QString, QString)), this,
                SLOT(onEventLog(QString, int, QString, QString)));
    }
    // Starting comes last because a checker can report within the start call itself, and those
    // messages would be lost.
    if (start)
        start();
}

UpdateCheckWindow::~UpdateCheckWindow() { release(); }

QString UpdateCheckWindow::logText() const { return log_->toPlainText(); }

// The message keeps its own line feeds and the separator is added to them: "Connecting to
// server...\r\n" is followed by two line breaks in the Console and by three elsewhere.
void UpdateCheckWindow::append(const QString& message)
{
    QString text = message;
    text.remove(QLatin1Char('\r'));
    log_->setPlainText(log_->toPlainText() + text + separator_);
    // Setting the whole text puts the cursor back at the start, so the view is moved to the newest
    // message again.
    log_->moveCursor(QTextCursor::End);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void UpdateCheckWindow::keyPressEvent(QKeyEvent* event)
{
    // The base class would reject the dialog on Escape, so these keys are stopped here.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept(); // only Close and the close box end the window
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateCheckWindow::closeEvent(QCloseEvent* event)
{
    release();
    QDialog::closeEvent(event);
}

// Reached from the Close button, the close event and the destructor. The first call clears
// checker_, so later ones do nothing; the pointer also becomes null by itself when the checker is
// deleted.
void UpdateCheckWindow::release()
{
    // A check still running goes on inside the checker, unseen.
    if (checker_)
        checker_->disconnect(this);
    checker_ = nullptr;
}

} // namespace tessel::ui
