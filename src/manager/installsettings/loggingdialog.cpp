/*
 * Shows the logging settings as a form and stores them once it is confirmed. The constructor
 * builds the boxes and fills them from a loaded LoggingOptions; checkAndSave() reads them into a
 * new one, checks in stages, asks about Verbose and saves last, so a refusal at any stage leaves
 * the store untouched. The SMS address is checked both when the focus leaves its box, through
 * eventFilter(), and again in checkAndSave(). Mode buttons and target boxes are indexed by the
 * Mode and Target numbers of LoggingOptions, so the order of the captions must follow those enums.
 */
#include "manager/installsettings/loggingdialog.h"

#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessel::installsettings {

LoggingDialog::LoggingDialog(ui::MessageBoxes& boxes, QWidget* parent, ui::UserPicker pickEmailUser,
                             ui::UserPicker pickSMSUser)
    : SettingsDialog(QStringLiteral("frmConfLogging"), QStringLiteral("Logging Options"), boxes, parent)
{
    // One pointer serves all the groups: frame() sets it to the new group's grid, so a group's
    // rows must be added before the next call of frame().
    QGridLayout* grid = nullptr;
    auto* top = new QHBoxLayout;
    QGroupBox* modes = frame(QStringLiteral("fraLogMode"), QStringLiteral("Logging Mode"), grid);
    // Positions 0, 1 and 2 are Silent, Normal and Verbose, the numbers saved as the mode.
    optionButtons(grid, QStringLiteral("optLogMode"),
                  {{"&Silent", "Choose silent logging. (Errors only)"},
                   {"&Normal", "Choose normal logging. (General events + all errors)"},
                   {"&Verbose", "Choose verbose logging. (Everything logged)"}},
                  mode_, true);
    top->addWidget(modes);
    QGroupBox* options = frame(QStringLiteral("fraLogOptions"), QStringLiteral("Log Options"), grid);
    // The fourth target is the system log (syslog) on this platform.
    const char* captions[] = {"Conso&le", "Log &File", "&Database", "S&ystem Log (syslog)", "SMTP M&ail",
                              "S&MS Message"};
    const char* tips[] = {"Select console logging", "Select text file logging", "Select database logging",
                          "Select system log (syslog) logging. NOTE: Only errors are logged.",
                          "Select SMTP mail logging. NOTE: Only errors are logged.",
                          "Select SMS message logging. NOTE: Only errors are logged."};
    // Fills by columns, three to a column: Console, File and Database on the left, system log,
    // mail and SMS on the right. Mail, i = 4, lands in row 1, column 1.
    for (int i = 0; i < 6; ++i) {
        target_[i] = checkBox(QStringLiteral("chkLogType%1").arg(i), QString::fromLatin1(captions[i]),
                              QString::fromLatin1(tips[i]), options);
        grid->addWidget(target_[i], i % 3, i / 3);
    }
    top->addWidget(options, 1);
    body()->addLayout(top);

    QGroupBox* file = frame(QStringLiteral("fraLogFile"), QStringLiteral("Log File"), grid);
    logFile_ = textBox(grid, 0, QStringLiteral("txtLogFile"), QStringLiteral("File Name:"),
                       QStringLiteral("Location and name of logfile"), file);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), file);
    browse->setObjectName(QStringLiteral("cmdBrowse"));
    grid->addWidget(browse, 0, 2);
    connect(browse, &QPushButton::clicked, this, &LoggingDialog::browse);
    body()->addWidget(file);

    QGroupBox* smtp = frame(QStringLiteral("fraSMTPServer"), QStringLiteral("SMTP Server"), grid);
    dropbay_ = textBox(grid, 0, QStringLiteral("txtDropbay"), QStringLiteral("Server:"),
                       QStringLiteral("Target SMTP Host name or IP address"), smtp);
    smtpPort_ = textBox(grid, 1, QStringLiteral("txtSMTPPort"), QStringLiteral("Port:"),
                        QStringLiteral("Target SMTP Server port number"), smtp);
    sendTo_ = textBox(grid, 2, QStringLiteral("txtSMTPSendTo"), QStringLiteral("Send To:"),
                      QStringLiteral("Target user. (E-mail address format)"), smtp);
    // The picker is moved into the button's set-up, so the parameter must not be used after this
    // line.
    userListButton(grid, 2, QStringLiteral("cmdEmailUserList"), sendTo_, std::move(pickEmailUser));
    body()->addWidget(smtp);
    QGroupBox* sms = frame(QStringLiteral("fraSMS"), QStringLiteral("SMS"), grid);
    sms_ = textBox(grid, 0, QStringLiteral("txtSMSAddress"), QStringLiteral("Address:"),
                   QStringLiteral("SMS Address (Mobile number)"), sms);
    userListButton(grid, 0, QStringLiteral("cmdSMSUserList"), sms_, std::move(pickSMSUser));
    body()->addWidget(sms);

    // From here on the box's events pass through eventFilter() first, which is how the dialog
    // learns that the focus has left it.
    sms_->installEventFilter(this);

    LoggingOptions s;
    s.load();
    // The loaded mode is used as an index as it stands; load() asks choiceOf() for one of three
    // choices.
    mode_[s.mode]->setChecked(true);
    for (int i = 0; i < 6; ++i)
        target_[i]->setChecked(s.targets[i]);
    logFile_->setText(s.logFile);
    dropbay_->setText(s.dropbay);
    // setText() clears the box's modified flag. checkAndSave() relies on that to tell a port the
    // operator typed from one that was loaded.
    smtpPort_->setText(s.smtpPort);
    sendTo_->setText(s.smtpSendTo);
    sms_->setText(s.smsAddress);
    note()->setText(restartRouterNote());
}

