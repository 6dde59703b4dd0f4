/*
 * Builds the inbound settings window and keeps its controls and its form in step. The constructor
 * lays out two tabs, loads the form, shows it, and only then connects the controls, so the first
 * filling writes nothing back. After that a click on a check box goes to the form and the whole
 * form is shown again, while typed text goes to the form alone. OK asks the form to accept and
 * closes the window if it agrees.
 */
#include "pallor/0/window/inboundwindow.h"

#include "pallor/0/window/noticebox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessel::pallor0 {

namespace {
// The SysAdmin box grows for a long address up to this; longer ones scroll.
constexpr int kWidestSysAdmin = 600;
} // namespace

// An empty notice is replaced by MessageBoxNotice. The base class is initialised first, so `this`
// is already a usable widget when form_ is built.
InboundSettingsWindow::InboundSettingsWindow(NoticeFn notice, QWidget* parent)
    : ConversionDialog(parent), form_(notice ? std::move(notice) : MessageBoxNotice(this))
{
    setObjectName(QStringLiteral("frmConfIn"));
    setWindowTitle(InboundSettingsForm::kCaption);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    // The pages have no parent here; addTab hands them to the tab widget, which then deletes them
    // with itself.
    auto* routing = new QWidget;
    routing->setObjectName(QStringLiteral("fraRoutAuth"));
    auto* misc = new QWidget;
    misc->setObjectName(QStringLiteral("fraMisc"));
    tabs_->addTab(routing, QStringLiteral("Routing and Authentication"));
    tabs_->addTab(misc, QStringLiteral("Miscellaneous"));

    auto* routingLayout = new QVBoxLayout(routing);
    authSMSUsers_ = addCheck(routing, "chkAuthSMSUsers", QStringLiteral("Only route messages from authorised &SMS users"),
                             QStringLiteral("By checking this option, only authorised SMS users can send SMS messages"));
    allowMOMsgs_ = addCheck(routing, "chkAllowMOMsgs", QStringLiteral("Allow &mobile originated e-mail messages"),
                            QStringLiteral("Allow SMS users to send user addressed e-mail messages from their mobile "
                                           "device"));
    subjectHeader_ = new QLineEdit(routing);
    subjectHeader_->setObjectName(QStringLiteral("txtSubjectHeader"));
    subjectHeader_->setMaxLength(InboundSettingsForm::kMaxText);
    subjectHeader_->setToolTip(
        QStringLiteral("Default Subject the Gateway user will see when receiving a mobile originated message"));
    authEmailUsers_ = addCheck(routing, "chkAuthEmailUsers",
                               QStringLiteral("Route messages to authorised Gat&eway users only"),
                               QStringLiteral("By checking this option, only authorised Gateway users can recieve SMS "
                                              "messages"));
    nonRouteToSA_ = addCheck(routing, "chkNonRouteToSA", QStringLiteral("&Route to SysAdmin"),
                             QStringLiteral("Send a copy of the non-routable message to the Systems Administrator"));
    notifyNonRoute_ = addCheck(routing, "chkNotifyNonRoute", QStringLiteral("&Notify sender"),
                               QStringLiteral("Notify the sender of the failure"));
    auto* subjectLabel = new QLabel(QStringLiteral("Set default 'Subject' header as:"), routing);
    subjectLabel->setObjectName(QStringLiteral("lblSubHeader"));
    auto* nonRouteLabel = new QLabel(QStringLiteral(" Non-Routable Messages "), routing);
    nonRouteLabel->setObjectName(QStringLiteral("lblNonRoute"));
    auto* line = new QFrame(routing);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    routingLayout->addWidget(authSMSUsers_);
    routingLayout->addWidget(allowMOMsgs_);
    routingLayout->addWidget(subjectLabel);
    routingLayout->addWidget(subjectHeader_);
    routingLayout->addWidget(authEmailUsers_);
    routingLayout->addWidget(nonRouteLabel);
    routingLayout->addWidget(line);
    routingLayout->addWidget(nonRouteToSA_);
    // Added empty to hold its place between the two boxes for non-routable messages; the label and
    // address are put in further down.
    auto* sysAdminRow = new QHBoxLayout;
    routingLayout->addLayout(sysAdminRow);
    routingLayout->addWidget(notifyNonRoute_);
    routingLayout->addStretch();

    auto* miscLayout = new QVBoxLayout(misc);
    quoteOriginal_ = addCheck(misc, "chkQuoteOriginal", QStringLiteral("&Include original message in replies"),
                              QStringLiteral("With this option checked, all replies will include a quote of the "
                                             "original e-mail"));
    emailFooter_ = new QLineEdit(misc);
    emailFooter_->setObjectName(QStringLiteral("txtEmailFooter"));
    emailFooter_->setMaxLength(InboundSettingsForm::kMaxText);
    emailFooter_->setToolTip(QStringLiteral("Footer to be used for outbound e-mails. (255 characters Max.)"));
    auto* footerLabel = new QLabel(QStringLiteral("E-mail Footer:"), misc);
    footerLabel->setObjectName(QStringLiteral("lblEmailFooter"));
    miscLayout->addWidget(quoteOriginal_);
    miscLayout->addWidget(footerLabel);
    miscLayout->addWidget(emailFooter_);
    miscLayout->addStretch();

    // Created as a child of the window, but adding it to sysAdminRow below moves it to the routing
    // page, whose layout holds that row.
    sysAdmin_ = new QLineEdit(this);
    sysAdmin_->setObjectName(QStringLiteral("txtSysAdmin"));
    sysAdmin_->setReadOnly(true);
    sysAdmin_->setToolTip(QStringLiteral("Non-routable messages will be routed to this address"));
    // Where Route to SysAdmin sends them, under that box and named.
    sysAdmin_->setPlaceholderText(QStringLiteral("not set (Tools, System Options...)"));
    auto* sysAdminLabel = new QLabel(QStringLiteral("SysAdmin address:"), routing);
    sysAdminLabel->setObjectName(QStringLiteral("lblSysAdmin"));
    sysAdminLabel->setBuddy(sysAdmin_);
    sysAdminRow->setContentsMargins(24, 0, 0, 0);
    sysAdminRow->addWidget(sysAdminLabel);
    sysAdminRow->addWidget(sysAdmin_, 1);

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QWidget* buttons = addOkCancel(&ok, &cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);

    // Each call puts the second widget right after the first, so the calls follow the chain from
    // start to end. The result is not the order of the layouts: authEmailUsers_ comes before
    // allowMOMsgs_, and emailFooter_ before quoteOriginal_. The widgets must already be in this
    // window.
    setTabOrder(authSMSUsers_, authEmailUsers_);
    setTabOrder(authEmailUsers_, allowMOMsgs_);
    setTabOrder(allowMOMsgs_, subjectHeader_);
    setTabOrder(subjectHeader_, nonRouteToSA_);
    setTabOrder(nonRouteToSA_, notifyNonRoute_);
    setTabOrder(notifyNonRoute_, emailFooter_);
    setTabOrder(emailFooter_, quoteOriginal_);
    setTabOrder(quoteOriginal_, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, sysAdmin_);

    form_.Load(); // hidden: the load's own checks show no message
    ShowForm();

    onCheck(authSMSUsers_, [this](int s) { form_.AuthSMSUsers = s; });
    onCheck(allowMOMsgs_, [this](int s) { form_.AllowMOMsgs = s; });
    onCheck(authEmailUsers_, [this](int s) { form_.AuthEmailUsers = s; });
    // These two go through the form's setters, which may leave another state than the one clicked;
    // the ShowForm that onCheck runs afterwards shows it.
    onCheck(nonRouteToSA_, [this](int s) { form_.SetNonRouteToSA(s); });
    onCheck(notifyNonRoute_, [this](int s) { form_.SetNotifyNonRoute(s); });
    onCheck(quoteOriginal_, [this](int s) { form_.QuoteOriginal = s; });
    // The textChanged signal also fires for setText, hence the test of showing_. The form is not
    // shown again here, so a correction it makes to typed text appears at the next ShowForm.
    connect(subjectHeader_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!showing_)
            form_.SubjectHeader = text;
    });
    connect(emailFooter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!showing_)
            form_.SetEmailFooter(text);
    });
}

