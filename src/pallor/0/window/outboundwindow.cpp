/*
 * Builds a three-tab settings dialog and keeps its widgets in step with form_, which holds the
 * values and decides what may be edited. The constructor creates the widgets, loads the form,
 * fills the widgets through ShowForm and only then connects the edit signals. From then on an edit
 * is written to the form, and where the form may keep something other than what was entered, the
 * handler calls ShowForm to bring the widgets back in line. The flag showing_ marks that refill,
 * so that the signals it causes are not taken for user edits. ClickOK leaves the decision to the
 * form and closes the dialog only when the form accepts.
 */
#include "pallor/0/window/outboundwindow.h"

#include "pallor/0/window/noticebox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessel::pallor0 {

namespace {

// The box shows plain line breaks; the form keeps CR LF. A CR left alone
// by the length limit is no line break, and saving drops it.
QString boxText(const QString& footer)
{
    // replace() and remove() edit in place, so they work on a copy and the form keeps its CR LF.
    // For example, "ab", CR LF, "cd", CR becomes "ab", LF, "cd".
    QString text = footer;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).remove(QLatin1Char('\r'));
}

} // namespace

// The base class is constructed before form_, so `this` is already a usable widget when the
// default notice takes it as parent. The order of the body matters too: widgets, then Load and
// ShowForm, then the connections.
OutboundSettingsWindow::OutboundSettingsWindow(NoticeFn notice, QWidget* parent)
    : ConversionDialog(parent), form_(notice ? std::move(notice) : MessageBoxNotice(this))
{
    setObjectName(QStringLiteral("frmConfOut"));
    setWindowTitle(OutboundSettingsForm::kCaption);

    // form_.CurrentTab is used as an index into these tabs: 0 is routing, 1 formatting, 2
    // miscellaneous. Moving or inserting a tab changes which page opens at the start and after a
    // refused OK.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    // The pages start without a parent; addTab hands them to the tab widget, which then deletes
    // them along with their contents.
    auto* routing = new QWidget;
    auto* formatting = new QWidget;
    auto* misc = new QWidget;
    tabs_->addTab(routing, QStringLiteral("Routing and Authentication"));
    tabs_->addTab(formatting, QStringLiteral("Formatting"));
    tabs_->addTab(misc, QStringLiteral("Miscellaneous"));

    auto* routingLayout = new QVBoxLayout(routing);
    // The letter after "&" in a caption is its Alt shortcut, so it should stay unique among the
    // controls visible together on a tab.
    authEmailUsers_ = addCheck(routing, "chkAuthEmailUsers",
                               QStringLiteral("Only route messages from authorised Gat&eway users"),
                               QStringLiteral("By checking this option, only authorised Gateway users can send e-mail "
                                              "messages"));
    authSMSUsers_ = addCheck(routing, "chkAuthSMSUsers", QStringLiteral("Route messages to authorised &SMS users only"),
                             QStringLiteral("By checking this option, only authorised SMS users can receive e-mail "
                                            "messages"));
    notifyMsgRejected_ = addCheck(routing, "chkNotifyMsgRejected", QStringLiteral("&Notify sender of message rejections"),
                                  QStringLiteral("Send a notification e-mail to the sender if their message has been "
                                                 "rejected by the server"));
    unattendedToSA_ = addCheck(routing, "chkUnattendedToSA", QStringLiteral("&Route 'Unattended' messages to SysAdmin"),
                               QStringLiteral("Route 'Unattended' messages to the Systems Administrator"));
    for (QWidget* w : {static_cast<QWidget*>(authEmailUsers_), static_cast<QWidget*>(authSMSUsers_),
                       static_cast<QWidget*>(notifyMsgRejected_), static_cast<QWidget*>(unattendedToSA_)})
        routingLayout->addWidget(w);
    routingLayout->addStretch();

    auto* formatLayout = new QGridLayout(formatting);
    formatMsg_ = addCheck(formatting, "chkFormatMsg", QStringLiteral("&Format Message"),
                          QStringLiteral("Format SMS message"));
    formatFrom_ = addCheck(formatting, "chkFormatFrom", QStringLiteral("&Quote From as:"),
                           QStringLiteral("Quote who the message is from. (FRM:)"));
    options_[0] = addOption(formatting, "optFmtFrmFriendly", QStringLiteral("Friendly &name"),
                            QStringLiteral("Quote friendly name"));
    options_[1] = addOption(formatting, "optFmtFrmEmail", QStringLiteral("E-&mail address"),
                            QStringLiteral("Quote e-mail address"));
    options_[2] = addOption(formatting, "optFmtFrmOther", QStringLiteral("&Other:"), QStringLiteral("Quote defined text"));
    fmtFrmText_ = new QLineEdit(formatting);
    fmtFrmText_->setObjectName(QStringLiteral("txtFmtFrmText"));
    fmtFrmText_->setToolTip(QStringLiteral("Quoted text"));
    formatSubject_ = addCheck(formatting, "chkFormatSubject", QStringLiteral("Quote S&ubject"),
                              QStringLiteral("Quote subject. (RE:)"));
    formatLayout->addWidget(formatMsg_, 0, 0, 1, 3);
    formatLayout->addWidget(formatFrom_, 1, 0, 1, 3);
    formatLayout->addWidget(options_[0], 2, 1, 1, 2);
    formatLayout->addWidget(options_[1], 3, 1, 1, 2);
    formatLayout->addWidget(options_[2], 4, 1);
    formatLayout->addWidget(fmtFrmText_, 4, 2);
    formatLayout->addWidget(formatSubject_, 5, 0, 1, 3);
    formatLayout->setRowStretch(6, 1);
    // Column 0 stays empty in the option rows, so its 16 pixels indent the options below the check
    // boxes, which span all three columns.
    formatLayout->setColumnMinimumWidth(0, 16);
    // The three buttons are cleared and set by the form, not as a group.
    auto* group = new QButtonGroup(this);
    // An exclusive group refuses to uncheck its checked button, so ShowForm could not clear an
    // option that the form no longer has set.
    group->setExclusive(false);
    for (QRadioButton* option : options_)
        group->addButton(option);

    auto* miscLayout = new QGridLayout(misc);
    notifyMsgTooLong_ = addCheck(misc, "chkNotifyMsgTooLong", QStringLiteral("No&tify sender if message length exceeds"),
                                 QStringLiteral("Notify via e-mail if the sender's message exceeds the stated character "
                                                "limit"));
    maxCharLimit_ = new QLineEdit(misc);
    maxCharLimit_->setObjectName(QStringLiteral("txtMaxCharLimit"));
    maxCharLimit_->setToolTip(QStringLiteral("Character limit"));
    smsFooter_ = new QPlainTextEdit(misc);
    smsFooter_->setObjectName(QStringLiteral("txtSMSFooter"));
    smsFooter_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    smsFooter_->setToolTip(
        QStringLiteral("Tag the bottom of each SMS message with the specified contents. (32 characters Max.)"));
    // Without this the Tab key would type a tab character into the footer, and the keyboard could
    // not move on to OK with it.
    smsFooter_->setTabChangesFocus(true);
    // 32 characters fit on two lines: the box is no taller than three.
    smsFooter_->setFixedHeight(smsFooter_->fontMetrics().lineSpacing() * 3 + 2 * smsFooter_->frameWidth() + 8);
    footerCount_ = new QLabel(misc);
    footerCount_->setObjectName(QStringLiteral("lblFooterCount"));
    // Room for about six digits. This bounds only the width of the box; what may be entered is up
    // to SetMaxCharLimit.
    maxCharLimit_->setMaximumWidth(maxCharLimit_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    miscLayout->addWidget(notifyMsgTooLong_, 0, 0);
    miscLayout->addWidget(maxCharLimit_, 0, 1);
    miscLayout->addWidget(new QLabel(QStringLiteral("characters"), misc), 0, 2);
    miscLayout->addWidget(new QLabel(QStringLiteral("SMS Footer:"), misc), 1, 0, 1, 3);
    miscLayout->addWidget(smsFooter_, 2, 0, 1, 3);
    miscLayout->addWidget(footerCount_, 3, 0, 1, 3);
    miscLayout->setRowStretch(4, 1);
    miscLayout->setColumnStretch(3, 1);

    // Kept out of sight, as the check of chkUnattendedToSA needs it.
    sysAdmin_ = new QLineEdit(this);
    sysAdmin_->setObjectName(QStringLiteral("txtSysAdmin"));
    sysAdmin_->setToolTip(QStringLiteral("Route all 'unattended' messages to this recipient"));
    sysAdmin_->setReadOnly(true);
    sysAdmin_->hide();

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    // The tab order below needs both button pointers, so they must be filled in before the array
    // is built.
    QWidget* buttons = addOkCancel(&ok, &cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);

    // The order in which the Tab key visits the controls, from the first tab to the buttons. A new
    // control needs its place here as well as in its layout.
    QWidget* order[] = {authEmailUsers_, authSMSUsers_, notifyMsgRejected_, unattendedToSA_, formatMsg_,
                        formatFrom_,     options_[0],   options_[1],        options_[2],     fmtFrmText_,
                        formatSubject_,  notifyMsgTooLong_, maxCharLimit_,  smsFooter_,      ok,
                        cancel};
    // setTabOrder links two neighbours at a time, so the loop starts at 1: the 16 entries make 15
    // links. The widgets must already belong to this window, which the layouts and parents above
    // ensure.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Loading and filling come before the connections below, so the stored values do not run the
    // edit handlers.
    form_.Load();
    ShowForm();
    tabs_->setCurrentIndex(form_.CurrentTab);

    // The form holds check states as numbers, which ShowForm turns back into Qt states with
    // CheckStateFor. The unattended option goes through a setter instead of a plain assignment.
    onCheck(authEmailUsers_, [this](int s) { form_.AuthEmailUsers = s; });
    onCheck(authSMSUsers_, [this](int s) { form_.AuthSMSUsers = s; });
    onCheck(notifyMsgRejected_, [this](int s) { form_.NotifyMsgRejected = s; });
    onCheck(unattendedToSA_, [this](int s) { form_.SetUnattendedToSA(s); });
    onCheck(formatMsg_, [this](int s) { form_.FormatMsg = s; });
    onCheck(formatFrom_, [this](int s) { form_.FormatFrom = s; });
    onCheck(formatSubject_, [this](int s) { form_.FormatSubject = s; });
    onCheck(notifyMsgTooLong_, [this](int s) { form_.NotifyMsgTooLong = s; });
    // A click selects its option; the selected one stays so, as an option
    // button does, so that "FRM:" never goes while the box is ticked.
    for (int which = 0; which < 3; ++which)
        connect(options_[which], &QRadioButton::clicked, this, [this, which] {
            if (showing_)
                return;
            // The click has already toggled the button, so clicking the selected one has just
            // cleared it. Setting the option in the form and showing the form again puts the mark
            // back and updates the other two.
            form_.SetOption(which, true);
            ShowForm();
        });
    // The form takes this text exactly as typed, so the box needs no refresh afterwards.
    connect(fmtFrmText_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!showing_)
            form_.FmtFrmText = text;
    });
    connect(maxCharLimit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (showing_)
            return;
        form_.SetMaxCharLimit(text);
        // The box is rewritten only when the form kept something other than the typed text. A
        // refresh on each keystroke is needless, and setText moves the cursor to the end.
        if (form_.MaxCharLimit != text)
            ShowForm();
    });
    connect(smsFooter_, &QPlainTextEdit::textChanged, this, [this] {
        if (showing_)
            return;
        // The box returns bare line feeds while the form stores CR LF. Expanding first makes the
        // comparison below fair; otherwise each line break would look like a cut.
        const QString typed = OutboundSettingsForm::ExpandLineBreaks(smsFooter_->toPlainText());
        form_.SetSMSFooter(typed);
        const bool cut = form_.SMSFooter != typed;
        if (cut) { // over the limit: what fits stays, the cursor at its end
            ShowForm();
            // setPlainText puts the cursor at the start, so without this the next typed letter
            // would land in front of the footer.
            smsFooter_->moveCursor(QTextCursor::End);
        }
        // This must follow ShowForm, which resets the label to the plain count and would wipe out
        // the message about the cut.
        showFooterCount(cut);
    });
}

