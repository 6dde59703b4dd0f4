/*
 * Runs the three-tab form for the mail gateway's settings and the small dialog that adds one
 * address to its accept list. The main dialog keeps a single settings_ object: the constructor
 * loads it, showValues() copies it into the controls, and checkAndSave() copies the controls back,
 * validates, shows the normalised values and saves. The accept list goes another way: Add and
 * Remove change settings_.acceptIPs at once, and the list widget is kept row for row in step with
 * it. Signals are connected before the values are shown, so the order in which showValues() sets
 * the controls matters.
 */
#include "manager/installsettings/mailgatewaydialog.h"

#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessel::installsettings {

// Works on the caller's settings and not on a copy, because clickAdd() looks there for the new
// address once this dialog has closed. The settings must therefore outlive the dialog.
AddressDialog::AddressDialog(MailGatewaySettings& settings, ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmAddIPAddress"), QStringLiteral("Enter IP Address"), boxes, parent),
      settings_(settings)
{
    note()->hide();
    auto* grid = new QGridLayout;
    address_ = textBox(grid, 0, QStringLiteral("txtIPAddress"), QStringLiteral("IP Address:"),
                       QStringLiteral("IP Address. Note: Wildcards supported. I.e. 192.168.1.*"), this);
    body()->addLayout(grid);
}

// addAddress() both checks and adds, so its refusal is handed on as this dialog's own and there is
// no separate save step.
Check AddressDialog::checkAndSave() { return settings_.addAddress(address_->text()); }

MailGatewayDialog::MailGatewayDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmConfPortway"), QStringLiteral("SMTP/POP3 Server Connector Properties"), boxes,
                     parent)
{
    // Held as a callable so that another way of running the address dialog can be put in its
    // place. A replacement must return only when the dialog is done, as exec() does, since
    // clickAdd() compares the address count right afterwards.
    runAddressDialog = [](AddressDialog& dialog) { dialog.exec(); };
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    body()->addWidget(tabs_);

    // Inbound
    auto* inbound = new QWidget;
    auto* inboundLayout = new QVBoxLayout(inbound);
    // Reused for all the groups on the three tabs: frame() points it at the latest group's grid,
    // so rows added after the next frame() call would land in that next group.
    QGridLayout* grid = nullptr;
    QGroupBox* smtp = frame(QStringLiteral("fraInbound"), QStringLiteral("SMTP Server"), grid);
    domain_ = textBox(grid, 0, QStringLiteral("txtDomainName"), QStringLiteral("Domain Name:"),
                      QStringLiteral("Domain name for this server"), smtp);
    authDomain_ = checkBox(QStringLiteral("chkAuthDomain"), QStringLiteral("Only accep&t messages destined for this domain"),
                           QStringLiteral("By checking this option, the SMTP server will reject messages for all "
                                          "domains except the one specified above"));
    // Placed by hand in the text box column, since checkBox() is not given a grid.
    grid->addWidget(authDomain_, 1, 1);
    smtpPort_ = textBox(grid, 2, QStringLiteral("txtSMTPSvrPort"), QStringLiteral("Port Number:"),
                        QStringLiteral("Port number on which the SMTP server accepts connections (Default = 25)"), smtp);
    maxSmtp_ = textBox(grid, 3, QStringLiteral("txtMaxSMTPCons"), QStringLiteral("Max. Connections:"),
                       QStringLiteral("Maximum SMTP connections the server will accept. (Default = 8)"), smtp);
    grid->addWidget(new QLabel(QStringLiteral("(1-32767)")), 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Accept Connections from:")), 4, 0);
    list_ = new QListWidget(smtp);
    list_->setObjectName(QStringLiteral("lstAcceptIPs"));
    list_->setToolTip(QStringLiteral("List of IP addresses that this server will accept connections from. "
                                     "Note: Blank allows all IP Addresses"));
    list_->setMaximumHeight(90);
    // The list spans rows 4 and 5, which lets Add and Remove stand one above the other beside it
    // in column 2.
    grid->addWidget(list_, 4, 1, 2, 1);
    auto* add = new QPushButton(QStringLiteral("&Add"), smtp);
    add->setObjectName(QStringLiteral("cmdAddIP"));
    remove_ = new QPushButton(QStringLiteral("Remo&ve"), smtp);
    remove_->setObjectName(QStringLiteral("cmdRemoveIP"));
    // Off until showValues() has filled the list and updateRemoveButton() has counted its rows.
    remove_->setEnabled(false);
    grid->addWidget(add, 4, 2);
    grid->addWidget(remove_, 5, 2);
    connect(add, &QPushButton::clicked, this, &MailGatewayDialog::clickAdd);
    connect(remove_, &QPushButton::clicked, this, &MailGatewayDialog::clickRemove);
    inboundLayout->addWidget(smtp);
    QGroupBox* reports = frame(QStringLiteral("fraNonDelivery"), QStringLiteral("  Non-Delivery Reports   "), grid);
    // The position is the value kept in discardNonDelivery: 0 is Discard and 1 is Route to
    // recipient. Go by these numbers and not by the field's name when using it.
    optionButtons(grid, QStringLiteral("optDiscardNonDelivery"),
                  {{"&Discard", "Discard all non-delivery reports"},
                   {"&Route to recipient", "Route non-delivery reports to the intended recipient"}},
                  discard_);
    inboundLayout->addWidget(reports);
    inboundLayout->addStretch();
    tabs_->addTab(inbound, QStringLiteral("Inbound"));

    // Outbound
    auto* outbound = new QWidget;
    auto* outboundLayout = new QVBoxLayout(outbound);
    QGroupBox* service = frame(QStringLiteral("fraService"), QStringLiteral("Service"), grid);
    // Position 0 is POP3 and 1 is SMTP; outboundChanged() and readControls() both test position 1.
    optionButtons(grid, QStringLiteral("optOutboundService"),
                  {{"&POP3", "Selects the POP3 server service for handling outbound messages"},
                   {"S&MTP", "Selects the SMTP client service for handling outbound messages"}},
                  outbound_);
    outboundLayout->addWidget(service);
    QGroupBox* client = frame(QStringLiteral("fraSMTPClient"), QStringLiteral("SMTP Client"), grid);
    smtpSrv_ = textBox(grid, 0, QStringLiteral("txtSMTPSrv"), QStringLiteral("SMTP Server:"),
                       QStringLiteral("Upstream SMTP server Host name or IP address"), client);
    clientPort_ = textBox(grid, 1, QStringLiteral("txtSMTPClntPort"), QStringLiteral("Port Number:"),
                          QStringLiteral("Upstream SMTP server port number (Default = 25)"), client);
    polling_ = textBox(grid, 2, QStringLiteral("txtPollingOut"), QStringLiteral("Queue Check Interval:"),
                       QStringLiteral("Interval (seconds) in which the outbound service checks its queue for new "
                                      "messages (Min=15, Max =60)"),
                       client);
    grid->addWidget(new QLabel(QStringLiteral("Seconds")), 2, 2);
    // The check box takes the place of the label in column 0, so the line edit beside it is built
    // by hand instead of by textBox().
    override_ = checkBox(QStringLiteral("chkOverrideDomain"), QStringLiteral("Mas&k Domain Name:"),
                         QStringLiteral("Checking this option will tag all outgoing (external to the organisation) "
                                        "e-mail messages with this replacement domain name"));
    overrideDN_ = new QLineEdit(client);
    overrideDN_->setObjectName(QStringLiteral("txtOverrideDN"));
    overrideDN_->setToolTip(QStringLiteral("Masquerading Domain Name. This should be your organisations public DNS Name"));
    grid->addWidget(override_, 3, 0);
    grid->addWidget(overrideDN_, 3, 1);
    outboundLayout->addWidget(client);
    QGroupBox* pop3 = frame(QStringLiteral("fraPOP3Server"), QStringLiteral("POP3 Server"), grid);
    pop3Port_ = textBox(grid, 0, QStringLiteral("txtPOP3SvrPort"), QStringLiteral("Port Number:"),
                        QStringLiteral("Port number on which the POP3 server accepts connections (Default = 110)"), pop3);
    maxPop3_ = textBox(grid, 1, QStringLiteral("txtMaxPOP3Cons"), QStringLiteral("Max. Connections:"),
                       QStringLiteral("Maximum POP3 connections the server will accept. (Default = 32)"), pop3);
    grid->addWidget(new QLabel(QStringLiteral("(1-32767)")), 1, 2);
    forceDelete_ = checkBox(QStringLiteral("chkForceMsgDelete"),
                            QStringLiteral("&Force message deletion on successful RETR/QUIT"),
                            QStringLiteral("Checking this option stops continuous queuing of read messages (by the "
                                           "client application) in the outbound GW Queue"));
    grid->addWidget(forceDelete_, 2, 0, 1, 3);
    outboundLayout->addWidget(pop3);
    tabs_->addTab(outbound, QStringLiteral("Outbound"));

    // Mail Format
    auto* format = new QWidget;
    auto* formatLayout = new QVBoxLayout(format);
    QGroupBox* types = frame(QStringLiteral("fraContentType"), QStringLiteral("Content Type"), grid);
    // The position of the button is the number stored as the content type, 0 to 2; the encodings
    // below work the same way. New choices belong at the end, together with larger arrays and a
    // longer loop in readControls().
    optionButtons(grid, QStringLiteral("optContentType"),
                  {{"&Windows-1252", "Send 8-bit content as Windows-1252"},
                   {"I&SO-8859-1", "Send 8-bit content as ISO-8859-1"},
                   {"&UTF-8", "Send all content as UTF-8"}},
                  contentType_, true);
    formatLayout->addWidget(types);
    QGroupBox* encodings = frame(QStringLiteral("fraContTransEncoding"), QStringLiteral("Content Transfer Encoding"), grid);
    optionButtons(grid, QStringLiteral("optContTransEncoding"),
                  {{"&None", "No Content Transfer Encoding. (Plain Text)"},
                   {"Pr&inted-Quotable", "Use Printed-Quotable Content Transfer Encoding"},
                   {"&Base64", "Use Base64 Content Transfer Encoding"}},
                  encoding_, true);
    formatLayout->addWidget(encodings);
    formatLayout->addStretch();
    tabs_->addTab(format, QStringLiteral("Mail Format"));

    // Listening to one button of the pair is enough: choosing either service switches POP3 on or
    // off, and toggled fires both ways.
    connect(outbound_[0], &QRadioButton::toggled, this, &MailGatewayDialog::outboundChanged);
    connect(override_, &QCheckBox::toggled, this, &MailGatewayDialog::outboundChanged);
    // Takes the tick back when there is no domain name to restrict messages to. Unticking fires
    // toggled again with on false, so the handler does not repeat itself. It also runs while the
    // values are loaded, which is why showValues() sets the name before this box.
    connect(authDomain_, &QCheckBox::toggled, this, [this](bool on) {
        if (on && domain_->text().isEmpty())
            authDomain_->setChecked(false);
    });
    // Only an operator's click brings the note, not the loading.
    connect(discard_[1], &QRadioButton::clicked, this, [this] {
        // Written with this-> because the constructor's parameter of the same name hides the
        // boxes() method.
        this->boxes().show(this, ui::BoxIcon::Information, QStringLiteral("Please note"),
                           QStringLiteral("Normal SMS charges will apply."));
    });

    // Comes after the controls and connections are complete, as showValues() touches every tab and
    // sets off the toggled handlers above.
    settings_.load();
    showValues();
    note()->setText(restartServiceNote(MailGatewaySettings::displayName()));
    tabs_->setCurrentIndex(0);
}

// Copies settings_ into the controls. The four choice fields serve directly as array indexes, so
// they must already be in range: 0 or 1 for delivery reports and service, 0 to 2 for content type
// and encoding.
void MailGatewayDialog::showValues()
{
    domain_->setText(settings_.domainName);
    // Must follow the domain name. Set the other way round, the toggled handler would find the
    // name box still empty and drop a stored tick.
    authDomain_->setChecked(settings_.authDomain);
    smtpPort_->setText(settings_.smtpSvrPort);
    maxSmtp_->setText(settings_.maxSmtpCons);
    discard_[settings_.discardNonDelivery]->setChecked(true);
    outbound_[settings_.outboundService]->setChecked(true);
    smtpSrv_->setText(settings_.smtpSrv);
    clientPort_->setText(settings_.smtpClntPort);
    polling_->setText(settings_.pollingOut);
    override_->setChecked(settings_.overrideDomain);
    overrideDN_->setText(settings_.overrideDN);
    pop3Port_->setText(settings_.pop3SvrPort);
    maxPop3_->setText(settings_.maxPop3Cons);
    forceDelete_->setChecked(settings_.forceP3MsgDelete);
    contentType_[settings_.contentType]->setChecked(true);
    encoding_[settings_.contTransEncoding]->setChecked(true);
    // The list is filled before the Remove button is updated, since that goes by the number of
    // rows.
    fillAddressList();
    updateRemoveButton();
    // Called outright because toggled fires on a change alone: a loaded value equal to the
    // control's starting state would send no signal and leave the boxes wrongly enabled.
    outboundChanged();
}

// Rewrites just the six number boxes from settings_ after validate() has accepted them. Unlike
// showValues(), it leaves the address list and its selection alone and sets off no toggled
// handlers.
void MailGatewayDialog::showNumbers()
{
    smtpPort_->setText(settings_.smtpSvrPort);
    maxSmtp_->setText(settings_.maxSmtpCons);
    clientPort_->setText(settings_.smtpClntPort);
    polling_->setText(settings_.pollingOut);
    pop3Port_->setText(settings_.pop3SvrPort);
    maxPop3_->setText(settings_.maxPop3Cons);
}

// Enables the controls of the chosen service and greys out those of the other. Greyed controls
// keep their contents, and readControls() still reads them, so switching the service does not lose
// the other side's settings.
void MailGatewayDialog::outboundChanged()
{
    const bool smtp = outbound_[1]->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{smtpSrv_, clientPort_, polling_, override_})
        w->setEnabled(smtp);
    for (QWidget* w : std::initializer_list<QWidget*>{pop3Port_, maxPop3_, forceDelete_})
        w->setEnabled(!smtp);
    // Needs both conditions: with POP3 chosen the mask name is greyed even if its check box is
    // ticked.
    overrideDN_->setEnabled(smtp && override_->isChecked());
}

