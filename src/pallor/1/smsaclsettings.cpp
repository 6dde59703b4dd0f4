/*
 * Backs the settings window of the SMS sender access list, with numbers and network prefixes as
 * its two lists. Options sit in public fields until SaveOptions, while additions and removals are
 * written at once and followed by LoadLists, which refreshes both lists. A number is stored as its
 * own text; a prefix is stored by its id, and its network name, country and prefix are read back
 * through GetACLNetworkList.
 */
#include "pallor/1/smsaclsettings.h"

#include "common/data/datahandler.h"
#include "pallor/1/accesslist.h"

namespace tessel::pallor1 {

namespace {

const QString kNumberFilter = QStringLiteral("ACLNumberFilter");
const QString kNetworkFilter = QStringLiteral("ACLNetworkFilter");
const QString kSmsNotify = QStringLiteral("UnAuthNotify");
const QString kNumbers = QStringLiteral("ACL_MobileNumber");
const QString kNetworks = QStringLiteral("ACL_Network");

// The flag tells whether ConfID is read, the key RemoveEntry needs; rows meant for the picker are
// not stored entries and get an empty one.
QList<PrefixRow> ReadPrefixRows(RecordSet& records, bool listed)
{
    QList<PrefixRow> rows;
    if (records.RecordCount() <= 0)
        return rows;
    records.SetSort(QStringLiteral("NetworkName, Country, Prefix ASC"));
    for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
        rows.append({records.Field(QStringLiteral("NetworkName")).toString(),
                     records.Field(QStringLiteral("Country")).toString(),
                     records.Field(QStringLiteral("Prefix")).toString(),
                     records.Field(QStringLiteral("PrefixID")).toString(),
                     listed ? records.Field(QStringLiteral("ConfID")).toString() : QString()});
    }
    return rows;
}

// The reference is good only while the caller's pointer lives; the calls here use it within one
// expression and must not store it.
RecordSet& Required(const RecordSetPtr& records)
{
    return pallor::RequireRecords(records, QStringLiteral("SMS ACL"));
}

} // namespace

SmsAccessListSettings::SmsAccessListSettings(DataHandler& handler) : handler_(handler) {}

void SmsAccessListSettings::LoadOptions()
{
    pallor::ChooseModeOption(numberFilterIndex, handler_.ReadConfItem(kInboundCategory, kNumberFilter, QStringLiteral("0")));
    pallor::ChooseModeOption(networkFilterIndex, handler_.ReadConfItem(kInboundCategory, kNetworkFilter, QStringLiteral("0")));
    bool ok = false;
    const int state = handler_.ReadConfItem(kInboundCategory, kSmsNotify, QStringLiteral("0")).trimmed().toInt(&ok);
    // Anything but 0, 1 or 2 keeps the state as it was: "2" is taken, "3" and "on" are not.
    if (ok && state >= 0 && state <= 2)
        notifyState = state;
}

void SmsAccessListSettings::LoadLists()
{
    numbers_ = pallor::ReadConfRows(Required(handler_.GetConfItems(kInboundCategory, kNumbers)),
                                    QStringLiteral("ConfValue ASC"));
    networks_ = listedPrefixes();
}

QList<PrefixRow> SmsAccessListSettings::listedPrefixes()
{
    return ReadPrefixRows(Required(handler_.GetACLNetworkList(kInboundCategory, kNetworks)), true);
}

void SmsAccessListSettings::SaveOptions()
{
    handler_.WriteConfItem(kInboundCategory, kNumberFilter, pallor::StoredModeOf(numberFilterIndex), false);
    handler_.WriteConfItem(kInboundCategory, kNetworkFilter, pallor::StoredModeOf(networkFilterIndex), false);
    handler_.WriteConfItem(kInboundCategory, kSmsNotify, QString::number(notifyState), false);
}

bool SmsAccessListSettings::IsNumber(const QString& text)
{
    // A leading sign passes, so "+491701" is a number here and loses its plus only in AddNumber.
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

std::optional<pallor::Refusal> SmsAccessListSettings::AddNumber(QString& number)
{
    if (number.isEmpty() || !IsNumber(number))
        return pallor::Refusal{QStringLiteral("Cannot save data"), QStringLiteral("Please enter a valid Mobile Number"),
                               QStringLiteral("txtMobileNumber")};
    // Changes the caller's variable too, which then holds the stored form: "+491701" becomes
    // "491701". It comes after the check, so refused text is left as typed.
    number = WithoutLeadingPlus(number);
    const QList<pallor::ConfRow> stored =
        pallor::ReadConfRows(Required(handler_.GetConfItems(kInboundCategory, kNumbers)), QString());
    // A row stored with its plus (by hand, or by an older version) is the
    // same number.
    bool listed = false;
    for (const pallor::ConfRow& row : stored)
        listed = listed || (!row.isNull && WithoutLeadingPlus(row.value) == number);
    if (!listed)
        handler_.WriteConfItem(kInboundCategory, kNumbers, number, true);
    LoadLists();
    return std::nullopt;
}

QList<PrefixRow> SmsAccessListSettings::UnlistedPrefixes()
{
    QStringList listedIDs;
    try {
        // The rows are all read before the loop starts, so an error leaves listedIDs empty and not
        // partly filled.
        for (const PrefixRow& row : listedPrefixes())
            listedIDs << row.prefixID;
    } catch (const ComError&) {
        // The picker then offers every prefix, as it cannot tell the listed ones.
    }
    QList<PrefixRow> unlisted;
    for (const PrefixRow& row : ReadPrefixRows(Required(handler_.GetACLNetworks()), false)) {
        // Compared by PrefixID, as that is what AddPrefixes stores.
        if (!listedIDs.contains(row.prefixID))
            unlisted << row;
    }
    return unlisted;
}

// Writes the ids without looking for duplicates, so they should come from UnlistedPrefixes. One
// reload after the loop covers them all.
void SmsAccessListSettings::AddPrefixes(const QStringList& prefixIDs)
{
    for (const QString& id : prefixIDs)
        handler_.WriteConfItem(kInboundCategory, kNetworks, id, true);
    LoadLists();
}

void SmsAccessListSettings::RemoveEntry(const QString& confID)
{
    handler_.RemoveConfItem(confID);
    LoadLists();
}

QString SmsAccessListSettings::NumberRemovalTitle(const pallor::ConfRow& row)
{
    return QStringLiteral("Please confirm - Mobile Number: ") + row.value;
}

QString SmsAccessListSettings::NetworkRemovalTitle(const PrefixRow& row)
{
    // With network "Net", country "Norway" and prefix "4790" the title ends in "Net-Norway
    // (4790)".
    return QStringLiteral("Please confirm - Network: ") + row.networkName + QLatin1Char('-') + row.country
        + QStringLiteral(" (") + row.prefix + QLatin1Char(')');
}

QString SmsAccessListSettings::RemovalQuestion()
{
    return QStringLiteral("Are you sure you want to remove this entry?");
}

} // namespace tessel::pallor1