// Leaving the SMS address: the "+" goes; a number with letters in it keeps
// the focus in the box.
bool LoggingDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sms_ && event->type() == QEvent::FocusOut) {
        // A copy, since checkSmsAddress() changes the text it is given: "+4915" comes back as
        // "4915".
        QString text = sms_->text();
        const Check refusal = LoggingOptions::checkSmsAddress(text);
        // Written back when the text has changed and not otherwise, since setText() moves the
        // cursor to the end and drops the undo history.
        if (text != sms_->text())
            sms_->setText(text);
        if (refusal) {
            boxes().show(this, ui::BoxIcon::Critical, refusal->title, refusal->text);
            // The focus is still on its way to another widget here, so asking for it back at once
            // could be undone. The zero timer waits until control returns to the event loop; with
            // the box as its context, the call is dropped if the box is destroyed first.
            QTimer::singleShot(0, sms_, [box = sms_] { box->setFocus(); });
        }
    }
    // The event goes on to the base class even after a refusal, so the line edit can still finish
    // its own handling of the lost focus.
    return SettingsDialog::eventFilter(watched, event);
}

Check LoggingDialog::checkAndSave()
{
    LoggingOptions s;
    // With no button checked, the mode stays at the Normal a new LoggingOptions starts with.
    for (int i = 0; i < 3; ++i)
        if (mode_[i]->isChecked())
            s.mode = i;
    for (int i = 0; i < 6; ++i)
        s.targets[i] = target_[i]->isChecked();
    s.logFile = logFile_->text();
    s.dropbay = dropbay_->text();
    s.smtpPort = smtpPort_->text();
    // A port typed outside the range is refused, never replaced by another;
    // a stored one left alone is kept as it is.
    if (smtpPort_->isModified())
        if (Check refusal = checkWholeNumber(s.smtpPort, 1, 65535, QStringLiteral("The SMTP Server's Port"),
                                             smtpPort_->objectName()))
            return refusal;
    s.smtpSendTo = sendTo_->text();
    // Enter leaves the focus in the box: its check runs here as on leaving it.
    QString sms = sms_->text();
    // The check works on a copy, so after a refusal the box still shows what was typed, with its
    // "+".
    if (Check refusal = LoggingOptions::checkSmsAddress(sms))
        return refusal;
    if (sms != sms_->text())
        sms_->setText(sms);
    s.smsAddress = sms;
    // Runs after the "+" is gone, so the checks of the switched-on targets see the number that
    // will be stored.
    if (Check refusal = s.validate())
        return refusal;
    // Asked after all the checks, so a form that is refused does not bring up the question first.
    // For the other modes the left side is false and no box appears.
    if (s.mode == LoggingOptions::Verbose
        && boxes().show(this, ui::BoxIcon::Question, LoggingOptions::verboseTitle(), LoggingOptions::verboseQuestion(),
                        ui::BoxButtons::YesNo)
               != ui::BoxAnswer::Yes) {
        // Declining does not stop the saving: the rest of the form is stored with Normal, and the
        // button is moved so that the form shows the mode that was saved.
        s.mode = LoggingOptions::Normal;
        mode_[LoggingOptions::Normal]->setChecked(true);
    }
    s.save();
    return std::nullopt;
}

void LoggingDialog::browse()
{
    // A save dialog, as the log file need not exist yet. The overwrite question is turned off
    // because picking an existing file here just names it.
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Select a new or existing file..."), logFile_->text(),
        QStringLiteral("Log files (*.log);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    // Cancelling gives an empty string, and the present name stays.
    if (!chosen.isEmpty())
        logFile_->setText(chosen);
}

} // namespace tessel::installsettings