QRadioButton* OutboundSettingsWindow::addOption(QWidget* page, const char* name, const QString& caption,
                                                const QString& tip)
{
    auto* option = new QRadioButton(caption, page);
    option->setObjectName(QString::fromLatin1(name));
    option->setToolTip(tip);
    // Radio buttons with the same parent exclude each other by default; here the form alone
    // decides which are set.
    option->setAutoExclusive(false);
    return option;
}

void OutboundSettingsWindow::showFooterCount(bool cut)
{
    // The stored text is counted, not the one in the box: "ab", a line break and "cd" make 6, as
    // the break is CR LF.
    const int used = int(form_.SMSFooter.size());
    const int most = OutboundSettingsForm::kMaxFooter;
    footerCount_->setText(cut ? QStringLiteral("Cut to %1 characters: the footer holds no more (a line break counts as two).")
                                    .arg(most)
                              : QStringLiteral("%1 of %2 characters (a line break counts as two)").arg(used).arg(most));
    // An empty style sheet takes the red away again at the next update without a cut.
    footerCount_->setStyleSheet(cut ? QStringLiteral("color: #b00000") : QString());
}

// Copies the whole form into the widgets, including which of them are enabled. It can be called
// after any change to the form, since it writes nothing back.
void OutboundSettingsWindow::ShowForm()
{
    // The setters below emit change signals. Without the flag, the text handlers would write to
    // the form and call ShowForm again in the middle of the refill.
    showing_ = true;
    authEmailUsers_->setCheckState(CheckStateFor(form_.AuthEmailUsers));
    authSMSUsers_->setCheckState(CheckStateFor(form_.AuthSMSUsers));
    notifyMsgRejected_->setCheckState(CheckStateFor(form_.NotifyMsgRejected));
    unattendedToSA_->setCheckState(CheckStateFor(form_.UnattendedToSA));
    formatMsg_->setCheckState(CheckStateFor(form_.FormatMsg));
    formatFrom_->setCheckState(CheckStateFor(form_.FormatFrom));
    formatSubject_->setCheckState(CheckStateFor(form_.FormatSubject));
    notifyMsgTooLong_->setCheckState(CheckStateFor(form_.NotifyMsgTooLong));
    options_[0]->setChecked(form_.FmtFrmFriendly);
    options_[1]->setChecked(form_.FmtFrmEmail);
    options_[2]->setChecked(form_.FmtFrmOther);
    // Setting an unchanged text would still move the cursor to the end, which would disturb
    // someone editing in the middle.
    if (fmtFrmText_->text() != form_.FmtFrmText)
        fmtFrmText_->setText(form_.FmtFrmText);
    if (maxCharLimit_->text() != form_.MaxCharLimit)
        maxCharLimit_->setText(form_.MaxCharLimit);
    // Both sides are compared with bare line feeds. Against the stored CR LF, a footer with a line
    // break would always differ, and each refresh would send the cursor to the start.
    if (smsFooter_->toPlainText() != boxText(form_.SMSFooter))
        smsFooter_->setPlainText(boxText(form_.SMSFooter));
    sysAdmin_->setText(form_.SysAdmin);
    formatFrom_->setEnabled(form_.FormatFromEnabled());
    formatSubject_->setEnabled(form_.FormatSubjectEnabled());
    for (QRadioButton* option : options_)
        option->setEnabled(form_.OptionsEnabled());
    fmtFrmText_->setEnabled(form_.FmtFrmTextEnabled());
    // The limit applies only while the sender is notified of longer messages.
    maxCharLimit_->setEnabled(form_.NotifyMsgTooLong == 1);
    // Any refresh drops the message about a cut; the footer handler sets it again when it applies.
    showFooterCount(false);
    showing_ = false;
}

// Accept() is the form's own check and save, accept() closes the dialog. After a refusal the form
// names the tab to show, and the focus goes to the quoted text on the formatting tab.
void OutboundSettingsWindow::ClickOK()
{
    if (!form_.Accept()) {
        // The tab is switched first, so that the box is on the visible page when it gets the
        // focus.
        tabs_->setCurrentIndex(form_.CurrentTab);
        fmtFrmText_->setFocus();
        return;
    }
    accept();
}


} // namespace tessel::pallor0
