/*
 * Three dialogs edit the settings of one carrier each, all along the same path. The constructor
 * builds the fields, loads settings_ from the stores and copies the values into the fields; save()
 * checks the fields, copies them back into settings_ and writes that to the stores. In between,
 * the operator's input lives in the fields alone. A refused check makes save() return false before
 * settings_ is touched. The store objects are made anew for each load and each save and last only
 * for that call.
 */
#include "transportui/carrierdialogs.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/settingsfields.h"
#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessel::transportui {

using namespace linkwell::settings;

namespace {

// Loads a carrier's settings the way the service reads them.
template <typename Settings>
void loadFromStores(Settings& settings)
{
    DataHandler data;
    RegLib registry;
    settings.Load(data, registry);
}

// Writes the settings and returns what failures() lists afterwards. Each save() hands that list to
// reportFailedWrites(), whose answer becomes its own result, so a write that failed is not lost on
// the way.
template <typename Settings>
QStringList saveToStores(Settings& settings)
{
    DataHandler data;
    RegLib registry;
    settings.Save(data, registry);
    return settings.failures();
}

} // namespace

FilePicker systemFilePicker()
{
    return [](QWidget* parent, const QString& title, const QString& filter, const QString& current) {
        // Qt takes the starting path before the filter, FilePicker the other way round. Both are
        // strings, so a swapped order would still compile. On cancel Qt returns a null string,
        // which browse() treats as no choice.
        return QFileDialog::getOpenFileName(parent, title, current, filter);
    };
}

// ---- XML carrier ----------------------------------------------------------------

XmlCarrierDialog::XmlCarrierDialog(ui::MessageBoxes& boxes, FilePicker pickFile, QWidget* parent)
    : SettingsDialog(QLatin1String(kXmlCarrierDialog.id), QLatin1String(kXmlCarrierDialog.caption), boxes, parent),
      pickFile_(std::move(pickFile))
{
    QGroupBox* out = addGroup(QStringLiteral("Outbound XML (Client) Settings"));
    server_ = addField(out, "txtXMLSrv", QStringLiteral("Server URL:"), QStringLiteral("Telecom HTTP server URL"));
    partner_ = addField(out, "txtPartnerID", QStringLiteral("Partner ID:"), QStringLiteral("Partner short code"));
    templatePath_ = addField(out, "txtTemplatePath", QStringLiteral("Template File:"),
                             QStringLiteral("XML template file path and name"));
    user_ = addField(out, "txtXMLUserName", QStringLiteral("User Name:"), QStringLiteral("User name"));
    password_ = addPassword(out, "txtXMLPassword", QStringLiteral("Password:"), QStringLiteral("Password"));
    QPushButton* browseButton = addBrowseButton(templatePath_, "cmdBrowse");
    // The button and any outside caller of browse() share one path, and the file window itself
    // comes from pickFile_, so another picker can be passed in without a change here.
    connect(browseButton, &QPushButton::clicked, this, &XmlCarrierDialog::browse);
    QGroupBox* in = addGroup(QStringLiteral("Inbound XML (Server) Settings"));
    acceptIPs_ = addField(in, "txtAcceptIPs", QStringLiteral("Accept IP(s):"),
                          QStringLiteral("List of IP Address(s) accepted for connection. Blank means accept all "
                                         "incoming connections"));
    // The corrected number goes back into the field itself, so the operator sees the text that
    // save() will later read from there.
    onLeave(partner_, [this] { partner_->setText(XmlCarrierSettings::CorrectedPartnerNumber(partner_->text())); });

    // The fields have to exist by now, as the loaded values go straight into them. A setting added
    // to this dialog needs its line both here and in save(): without the first the field starts
    // blank and OK writes that blank over the stored value, without the second a change is never
    // written.
    loadFromStores(settings_);
    server_->setText(settings_.XMLSrv);
    partner_->setText(settings_.PartnerID);
    templatePath_->setText(settings_.TemplatePath);
    user_->setText(settings_.XMLUserName);
    password_->setText(settings_.XMLPassword);
    acceptIPs_->setText(settings_.AcceptIPs);
    // Called after each setText() on this field, here and in browse(), since the path shown has
    // just changed.
    showWholePath(templatePath_);
    setNote(RestartNote());
}

void XmlCarrierDialog::browse()
{
    const QString chosen = pickFile_(this, QStringLiteral("Select an XML Template file..."),
                                     QStringLiteral("XML files (*.xml);;All files (*)"), templatePath_->text());
    // An empty answer means that the operator cancelled, and the path already in the field stays.
    if (!chosen.isEmpty()) {
        templatePath_->setText(chosen);
        showWholePath(templatePath_);
    }
}