void InboundSettingsWindow::ShowForm()
{
    showing_ = true;
    authSMSUsers_->setCheckState(CheckStateFor(form_.AuthSMSUsers));
    allowMOMsgs_->setCheckState(CheckStateFor(form_.AllowMOMsgs));
    authEmailUsers_->setCheckState(CheckStateFor(form_.AuthEmailUsers));
    nonRouteToSA_->setCheckState(CheckStateFor(form_.NonRouteToSA));
    notifyNonRoute_->setCheckState(CheckStateFor(form_.NotifyNonRoute));
    quoteOriginal_->setCheckState(CheckStateFor(form_.QuoteOriginal));
    // setText moves the cursor to the end and drops the undo history, so unchanged text is left
    // alone.
    if (subjectHeader_->text() != form_.SubjectHeader)
        subjectHeader_->setText(form_.SubjectHeader);
    subjectHeader_->setEnabled(form_.SubjectHeaderEnabled());
    if (emailFooter_->text() != form_.EmailFooter)
        emailFooter_->setText(form_.EmailFooter);
    sysAdmin_->setText(form_.SysAdmin);
    // Read-only, so it cannot be scrolled by typing: wide enough for what it
    // says (within reason).
    const QString says = form_.SysAdmin.isEmpty() ? sysAdmin_->placeholderText() : form_.SysAdmin;
    // Frame and 2 pixels of padding on both sides: with a frame width of 1 that is 2 * (1 + 2) =
    // 6. A text 200 pixels wide then gives a minimum of 206, and one of 700 gives 600.
    const int margins = 2 * (sysAdmin_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, sysAdmin_) + 2);
    sysAdmin_->setMinimumWidth(qMin(sysAdmin_->fontMetrics().horizontalAdvance(says) + margins, kWidestSysAdmin));
    showing_ = false;
}

void InboundSettingsWindow::ClickOK()
{
    // On refusal the window stays open with the subject box ready for input. Its page is made
    // current first, because a box on a hidden tab cannot show the focus.
    if (!form_.Accept()) {
        tabs_->setCurrentIndex(0);
        subjectHeader_->setFocus();
        return;
    }
    // The dialog's own accept(), distinct from the form's Accept(): it closes the window with the
    // result Accepted.
    accept();
}


} // namespace tessel::pallor0
