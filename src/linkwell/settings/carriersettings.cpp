/*
 * Moves the carriers' connection settings between their fields and the stores, and replaces values
 * that are out of range. Save in the base class runs the derived SaveFields through one
 * SettingsIO, which gathers the names of failed writes, and decides from that list whether the
 * carrier counts as configured. Load offers each field's current value as the default for its
 * read. ApplyStoredRangeChecks works on the fields themselves, so it has to follow Load, while the
 * static Corrected functions take a text and return the one to use.
 */
#include "linkwell/settings/carriersettings.h"

#include "linkwell/settings/settingsfields.h"
#include "platform/home/installhome.h"

namespace tessel::linkwell::settings {

namespace {

// The three texts are what Correct gives for a number above the range, for one below it and for
// text that is no number: 1000000 becomes 999999, 0 becomes 1, and a blank field stays empty.
const Bounds kPartnerNumber{1, 999999, QStringLiteral("999999"), QStringLiteral("1"), QString()};
// A number above the range falls back to the usual port, not to the upper limit: 70000 gives 110,
// while 0 gives 1. The final true has the number written out afresh, so 0110 becomes 110.
const Bounds kPortIn{1, 65535, QStringLiteral("110"), QStringLiteral("1"), QStringLiteral("110"), true};
const Bounds kPortOut{1, 65535, QStringLiteral("25"), QStringLiteral("1"), QStringLiteral("25"), true};
const Bounds kPollingIn{30, 60, QStringLiteral("60"), QStringLiteral("30"), QStringLiteral("60")};
// A stored port that the dialog would not write but that TCP can use still works.
const Bounds kStoredPort{1, 65535, QString(), QString(), QString()};

// Replaces a stored value outside its bounds by DEFAULTVALUE and says so.
void CheckStored(QString& field, const Bounds& bounds, const QString& defaultValue, const QString& what,
                 QStringList& notes)
{
    // WithinBounds looks at the low and high limits alone, so the replacement comes from
    // defaultValue, not from the texts in bounds. A stored PollingIn of 10 becomes 60 here, where
    // CorrectedPollingIn would give 30.
    if (WithinBounds(field, bounds))
        return;
    // The note quotes the rejected text, so it has to be built before the field is overwritten.
    notes.append(QStringLiteral("The stored %1 '%2' is outside %3 to %4; %5 is used")
                     .arg(what, field)
                     .arg(bounds.low)
                     .arg(bounds.high)
                     .arg(defaultValue));
    field = defaultValue;
}

} // namespace

bool CarrierSettings::Save(DataHandler& data, const RegLib& registry)
{
    SettingsIO io(data, registry);
    SaveFields(io);
    if (io.failures().isEmpty())
        io.WriteItem(Name("Configured"), QStringLiteral("1"));
    // Taken after the flag is written, so a failure to write Configured itself also fails the
    // save. A failed save does not clear the flag in memory, which keeps its earlier value.
    failures_ = io.failures();
    if (failures_.isEmpty())
        Configured = true;
    return failures_.isEmpty();
}

void CarrierSettings::LoadConfigured(SettingsIO& io)
{
    // Text that is no number compares unequal to 1 and counts as not configured; 01, or a 1 with
    // spaces around it, counts as configured.
    Configured = WholeNumber(io.ReadItem(Name("Configured"), Configured ? "1" : "0")) == 1;
}

// ---- XML carrier --------------------------------------------------------------

QString XmlCarrierSettings::DefaultTemplatePath()
{
    return home::root() + QStringLiteral("/TCPost1.xml");
}

QString XmlCarrierSettings::CorrectedPartnerNumber(const QString& text)
{
    return Correct(text, kPartnerNumber);
}

void XmlCarrierSettings::Load(DataHandler& data, const RegLib& registry)
{
    SettingsIO io(data, registry);
    XMLSrv = io.ReadItem(Name("XMLSrv"), XMLSrv);
    PartnerID = io.ReadItem(Name("PartnerID"), PartnerID);
    TemplatePath = io.ReadItem(Name("TemplatePath"), TemplatePath);
    XMLUserName = io.ReadItem(Name("XMLUserName"), XMLUserName);
    XMLPassword = io.ReadPassword(Name("XMLPassword"), XMLPassword);
    LoadConfigured(io);
    AcceptIPs = io.ReadRegistry(Name("AcceptIPs"), AcceptIPs);
}

QStringList XmlCarrierSettings::ApplyStoredRangeChecks()
{
    QStringList notes;
    // An empty number is allowed, but WithinBounds would reject it as no number, so it is kept
    // away from the check.
    if (!PartnerID.isEmpty())
        CheckStored(PartnerID, kPartnerNumber, QString(), QStringLiteral("TC1_PartnerID"), notes);
    return notes;
}

// Each write is tried even if an earlier one failed, so failures() can name several settings.
void XmlCarrierSettings::SaveFields(SettingsIO& io) const
{
    io.WriteItem(Name("XMLSrv"), XMLSrv);
    io.WriteItem(Name("PartnerID"), PartnerID);
    io.WriteItem(Name("TemplatePath"), TemplatePath);
    io.WriteItem(Name("XMLUserName"), XMLUserName);
    io.WritePassword(Name("XMLPassword"), XMLPassword);
    io.WriteRegistry(Name("AcceptIPs"), AcceptIPs);
}

// ---- E-mail carrier -------------------------------------------------------------

QString MailCarrierSettings::CorrectedPortIn(const QString& text)
{
    return Correct(text, kPortIn);
}

QString MailCarrierSettings::CorrectedPortOut(const QString& text)
{
    return Correct(text, kPortOut);
}

QString MailCarrierSettings::CorrectedPollingIn(const QString& text)
{
    return Correct(text, kPollingIn);
}

QString MailCarrierSettings::LeaveMessagesQuestion()
{
    return QStringLiteral("You have checked the 'Leave messages on server' option \r\n\r\n"
                          "Warning: By checking this option, any new messages will NOT be removed on the POP3 "
                          "Server.\r\n"
                          "This means that these messages will be recieved and routed every polling interval.\r\n\r\n"
                          "Do you wish to leave this option checked?");
}

void MailCarrierSettings::Load(DataHandler& data, const RegLib& registry)
{
    SettingsIO io(data, registry);
    POP3Srv = io.ReadItem(Name("POP3Srv"), POP3Srv);
    PortIn = io.ReadItem(Name("PortIn"), PortIn);
    // Anything but the number 1 turns the option off, text that is no number included.
    LeaveMsg = WholeNumber(io.ReadItem(Name("LeaveMsg"), LeaveMsg ? "1" : "0")) == 1;
    POP3UserName = io.ReadItem(Name("POP3UserName"), POP3UserName);
    POP3Password = io.ReadPassword(Name("POP3Password"), POP3Password);
    PollingIn = io.ReadItem(Name("PollingIn"), PollingIn);
    SMTPSrv = io.ReadItem(Name("SMTPSrv"), SMTPSrv);
    PortOut = io.ReadItem(Name("PortOut"), PortOut);
    DomainName = io.ReadItem(Name("DomainName"), DomainName);
    SMTPUserName = io.ReadItem(Name("SMTPUserName"), SMTPUserName);
    LoadConfigured(io);
}

QStringList MailCarrierSettings::ApplyStoredRangeChecks()
{
    QStringList notes;
    CheckStored(PortIn, kStoredPort, QStringLiteral("110"), QStringLiteral("VF1_PortIn"), notes);
    CheckStored(PortOut, kStoredPort, QStringLiteral("25"), QStringLiteral("VF1_PortOut"), notes);
    CheckStored(PollingIn, kPollingIn, QStringLiteral("60"), QStringLiteral("VF1_PollingIn"), notes);
    return notes;
}

void MailCarrierSettings::SaveFields(SettingsIO& io) const
{
    io.WriteItem(Name("POP3Srv"), POP3Srv);
    io.WriteItem(Name("PortIn"), PortIn);
    io.WriteItem(Name("LeaveMsg"), LeaveMsg ? QStringLiteral("1") : QStringLiteral("0"));
    io.WriteItem(Name("POP3UserName"), POP3UserName);
    io.WritePassword(Name("POP3Password"), POP3Password);
    io.WriteItem(Name("PollingIn"), PollingIn);
    io.WriteItem(Name("SMTPSrv"), SMTPSrv);
    io.WriteItem(Name("PortOut"), PortOut);
    io.WriteItem(Name("DomainName"), DomainName);
    io.WriteItem(Name("SMTPUserName"), SMTPUserName);
}

// ---- Second XML carrier -----------------------------------------------------------

void SecondXmlCarrierSettings::Load(DataHandler& data, const RegLib& registry)
{
    SettingsIO io(data, registry);
    XMLSrv = io.ReadItem(Name("XMLSrv"), XMLSrv);
    ShortCode = io.ReadItem(Name("ShortCode"), ShortCode);
    XMLUserName = io.ReadItem(Name("XMLUserName"), XMLUserName);
    XMLPassword = io.ReadPassword(Name("XMLPassword"), XMLPassword);
    // Unlike the first XML carrier, this one keeps the list as a configuration item, and
    // SaveFields must write it to the same place.
    AcceptIPs = io.ReadItem(Name("AcceptIPs"), AcceptIPs);
    LoadConfigured(io);
}

void SecondXmlCarrierSettings::SaveFields(SettingsIO& io) const
{
    io.WriteItem(Name("XMLSrv"), XMLSrv);
    io.WriteItem(Name("ShortCode"), ShortCode);
    io.WriteItem(Name("XMLUserName"), XMLUserName);
    io.WritePassword(Name("XMLPassword"), XMLPassword);
    io.WriteItem(Name("AcceptIPs"), AcceptIPs);
}

} // namespace tessel::linkwell::settings