bool XmlCarrierDialog::save()
{
    // Without a server the carrier cannot send: it is not marked configured.
    if (refuseBlank(server_, QStringLiteral("Please enter the Server URL of the carrier's XML gateway."))
        || refuseServerUrl(server_) || refusePassword(password_))
        return false;
    // Reached only when all checks have passed, so after a refusal settings() still gives the
    // values from before this attempt.
    settings_.XMLSrv = server_->text();
    settings_.PartnerID = partner_->text();
    settings_.TemplatePath = templatePath_->text();
    settings_.XMLUserName = user_->text();
    settings_.XMLPassword = password_->text();
    settings_.AcceptIPs = acceptIPs_->text();
    return reportFailedWrites(saveToStores(settings_));
}

// ---- E-mail carrier --------------------------------------------------------------

MailCarrierDialog::MailCarrierDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QLatin1String(kMailCarrierDialog.id), QLatin1String(kMailCarrierDialog.caption), boxes, parent)
{
    QGroupBox* out = addGroup(QStringLiteral("Outbound SMTP Settings"));
    smtpServer_ = addField(out, "txtSMTPSrv", QStringLiteral("SMTP Server:"), QStringLiteral("Downstream SMTP server"));
    portOut_ = addField(out, "txtPortOut", QStringLiteral("Port Number:"),
                        QStringLiteral("Downstram SMTP server port number (Default = 25)"));
    domain_ = addField(out, "txtDomainName", QStringLiteral("Domain Name:"),
                       QStringLiteral("Domain name used for sending messages to SMTP server (NOTE: Used for "
                                      "authentication)"));
    smtpUser_ = addField(out, "txtSMTPUserName", QStringLiteral("User Name:"),
                         QStringLiteral("Return recipient name used for sending messages to SMTP server (NOTE: Used "
                                        "for authentication)"));
    QGroupBox* in = addGroup(QStringLiteral("Inbound POP3 Settings"));
    pop3Server_ = addField(in, "txtPOP3Srv", QStringLiteral("POP3 Server:"), QStringLiteral("Downstream POP3 server"));
    portIn_ = addField(in, "txtPortIn", QStringLiteral("Port Number:"),
                       QStringLiteral("Downstream POP3 server port number (Default = 110)"));
    pop3User_ = addField(in, "txtPOP3UserName", QStringLiteral("UserName:"),
                         QStringLiteral("User name for POP3 authentication"));
    pop3Password_ = addPassword(in, "txtPOP3Password", QStringLiteral("Password:"),
                                QStringLiteral("Password for POP3 authentication"));
    // The limits named in the tool tip are enforced in save(), which refuses a number outside 30
    // to 60; the two have to be changed together.
    pollingIn_ = addField(in, "txtPollingIn", QStringLiteral("Queue Check Interval:"),
                          QStringLiteral("Interval (seconds) in which the inbound service checks its queue for new "
                                         "messages (Min=30, Max =60)"),
                          QStringLiteral("Seconds"));
    leaveMsg_ = addCheck(in, "chkLeaveMsg", QStringLiteral("&Leave messages on server"),
                         QStringLiteral("This will leave a copy of the message on the server"));

    // The order of the fields on the window and the order of these lines differ, so compare by
    // name when adding one. The port numbers and the interval are handled as text throughout; only
    // save() checks them as numbers.
    loadFromStores(settings_);
    pop3Server_->setText(settings_.POP3Srv);
    portIn_->setText(settings_.PortIn);
    leaveMsg_->setChecked(settings_.LeaveMsg);
    pop3User_->setText(settings_.POP3UserName);
    pop3Password_->setText(settings_.POP3Password);
    pollingIn_->setText(settings_.PollingIn);
    smtpServer_->setText(settings_.SMTPSrv);
    portOut_->setText(settings_.PortOut);
    domain_->setText(settings_.DomainName);
    smtpUser_->setText(settings_.SMTPUserName);
    setNote(RestartNote());
}