// Rebuilds the list in the order of acceptIPs, so that a row number is also the index of the
// address there; clickRemove() depends on this.
void MailGatewayDialog::fillAddressList()
{
    list_->clear();
    list_->addItems(settings_.acceptIPs);
    // Selects the last row, so Remove has a target straight away: with three addresses that is row
    // 2. An empty list has no row to select.
    if (list_->count() > 0)
        list_->setCurrentRow(list_->count() - 1);
}

// Goes by the list widget and not by settings_, so it has to be called after the widget has been
// changed.
void MailGatewayDialog::updateRemoveButton() { remove_->setEnabled(list_->count() > 0); }

void MailGatewayDialog::clickAdd()
{
    // The count before and after tells whether an address was added; the dialog's own result is
    // not used. When it is unchanged, the list is not rebuilt and the operator's selection stays.
    const int before = int(settings_.acceptIPs.size());
    AddressDialog dialog(settings_, boxes(), this);
    runAddressDialog(dialog);
    if (settings_.acceptIPs.size() != before)
        fillAddressList();
    updateRemoveButton();
}

void MailGatewayDialog::clickRemove()
{
    const int row = list_->currentRow();
    // currentRow() is -1 when no row is selected.
    if (row < 0)
        return;
    // Copied for the question's title, so the operator sees which address is about to go.
    const QString address = list_->item(row)->text();
    // No is the preset button, so pressing Enter by habit keeps the address.
    if (boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm: ") + address,
                     QStringLiteral("Do you want to remove this IP Address"), ui::BoxButtons::YesNoDefaultNo)
        != ui::BoxAnswer::Yes)
        return;
    // The same row number is removed from the settings and from the widget; leaving out either
    // step would shift the later rows against their addresses.
    settings_.removeAddress(row);
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete list_->takeItem(row);
    updateRemoveButton();
}

