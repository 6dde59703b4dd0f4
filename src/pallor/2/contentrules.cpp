/*
 * Turns stored rows and codes into criteria, keywords and modes, tests messages against them and
 * builds the texts that go with the outcome. Nothing here touches the database or keeps state: a
 * device name is asked for through the function passed in, and faults go back to the caller as
 * text and number. Rows are split at "|" without any escaping, so no field may contain that
 * character. The matching functions take the list in the order given and stop at the first hit.
 */
#include "pallor/2/contentrules.h"

namespace tessel::pallor2 {

namespace {

// A whole or decimal number, blanks around it allowed.
std::optional<double> ReadNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString WithoutLeadingPlus(const QString& number)
{
    return number.startsWith(QLatin1Char('+')) ? number.mid(1) : number;
}

} // namespace

// The comparison is exact, without trimming: " 1" is not understood and gives None. An empty text
// counts as "0" and is no fault.
ParsedHandOff ParseHandOffMode(const QString& stored)
{
    if (stored == QLatin1String("0") || stored.isEmpty())
        return {HandOffMode::None, true};
    if (stored == QLatin1String("1"))
        return {HandOffMode::All, true};
    if (stored == QLatin1String("2"))
        return {HandOffMode::ByCriteria, true};
    return {HandOffMode::None, false};
}

Condition ConditionFromCode(const QString& code)
{
    if (code == QLatin1String("0"))
        return Condition::BeginsWith;
    if (code == QLatin1String("1"))
        return Condition::Contains;
    if (code == QLatin1String("2"))
        return Condition::FromNumber;
    if (code == QLatin1String("3"))
        return Condition::ByDevice;
    return Condition::Unknown;
}

QString ConditionLabel(const QString& code)
{
    switch (ConditionFromCode(code)) {
    case Condition::BeginsWith:
        return QStringLiteral("Begins With");
    case Condition::Contains:
        return QStringLiteral("Contains");
    case Condition::FromNumber:
        return QStringLiteral("From Number");
    case Condition::ByDevice:
        return QStringLiteral("By Device");
    case Condition::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// Tries the four codes against ConditionLabel, so that the labels stand in one place only.
// "Unknown" is the label of none of them and therefore gives an empty code.
QString ConditionCode(const QString& label)
{
    for (int code = 0; code <= 3; ++code) {
        if (ConditionLabel(QString::number(code)) == label)
            return QString::number(code);
    }
    return QString();
}

// "7|Alarm|1|FIRE|1|0" has six fields and is complete: enabled, no forwarding, empty address. With
// five fields it is dropped with number 9, with "yes" as the fifth field it is dropped with 13.
// Fields after the seventh are ignored. The condition code is kept as read; an unknown one is no
// fault here but never matches.
ParsedCriterion ParseCriterionRow(const QString& row)
{
    const QStringList fields = row.split(QLatin1Char('|'));
    if (fields.size() < 6)
        return {std::nullopt,
                QStringLiteral("The criterion row '%1' has fewer than six fields and is ignored").arg(row), 9};
    const std::optional<double> enabled = ReadNumber(fields[4]);
    if (!enabled)
        return {std::nullopt,
                QStringLiteral("The criterion row '%1' has an Enabled field that is not a number and is ignored")
                    .arg(row),
                13};
    Criterion criterion;
    criterion.id = fields[0];
    criterion.name = fields[1];
    criterion.conditionCode = fields[2];
    criterion.value = fields[3];
    // The switch is compared as a number, so "1.0" and " 1 " enable the criterion as well, while
    // any number other than 1 disables it. The forward flag below is compared as text and has to
    // be exactly "1".
    criterion.enabled = *enabled == 1.0;
    criterion.forward = fields[5] == QLatin1String("1");
    if (fields.size() > 6)
        criterion.forwardAddress = fields[6];
    QString fault;
    // The criterion stays usable: its empty address lets the caller fall back to another address
    // or to the hand-off. The number 9 goes along with the fault.
    if (criterion.forward && fields.size() < 7)
        fault = QStringLiteral("The criterion row '%1' asks for forwarding without an address; "
                               "matching messages are handed off")
                    .arg(row);
    return {criterion, fault, fault.isEmpty() ? 0 : 9};
}

// Writes all seven fields, even an empty address, so that ParseCriterionRow reads the row back
// without a fault.
QString CriterionRow(const Criterion& criterion)
{
    return QStringList{criterion.id,
                       criterion.name,
                       criterion.conditionCode,
                       criterion.value,
                       criterion.enabled ? QStringLiteral("1") : QStringLiteral("0"),
                       criterion.forward ? QStringLiteral("1") : QStringLiteral("0"),
                       criterion.forwardAddress}
        .join(QLatin1Char('|'));
}

// Does not look at the enabled switch; FirstMatch checks that before it calls.
bool MeetsCondition(const Criterion& criterion, const SmsContent& sms, const DeviceNameLookup& deviceName)
{
    switch (ConditionFromCode(criterion.conditionCode)) {
    case Condition::BeginsWith:
        return sms.body.startsWith(criterion.value, Qt::CaseInsensitive);
    case Condition::Contains:
        return criterion.value == QLatin1String("*") || sms.body.contains(criterion.value, Qt::CaseInsensitive);
    case Condition::FromNumber: {
        // "+4917012345" meets the value "4917", and "4917012345" meets "+4917". Without the test
        // for an empty sender, a message without a number would meet an empty value.
        const QString sender = WithoutLeadingPlus(sms.fromAddress);
        return !sender.isEmpty() && sender.startsWith(WithoutLeadingPlus(criterion.value), Qt::CaseInsensitive);
    }
    case Condition::ByDevice:
        // An unconfigured port has an empty device name, which can never equal the non-empty
        // source. The lookup runs only after the cheaper tests have passed, and an unset function
        // counts as no match.
        return !sms.source.isEmpty() && deviceName && sms.source == deviceName(criterion.value);
    case Condition::Unknown:
        break;
    }
    return false;
}

std::optional<Criterion> FirstMatch(const QList<Criterion>& criteria, const SmsContent& sms,
                                    const DeviceNameLookup& deviceName)
{
    for (const Criterion& criterion : criteria) {
        if (criterion.enabled && MeetsCondition(criterion, sms, deviceName))
            return criterion;
    }
    return std::nullopt;
}

QString HandOffAddress(const QString& criterionName)
{
    return QStringLiteral("ECL_") + criterionName + QStringLiteral("@TesselServer");
}

// A keyword containing "|" makes three parts, and the row is dropped with number 9. "offer|x"
// keeps the keyword but sets no report and returns fault 13 beside it, so the caller has to look
// at both members. "offer|1" asks for a report.
ParsedKeyword ParseKeywordRow(const QString& row)
{
    const QStringList parts = row.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return {std::nullopt,
                QStringLiteral("The keyword row '%1' is not a keyword and a report flag and is ignored").arg(row), 9};
    Keyword keyword{parts[0], false};
    const std::optional<double> flag = ReadNumber(parts[1]);
    keyword.sendReport = flag && *flag == 1.0;
    QString fault;
    if (!flag)
        fault = QStringLiteral("The keyword row '%1' has a report flag that is not a number; "
                               "matching messages are removed without a report")
                    .arg(row);
    return {keyword, fault, fault.isEmpty() ? 0 : 13};
}

// Each keyword is tried on the subject and the body before the next one. With "offer" ahead of
// "prize", a message holding both yields "offer", and its flag decides about the report.
std::optional<Keyword> FirstKeywordFound(const QList<Keyword>& keywords, const QString& subject,
                                         const QString& body)
{
    for (const Keyword& keyword : keywords) {
        if ((!subject.isEmpty() && subject.contains(keyword.keyword, Qt::CaseInsensitive))
            || (!body.isEmpty() && body.contains(keyword.keyword, Qt::CaseInsensitive)))
            return keyword;
    }
    return std::nullopt;
}

QString NonDeliveryReport(const QString& recipients, const QString& hostName, const QString& domainName)
{
    // The recipients are indented by ten blanks. Host "mail" and domain "example.org" make the
    // last line begin with "<mail.example.org #5.5.0".
    return QStringLiteral("This is an automatically generated Delivery Status Notification.\r\n"
                          "\r\n"
                          "Delivery to the following recipient failed:\r\n"
                          "\r\n")
        + QString(10, QLatin1Char(' ')) + recipients + QStringLiteral("\r\n\r\n<") + hostName
        + QLatin1Char('.') + domainName
        + QStringLiteral(" #5.5.0 smtp;554 Message could not be sent due to inappropriate content>\r\n");
}

QString RemovedContentDescription(const QString& fromAddress)
{
    return QStringLiteral("Exception content found; message removed. Origin address: ") + fromAddress;
}

QString KeptContentDescription(const QString& fromAddress)
{
    return QStringLiteral("Exception content found; the non-delivery report could not be queued, so the "
                          "message stays in the queue. Origin address: ")
        + fromAddress;
}

} // namespace tessel::pallor2