bool MailCarrierDialog::save()
{
    // The carrier sends through the one server and collects from the other:
    // without both it is not marked configured.
    if (refuseBlank(smtpServer_, QStringLiteral("Please enter the SMTP Server of the carrier's mail gateway."))
        || refuseBlank(pop3Server_, QStringLiteral("Please enter the POP3 Server of the carrier's mail gateway.")))
        return false;
    // The ranges the transport service takes: a number outside is refused,
    // never replaced by another the operator did not choose.
    if (refuseNumber(portOut_, 1, 65535, QStringLiteral("The SMTP server's Port Number"))
        || refuseNumber(portIn_, 1, 65535, QStringLiteral("The POP3 server's Port Number"))
        || refuseNumber(pollingIn_, 30, 60, QStringLiteral("The Queue Check Interval (seconds)"))
        || refusePassword(pop3Password_))
        return false;
    // Asked after the checks, so that a refused field does not bring up the question first. "No"
    // does not stop the save: it clears the box, and because this happens before the copying
    // below, LeaveMsg is stored as false. Any other answer leaves the box ticked and stores true.
    if (leaveMsg_->isChecked()
        && boxes().show(this, ui::BoxIcon::Question, MailCarrierSettings::LeaveMessagesTitle(),
                        MailCarrierSettings::LeaveMessagesQuestion(), ui::BoxButtons::YesNo)
               == ui::BoxAnswer::No)
        leaveMsg_->setChecked(false);
    // The box and the fields are read at this point and not earlier, so settings_ gets the state
    // after the question above.
    settings_.POP3Srv = pop3Server_->text();
    settings_.PortIn = portIn_->text();
    settings_.LeaveMsg = leaveMsg_->isChecked();
    settings_.POP3UserName = pop3User_->text();
    settings_.POP3Password = pop3Password_->text();
    settings_.PollingIn = pollingIn_->text();
    settings_.SMTPSrv = smtpServer_->text();
    settings_.PortOut = portOut_->text();
    settings_.DomainName = domain_->text();
    settings_.SMTPUserName = smtpUser_->text();
    return reportFailedWrites(saveToStores(settings_));
}

// ---- Second XML carrier ------------------------------------------------------------

SecondXmlCarrierDialog::SecondXmlCarrierDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QLatin1String(kSecondXmlCarrierDialog.id), QLatin1String(kSecondXmlCarrierDialog.caption),
                     boxes, parent)
{
    // Said first: what is set here sends nothing.
    auto* noSendPath = new QLabel(QStringLiteral("The transport service has no send path for this carrier: no message "
                                                 "is sent through it, whatever is set here."),
                                  this);
    noSendPath->setObjectName(QStringLiteral("lblNoSendPath"));
    noSendPath->setWordWrap(true);
    noSendPath->setStyleSheet(QStringLiteral("color: #8a4b00"));
    // The notice goes into the layout ahead of the first group, which puts it above the fields.
    body()->addWidget(noSendPath);
    QGroupBox* out = addGroup(QStringLiteral("Outbound XML (Client) Settings"));
    server_ = addField(out, "txtXMLSrv", QStringLiteral("Server URL:"), QString());
    shortCode_ = addField(out, "txtShortCode", QStringLiteral("Short Code:"), QStringLiteral("Partner short code"));
    user_ = addField(out, "txtXMLUserName", QStringLiteral("User Name:"), QStringLiteral("User name"));
    password_ = addPassword(out, "txtXMLPassword", QStringLiteral("Password:"), QStringLiteral("Password"));
    QGroupBox* in = addGroup(QStringLiteral("Inbound XML (Server) Settings"));
    acceptIPs_ = addField(in, "txtAcceptIPs", QStringLiteral("Accept IP(s):"),
                          QStringLiteral("List of IP Address(s) accepted for connection"));
    // The short code follows the same correction rule as the Partner ID of the XML carrier, so a
    // change to CorrectedPartnerNumber() affects both dialogs.
    onLeave(shortCode_,
            [this] { shortCode_->setText(XmlCarrierSettings::CorrectedPartnerNumber(shortCode_->text())); });

    // As in the other two dialogs, loading comes after the fields are made and before they are
    // filled.
    loadFromStores(settings_);
    server_->setText(settings_.XMLSrv);
    shortCode_->setText(settings_.ShortCode);
    user_->setText(settings_.XMLUserName);
    password_->setText(settings_.XMLPassword);
    acceptIPs_->setText(settings_.AcceptIPs);
    setNote(RestartNote());
}

bool SecondXmlCarrierDialog::save()
{
    // refuseBlank() is not called here, unlike in the other two dialogs, so whether an empty
    // Server URL passes rests with refuseServerUrl() alone. The first check that refuses ends the
    // save, and the password is then not looked at.
    if (refuseServerUrl(server_) || refusePassword(password_))
        return false;
    settings_.XMLSrv = server_->text();
    settings_.ShortCode = shortCode_->text();
    settings_.XMLUserName = user_->text();
    settings_.XMLPassword = password_->text();
    settings_.AcceptIPs = acceptIPs_->text();
    // The values are already in settings_ when the writing starts, so after a failed write
    // settings() gives the new values even though the stores may not hold them all.
    return reportFailedWrites(saveToStores(settings_));
}

} // namespace tessel::transportui
