/*
 * Backs the settings window of the e-mail sender access list: it reads the options and both lists
 * from the configuration, checks what the user enters and writes it back. Options travel through
 * the public fields, filled by LoadOptions and stored by SaveOptions. Accepted entries and
 * removals are written at once and followed by LoadLists, so users() and domains() keep up with
 * the store. The setting names are the ones EmailAccessRule loads.
 */
#include "pallor/1/emailaclsettings.h"

#include "common/data/datahandler.h"
#include "common/text/utils.h"

#include <cmath>

namespace tessel::pallor1 {

namespace {

const QString kUserFilter = QStringLiteral("ACLUserFilter");
const QString kDomainFilter = QStringLiteral("ACLDomainFilter");
const QString kNotify = QStringLiteral("UnAuthNotify");
const QString kUsers = QStringLiteral("ACL_EmailUser");
const QString kDomains = QStringLiteral("ACL_Domain");

QList<pallor::ConfRow> ReadList(DataHandler& handler, const QString& name, const QString& sort)
{
    return pallor::ReadConfRows(
        pallor::RequireRecords(handler.GetConfItems(kOutboundCategory, name), QStringLiteral("Email ACL")), sort);
}

bool IsOctet(const QString& part)
{
    bool ok = false;
    const double value = part.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    // Splitting at the dots leaves a fraction possible only through an exponent: "2554e-1" is
    // 255.4, rounds to 255 and passes, while "256" fails.
    const double whole = std::nearbyint(value);
    return whole >= 0 && whole <= 255;
}

} // namespace

bool IsValidIPAddress(const QString& text, bool allowWildcard)
{
    // Empty parts are kept, so "1.2.3." gives four parts and fails on the last, while "1.2.3"
    // fails on the count.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part == QLatin1String("*") && allowWildcard)
            continue;
        if (!IsOctet(part))
            return false;
    }
    return true;
}

EmailAccessListSettings::EmailAccessListSettings(DataHandler& handler) : handler_(handler) {}

void EmailAccessListSettings::LoadOptions()
{
    pallor::ChooseModeOption(userFilterIndex, handler_.ReadConfItem(kOutboundCategory, kUserFilter, QStringLiteral("0")));
    pallor::ChooseModeOption(domainFilterIndex, handler_.ReadConfItem(kOutboundCategory, kDomainFilter, QStringLiteral("0")));
    notify = handler_.ReadConfItem(kOutboundCategory, kNotify, QStringLiteral("0")).trimmed() == QLatin1String("1");
}

void EmailAccessListSettings::LoadLists()
{
    users_ = ReadList(handler_, kUsers, QStringLiteral("ConfValue ASC"));
    domains_ = ReadList(handler_, kDomains, QStringLiteral("ConfValue ASC"));
}

void EmailAccessListSettings::SaveOptions()
{
    handler_.WriteConfItem(kOutboundCategory, kUserFilter, pallor::StoredModeOf(userFilterIndex), false);
    handler_.WriteConfItem(kOutboundCategory, kDomainFilter, pallor::StoredModeOf(domainFilterIndex), false);
    handler_.WriteConfItem(kOutboundCategory, kNotify, notify ? QStringLiteral("1") : QStringLiteral("0"), false);
}

std::optional<pallor::Refusal> EmailAccessListSettings::AddUser(const QString& address)
{
    // The check works on a copy, so the address is stored as typed whatever the check does to its
    // argument. "<>" is the empty sender that bounces carry; it is no ordinary address and skips
    // the check.
    QString copy = address;
    if (address != QLatin1String("<>") && !modUtils::ValidateEmailAddress(copy))
        return pallor::Refusal{QStringLiteral("Cannot save data"), QStringLiteral("Please enter a valid e-mail address"),
                               QStringLiteral("txtEmailAddress")};
    addUnlessListed(kUsers, address);
    return std::nullopt;
}

std::optional<pallor::Refusal> EmailAccessListSettings::AddDomain(const QString& domain)
{
    // Wildcards are allowed in this test so that "10.0.*.*" is recognised as an IP pattern and
    // refused too.
    if (domain.isEmpty() || IsValidIPAddress(domain, true))
        return pallor::Refusal{QStringLiteral("Cannot save data"), QStringLiteral("Please enter a valid Domain Name"),
                               QStringLiteral("txtDomainName")};
    addUnlessListed(kDomains, domain);
    return std::nullopt;
}

void EmailAccessListSettings::addUnlessListed(const QString& name, const QString& text)
{
    bool listed = false;
    for (const pallor::ConfRow& row : ReadList(handler_, name, QString()))
        listed = listed || (!row.isNull && row.value.toUpper() == text.toUpper());
    if (!listed)
        handler_.WriteConfItem(kOutboundCategory, name, text, true);
    LoadLists();
}

void EmailAccessListSettings::RemoveEntry(const QString& confID)
{
    // The entry is removed before the reload, so a ComError from LoadLists does not mean that the
    // removal failed.
    handler_.RemoveConfItem(confID);
    LoadLists();
}

QString EmailAccessListSettings::UserRemovalTitle(const pallor::ConfRow& row)
{
    return QStringLiteral("Please confirm - Address: ") + row.value;
}

QString EmailAccessListSettings::DomainRemovalTitle(const pallor::ConfRow& row)
{
    return QStringLiteral("Please confirm - Domain: ") + row.value;
}

} // namespace tessel::pallor1