// Copies the controls into settings_ without checking them. The accept list is missing on purpose
// of this split: Add and Remove have already put their changes into acceptIPs.
void MailGatewayDialog::readControls()
{
    settings_.domainName = domain_->text();
    settings_.authDomain = authDomain_->isChecked();
    settings_.smtpSvrPort = smtpPort_->text();
    settings_.maxSmtpCons = maxSmtp_->text();
    settings_.discardNonDelivery = discard_[1]->isChecked() ? 1 : 0;
    settings_.outboundService = outbound_[1]->isChecked() ? 1 : 0;
    settings_.smtpSrv = smtpSrv_->text();
    settings_.smtpClntPort = clientPort_->text();
    settings_.pollingOut = polling_->text();
    settings_.overrideDomain = override_->isChecked();
    settings_.overrideDN = overrideDN_->text();
    settings_.pop3SvrPort = pop3Port_->text();
    settings_.maxPop3Cons = maxPop3_->text();
    settings_.forceP3MsgDelete = forceDelete_->isChecked();
    // Both groups have three buttons, so one loop reads them. If a group had none checked, its
    // setting would keep the earlier value.
    for (int i = 0; i < 3; ++i) {
        if (contentType_[i]->isChecked())
            settings_.contentType = i;
        if (encoding_[i]->isChecked())
            settings_.contTransEncoding = i;
    }
}

Check MailGatewayDialog::checkAndSave()
{
    // Comes first because validate() and save() work on settings_ and not on the controls. After a
    // refusal settings_ holds the refused entries, and the next attempt reads the controls over
    // them.
    readControls();
    const Check refusal = settings_.validate();
    // Normalised, also when a later check refuses; a refused box keeps its text.
    smtpSrv_->setText(settings_.smtpSrv);
    if (refusal)
        return refusal;
    // Reached when nothing was refused, so the boxes show the numbers that are about to be saved.
    showNumbers();
    settings_.save();
    return std::nullopt;
}

} // namespace tessel::installsettings
