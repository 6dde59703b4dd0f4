#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The decisions of the content rules, apart from the database and the host:
// criterion rows and their conditions, the hand-off mode, keyword rows and
// the texts the rules write.
namespace tessel::pallor2 {

// Which inbound SMS are handed off: "0" none, "1" all, "2" those matching a
// criterion. Any other stored text switches hand-off off and is reported.
enum class HandOffMode { None, All, ByCriteria };

struct ParsedHandOff {
    HandOffMode mode = HandOffMode::None;
    bool understood = true;
};
ParsedHandOff ParseHandOffMode(const QString& stored);

// Condition codes of a criterion row.
enum class Condition { BeginsWith = 0, Contains = 1, FromNumber = 2, ByDevice = 3, Unknown = -1 };

Condition ConditionFromCode(const QString& code);
// "Begins With", "Contains", "From Number", "By Device", else "Unknown".
QString ConditionLabel(const QString& code);
// The code of a label ("0".."3"), empty for any other text.
QString ConditionCode(const QString& label);

// One criterion row: ID|Name|Condition|Value|Enabled|Forward|E-mail.
struct Criterion {
    QString id;
    QString name;
    QString conditionCode;
    QString value;
    bool enabled = false;
    bool forward = false;
    QString forwardAddress;
};

// A row read from the store: the criterion, or why it cannot be used.
struct ParsedCriterion {
    std::optional<Criterion> criterion;
    QString fault;       // empty when the row is usable
    qint32 faultNumber = 0; // 9 a field missing, 13 a switch that is no number
};
ParsedCriterion ParseCriterionRow(const QString& row);
QString CriterionRow(const Criterion& criterion);

// The fields of an inbound SMS that the conditions look at.
struct SmsContent {
    QString body;
    QString fromAddress;
    QString source;
};

// The DeviceName configured for a port ("COM3"), empty when there is none.
using DeviceNameLookup = std::function<QString(const QString& port)>;

// Whether the SMS meets the condition of an enabled criterion. "Begins With"
// and "From Number" compare the start without regard to case ("From Number"
// ignores one leading "+" on both sides); "Contains" searches the text
// without regard to case, "*" matching every text; "By Device" needs a
// non-empty Source equal, case counting, to the port's device name.
bool MeetsCondition(const Criterion& criterion, const SmsContent& sms, const DeviceNameLookup& deviceName);

// The first enabled criterion, in the order given, that the SMS meets.
std::optional<Criterion> FirstMatch(const QList<Criterion>& criteria, const SmsContent& sms,
                                    const DeviceNameLookup& deviceName);

// "ECL_" + name + "@TesselServer", where external applications pick it up.
QString HandOffAddress(const QString& criterionName);

// One keyword row: keyword|flag, exactly two parts.
struct Keyword {
    QString keyword;
    bool sendReport = false;
};
struct ParsedKeyword {
    std::optional<Keyword> keyword;
    QString fault;       // empty when the row is usable
    qint32 faultNumber = 0; // 9 not two parts, 13 a flag that is no number
};
ParsedKeyword ParseKeywordRow(const QString& row);

// The first keyword, in the order given, found in the subject or the body
// without regard to case.
std::optional<Keyword> FirstKeywordFound(const QList<Keyword>& keywords, const QString& subject,
                                         const QString& body);

// The seven lines of the non-delivery report, each ended by CR LF.
QString NonDeliveryReport(const QString& recipients, const QString& hostName, const QString& domainName);

// Exception texts.
QString RemovedContentDescription(const QString& fromAddress);
QString KeptContentDescription(const QString& fromAddress);

} // namespace tessel::pallor2
