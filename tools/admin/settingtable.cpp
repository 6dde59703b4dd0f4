/*
 * Decides whether a setting or configuration item is known and whether a value fits it, and works
 * out the form in which to store it. Two constant tables pair a key and a name pattern with the
 * kind of value taken. CheckSetting and CheckItem pass their table to Check, which finds the row
 * with Matches, has the value judged by Taken, and answers with either a reason or the key, name
 * and value to store. Accepted and Shown turn the same rows into the text of a refusal, so a kind
 * of value has to be handled in both Taken and Accepted. No store is read or written here.
 */
#include "admin/settingtable.h"

#include "arbiter/arbitersettings.h"
#include "common/dbconnection/configuredconnection.h"
#include "drawbox/serverhandler/addressfilter.h"
#include "modemix/serial/linesettings.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/direction.h"
#include "modemix/settings/wholenumber.h"
#include "pallor/0/outboundsettings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace tessel::admin {

namespace {

// "#" in a key or a name stands for a number (BusObject_2); in "COM#" for a
// port the modem driver reads, 1 to 16 (COM1). What a setting accepts: ""
// any text; "LOW..HIGH" a whole number in that range; "pollingseconds" the
// rules host's poll in seconds; "addresses" client addresses as the mail
// servers match them; "domain" a domain name; "server" a database server
// with an optional port; "word" one word of letters and digits; "url" an
// http or https address; "A|B" one of these words (case ignored); the modem
// driver's kinds (kBaudRate ...) what the driver takes for them.
struct Setting {
    // A pattern for Matches, not plain text: case is ignored and "#" stands for a number. An empty
    // pattern matches the empty key, which is how the settings at the top level are found.
    const char* key;
    const char* name;
    // Compared by its text, first with the named kinds, then searched for "..", and otherwise
    // split at "|". A misspelled kind is therefore no error: it becomes a list of one word, and
    // the row takes just that word as its value.
    const char* accepts;
    // Defaults to an empty text rather than null, because Accepted reads its first character
    // without a null check.
    const char* meaning = "";
};

// A list of two words, not a range: "1" is taken but "01" is refused. A row with "0..1" would take
// "01" and store it as "1".
constexpr char kFlag[] = "0|1";
constexpr char kPort[] = "1..65535";
constexpr char kInt16[] = "-32768..32767";
constexpr char kCheck[] = "0..2";
constexpr char kAddresses[] = "addresses";
constexpr char kDomain[] = "domain";
constexpr char kServer[] = "server";
constexpr char kWord[] = "word";
constexpr char kUrl[] = "url";
// This kind and those after it down to kCommands are judged by DriverValue, except kStorage's
// neighbours in meaning that are plain ranges, such as kHandshaking below. Each of them must also
// be listed in IsDriverKind, or its name would be read as a word list.
constexpr char kBaudRate[] = "baudrate";
constexpr char kParity[] = "parity";
constexpr char kDataBits[] = "databits";
constexpr char kStopBits[] = "stopbits";
constexpr char kDirection[] = "direction";
constexpr char kStorage[] = "storage";
constexpr char kServiceCentre[] = "servicecentre";
constexpr char kCommands[] = "commands";
constexpr char kPollingSeconds[] = "pollingseconds";
// Holds "..", so it goes through the range branch of Taken and not through DriverValue; the text
// below only explains the four numbers in a refusal.
constexpr char kHandshaking[] = "0..3";
constexpr char kHandshakingMeaning[] = "0 none, 1 XOn/XOff, 2 RTS/CTS, 3 RTS/CTS and XOn/XOff";

// Check stops at the first row whose key and name both match, so a second row for the same pair
// would have no effect. "BusObject_#" stands for 1 to 9, which keeps the rows of BusObject_0
// apart: "Enabled" under Pallor\BusObject_0\Inbound finds no row and is refused with the list of
// that key's names. The order of the rows is also the order in which a refusal lists them.
const Setting kSettings[] = {
    {"", "Path", ""},
    {"", "Version", ""},
    {"", "ConsolePort", kPort},
    {"", "ManagerPort", kPort},
    {"", "SysAdmin", ""},
    {"", "DeadMsgNotify", kFlag},
    {"", "PurgeELI", kFlag},
    {"", "IUC", kFlag},
    {"", "IUCInterval", "0..2147483647"},
    {"", "IUCLast", ""},
    {"", "IUCAddress", ""},
    {"", "IUCCAFile", ""},
    {"", "StorageKey", ""},
    {"", "PasswordSalt", ""},
    {"", "CryptoDefaultPWD", ""},
    {"", "DatabaseSecretsUnderBuiltInKey", kFlag},
    {"", "SysInfoPath", ""},
    {"", "WebAddress", ""},

    {"Database", "ConMethod", kFlag, "0 SQLite, 1 PostgreSQL"},
    {"Database", "ODBJETFile", ""},
    {"Database", "ODBSQLServer", kServer},
    {"Database", "ODBSQLDB", ""},
    {"Database", "ODBSQLUser", ""},
    {"Database", "ODBSQLPwd", ""},
    {"Database", "ODBSQLConTimeout", "1..2147483647"},
    {"Database", "EncryptTrans", kFlag},
    {"Database", "TLOff", kFlag},
    {"Database", "ODBCDSN", ""},
    {"Database", "ODBCUser", ""},
    {"Database", "ODBCPwd", ""},

    {"Logging", "LogMode", "0..2"},
    {"Logging", "LogType#", kFlag}, // LogType0 to LogType5
    {"Logging", "LogFile", ""},
    {"Logging", "Dropbay", ""},
    {"Logging", "SMTPPort", kPort},
    {"Logging", "SMTPSendTo", ""},
    {"Logging", "SMSAddress", ""},
    {"Logging", "Configured", kFlag},

    {"Services\\Portway", "SMTPSvrPort", kPort},
    {"Services\\Portway", "POP3SvrPort", kPort},
    {"Services\\Portway", "MaxSMTPCons", "1..32767"},
    {"Services\\Portway", "MaxPOP3Cons", "1..32767"},
    {"Services\\Portway", "AcceptIPs", kAddresses},
    {"Services\\Portway", "DomainName", kDomain},
    {"Services\\Portway", "AuthDomain", kFlag},
    {"Services\\Portway", "ForceP3MsgDelete", kFlag},
    {"Services\\Portway", "OutboundService", kFlag},
    {"Services\\Portway", "SMTPSrv", ""},
    {"Services\\Portway", "SMTPClntPort", kPort},
    {"Services\\Portway", "PollingOut", "15..60"},
    {"Services\\Portway", "OverrideDomain", kFlag},
    {"Services\\Portway", "OverrideDN", ""},
    {"Services\\Portway", "DiscardNonDelivery", kFlag},
    {"Services\\Portway", "LocalHostName", ""},
    {"Services\\Portway", "ContentType", ""},
    {"Services\\Portway", "ContTransEncoding", ""},
    {"Services\\Portway", "QueuePath", ""},
    {"Services\\Portway", "FileQChkInterval", "1..60"},
    {"Services\\Portway", "LineTermination", ""},
    {"Services\\Portway", "SMTP/Drawbox_Status", kFlag},
    {"Services\\Portway", "FileQHandler_Status", kFlag},
    {"Services\\Portway", "Configured", kFlag},
    {"Services\\Portway", "AutoStart", kFlag},

    {"Services\\Linkwell", "AutoStart", kFlag},
    {"Services\\Linkwell", "QueuePath", ""},
    {"Services\\Linkwell", "IncludeSeqNums", kFlag},
    {"Services\\Linkwell", "DisableSegCache", kFlag},
    {"Services\\Linkwell", "FileQChkInterval", "1..60"},
    {"Services\\Linkwell", "ConvertCRLFs", kFlag},
    {"Services\\Linkwell", "CnvtCRLFTo", kFlag},
    {"Services\\Linkwell", "TC1_AcceptIPs", ""},

    {"Services\\Arbiter", "AutoStart", kFlag},
    {"Services\\Arbiter", "PollingInt", kPollingSeconds},
    {"Services\\Arbiter", "CacheUserAccounts", kFlag},

    {"Accounts", "AcctSource", "0..3", "0 local, 1 Exchange 5.5, 2 Exchange 2000, 3 Domino"},
    {"Accounts", "FilterMobileNumbers", kFlag},
    {"Accounts", "MobileNumberFilter", ""},
    {"Accounts", "E2KServer", ""},
    {"Accounts", "E2KADsPath", ""},
    {"Accounts", "E2KExUsersContType", kFlag},
    {"Accounts", "E2KContExUsers", ""},
    {"Accounts", "E2KSMSUsersContType", kFlag},
    {"Accounts", "E2KContSMSUsers", ""},
    {"Accounts", "E2KAuthUserName", ""},
    {"Accounts", "E2KAuthPswd", ""},
    {"Accounts", "E55Server", ""},
    {"Accounts", "E55AuthOpt", kFlag},
    {"Accounts", "E55AuthUserName", ""},
    {"Accounts", "E55AuthPswd", ""},
    {"Accounts", "AllowClearTextBind", kFlag},
    {"Accounts", "LNEmailODBC", ""},
    {"Accounts", "LNEmailView", ""},
    {"Accounts", "LNSMSODBC", ""},
    {"Accounts", "LNSMSView", ""},
    {"Accounts", "LNDominoVersion", "R4|R5"},
    {"Accounts", "LocationFilter", ""},
    // The directory schema of either Exchange source.
    {"Accounts", "E2KNameAttribute", ""},
    {"Accounts", "E2KMailAttribute", ""},
    {"Accounts", "E2KMobileAttribute", ""},
    {"Accounts", "E2KDepartmentAttribute", ""},
    {"Accounts", "E2KAliasAttribute", ""},
    {"Accounts", "E2KEmailUserFilter", ""},
    {"Accounts", "E2KSMSUserFilter", ""},
    {"Accounts", "E55NameAttribute", ""},
    {"Accounts", "E55MailAttribute", ""},
    {"Accounts", "E55MobileAttribute", ""},
    {"Accounts", "E55DepartmentAttribute", ""},
    {"Accounts", "E55AliasAttribute", ""},
    {"Accounts", "E55EmailUserFilter", ""},
    {"Accounts", "E55SMSUserFilter", ""},

    {"Modx Connector", "CommsMode", kInt16},
    // The line of every port automatic mode finds.
    {"Modx Connector", "AutoBaudRate", kBaudRate},
    {"Modx Connector", "AutoParity", kParity},
    {"Modx Connector", "AutoDataBits", kDataBits},
    {"Modx Connector", "AutoStopBits", kStopBits},
    {"Modx Connector", "AutoHandshaking", ""},
    // As Configure GSM Connector takes them.
    {"Modx Connector", "TimeOut", "10..60", "seconds"},
    {"Modx Connector", "StateChkInterval", "0..60", "minutes, 0 no state checks"},
    {"Modx Connector", "Retries", "1..99"},
    {"Modx Connector", "BatteryLevelCheck", kInt16},
    {"Modx Connector", "ChargerCheck", kInt16},
    {"Modx Connector", "DSRCheck", kInt16},
    {"Modx Connector", "COMPortLogging", kInt16},
    {"Modx Connector\\Port Map", "COM#", "", "the device file of that port"},
    {"Modx Connector\\COM#", "DeviceName", ""},
    {"Modx Connector\\COM#", "Enabled", kInt16},
    // What the driver opens the port with and sends to the modem: anything
    // else stops the device or is refused by the driver.
    {"Modx Connector\\COM#", "BaudRate", kBaudRate},
    {"Modx Connector\\COM#", "Parity", kParity},
    {"Modx Connector\\COM#", "DataBits", kDataBits},
    {"Modx Connector\\COM#", "StopBits", kStopBits},
    {"Modx Connector\\COM#", "Handshaking", kHandshaking, kHandshakingMeaning},
    {"Modx Connector\\COM#", "TransmitPacing", kInt16},
    {"Modx Connector\\COM#", "SendDelay", kInt16},
    {"Modx Connector\\COM#", "UserInit", kCommands},
    {"Modx Connector\\COM#", "SCAddress", kServiceCentre},
    {"Modx Connector\\COM#", "PIN", ""}, // checked as it is read from the input
    {"Modx Connector\\COM#", "Direction", kDirection},
    {"Modx Connector\\COM#", "LocalNetwork", kInt16},
    {"Modx Connector\\COM#", "Mode", kInt16},
    {"Modx Connector\\COM#", "Encoding", kInt16},
    // As the device window stores them; the driver refuses a long text under others.
    {"Modx Connector\\COM#", "Concatenate", kFlag, "0 one SMS, 1 a longer text goes as linked parts in PDU mode"},
    {"Modx Connector\\COM#", "MaxSegments", "1..99", "the most parts of one text; 1: the text's own /cmg: says"},
    // How the modem tells of new messages (its AT+CNMI values).
    {"Modx Connector\\COM#", "MI", "0..3"},
    {"Modx Connector\\COM#", "MT", "0..3"},
    {"Modx Connector\\COM#", "BM", "0..3"},
    {"Modx Connector\\COM#", "DS", "0..2"},
    {"Modx Connector\\COM#", "BFR", "0..1"},
    {"Modx Connector\\COM#", "Memory1", kStorage},
    {"Modx Connector\\COM#", "Memory2", kStorage},
    {"Modx Connector\\COM#", "Memory3", kStorage},
    {"Modx Connector\\COM#", "FlushMemory", kInt16},

    // Each rule's switch, read for rules 1 to 9; rule 0, the conversion,
    // always runs and has its settings windows.
    {"Pallor\\BusObject_#\\Inbound", "Enabled", kFlag},
    {"Pallor\\BusObject_#\\Outbound", "Enabled", kFlag},
    {"Pallor\\BusObject_0\\Outbound", "AuthEmailUsers", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "AuthSMSUsers", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "NotifyMsgRejected", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "UnattendedToSA", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "FormatMsg", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "FormatFrom", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "FmtFrmFriendly", "True|False"},
    {"Pallor\\BusObject_0\\Outbound", "FmtFrmEmail", "True|False"},
    {"Pallor\\BusObject_0\\Outbound", "FmtFrmOther", "True|False"},
    {"Pallor\\BusObject_0\\Outbound", "FmtFrmText", ""},
    {"Pallor\\BusObject_0\\Outbound", "FormatSubject", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "NotifyMsgTooLong", kCheck},
    {"Pallor\\BusObject_0\\Outbound", "MaxCharLimit", "1..16384"}, // the rule's cap
    {"Pallor\\BusObject_0\\Outbound", "SMSFooter", ""},
    {"Pallor\\BusObject_0\\Outbound", "MsgSentReceipt", kFlag},
    {"Pallor\\BusObject_0\\Inbound", "MOMessages", kCheck},
    {"Pallor\\BusObject_0\\Inbound", "AuthSMSUsers", kCheck},
    {"Pallor\\BusObject_0\\Inbound", "AuthEmailUsers", kCheck},
    {"Pallor\\BusObject_0\\Inbound", "SubjectHeader", ""},
    {"Pallor\\BusObject_0\\Inbound", "NonRouteToSA", kCheck},
    {"Pallor\\BusObject_0\\Inbound", "NotifyNonRoute", kCheck},
    {"Pallor\\BusObject_0\\Inbound", "EmailFooter", ""},
    {"Pallor\\BusObject_0\\Inbound", "QuoteOriginal", kCheck},
};

// The row holds its range as text, which cannot be built from the constant. This stops the build
// when the cap changes; it compares the cap with the number written here, not with the row, so
// both have to be edited together.
static_assert(pallor0::OutboundSettingsForm::kMaxCharLimit == 16384, "MaxCharLimit's range above is the rule's cap");

// The items of the database's configuration table that the programs read
// as settings, by category; the rules' lists are kept by their windows.
const Setting kItems[] = {
    {"Linkwell", "G_PollingOut", "15..60", "seconds"},
    {"Linkwell", "Modx_Enabled", kFlag},
    {"Linkwell", "Hlnk_Enabled", kFlag},
    {"Linkwell", "TC1_Enabled", kFlag},
    {"Linkwell", "VF1_Enabled", kFlag},
    {"Linkwell", "VF2_Enabled", kFlag},
    {"Linkwell", "Hlnk_Backend", "gammu"},
    {"Linkwell", "Hlnk_Device", ""},
    {"Linkwell", "Hlnk_Connection", kWord, "the phone library's connection, e.g. at, at115200, fbus, bluephonet, or none for its dummy phone; empty: at"},
    {"Linkwell", "Hlnk_Model", ""},
    {"Linkwell", "Hlnk_SentFolder", "0..255"},
    {"Linkwell", "TC1_Configured", kFlag},
    {"Linkwell", "TC1_PartnerID", "1..999999"},
    {"Linkwell", "TC1_TemplatePath", ""},
    {"Linkwell", "TC1_XMLPassword", ""},
    {"Linkwell", "TC1_XMLSrv", kUrl},
    {"Linkwell", "TC1_XMLUserName", ""},
    {"Linkwell", "VF1_Configured", kFlag},
    {"Linkwell", "VF1_DomainName", ""},
    {"Linkwell", "VF1_LeaveMsg", kFlag},
    {"Linkwell", "VF1_POP3Password", ""},
    {"Linkwell", "VF1_POP3Srv", ""},
    {"Linkwell", "VF1_POP3UserName", ""},
    {"Linkwell", "VF1_PollingIn", "30..60", "seconds"},
    {"Linkwell", "VF1_PortIn", kPort},
    {"Linkwell", "VF1_PortOut", kPort},
    {"Linkwell", "VF1_SMTPSrv", ""},
    {"Linkwell", "VF1_SMTPUserName", ""},
    {"Linkwell", "VF2_AcceptIPs", ""},
    {"Linkwell", "VF2_Configured", kFlag},
    {"Linkwell", "VF2_ShortCode", ""},
    {"Linkwell", "VF2_XMLPassword", ""},
    {"Linkwell", "VF2_XMLSrv", kUrl},
    {"Linkwell", "VF2_XMLUserName", ""},
    {"Router", "Purge_EventLog_Days", "1..365"},
    {"Pallor1_Inbound", "ACLNumberFilter", kCheck, "0 deny listed, 1 allow listed, 2 off"},
    {"Pallor1_Inbound", "ACLNetworkFilter", kCheck, "0 deny listed, 1 allow listed, 2 off"},
    {"Pallor1_Inbound", "UnAuthNotify", kFlag},
    {"Pallor1_Outbound", "ACLUserFilter", kCheck, "0 deny listed, 1 allow listed, 2 off"},
    {"Pallor1_Outbound", "ACLDomainFilter", kCheck, "0 deny listed, 1 allow listed, 2 off"},
    {"Pallor1_Outbound", "UnAuthNotify", kFlag},
    {"Pallor2_Inbound", "SMS_ECL_HandOff", kCheck, "0 none, 1 all, 2 by criteria"},
    {"Pallor2_Inbound", "SMS_ECL_ForwardToEmail", kFlag},
    {"Pallor2_Inbound", "SMS_ECL_ForwardingAddress", ""},
};

QString Joined(const QStringList& words)
{
    return words.join(QLatin1String(", "));
}

// Turns the numbers into decimal text and hands them to the overload above, so that lists of
// numbers and of words look alike in messages: 9600 and 19200 give "9600, 19200".
QString Joined(const QList<int>& numbers)
{
    QStringList words;
    for (int n : numbers)
        words << QString::number(n);
    return Joined(words);
}

// What the modem driver takes for a value of KIND, as it is stored; nothing
// when the driver would refuse it or not open the port with it.
std::optional<QString> DriverValue(const QString& kind, const QString& text)
{
    // Used by each kind below except the commands, which work on TEXT itself so that blanks and
    // line ends reach the store as given.
    const QString value = text.trimmed();
    if (kind == QLatin1String(kBaudRate)) {
        // The stored text is rebuilt from the parsed number, so the store holds plain digits
        // however the rate was typed. Data bits are treated the same way.
        const std::optional<int> rate = modemix::ParseBaudRate(value);
        return rate ? std::optional<QString>(QString::number(*rate)) : std::nullopt;
    }
    // The parsed value serves only as the test; what is stored is the typed letter in upper case,
    // so an accepted "e" is stored as "E".
    if (kind == QLatin1String(kParity))
        return modemix::ParseParity(value) ? std::optional<QString>(value.toUpper()) : std::nullopt;
    if (kind == QLatin1String(kDataBits)) {
        const std::optional<int> bits = modemix::ParseDataBits(value);
        return bits ? std::optional<QString>(QString::number(*bits)) : std::nullopt;
    }
    // Kept as typed apart from the blanks around it, since only the success of the parse is used
    // and not its result.
    if (kind == QLatin1String(kStopBits))
        return modemix::ParseStopBits(value) ? std::optional<QString>(value) : std::nullopt;
    if (kind == QLatin1String(kDirection)) {
        // Two tests in turn: the text must be a number that fits 16 bits, and that number must be
        // a direction the driver works with. The second is not reached when the first fails, so
        // the empty optional is not dereferenced.
        const std::optional<qint16> direction = modemix::ToInt16(value);
        return direction && modemix::IsWorkingDirection(*direction) ? std::optional<QString>(QString::number(*direction))
                                                                     : std::nullopt;
    }
    // An empty value is let through before the name is tested, and stays empty. Any other is
    // tested as typed and put in upper case only afterwards.
    if (kind == QLatin1String(kStorage)) // written into AT+CPMS as stored
        return value.isEmpty() || modemix::IsValidStorageName(value) ? std::optional<QString>(value.toUpper())
                                                                      : std::nullopt;
    if (kind == QLatin1String(kServiceCentre))
        return value.isEmpty() || modemix::IsValidServiceCentre(value) ? std::optional<QString>(value) : std::nullopt;
    // Splitting at CR LF only leaves a lone CR or LF inside its line, where InitLineProblem gets
    // to see it. Empty pieces are skipped, so "ATE0" followed by CR LF, which splits into "ATE0"
    // and an empty text, is judged by "ATE0" alone, and an empty value is taken. One line with a
    // problem refuses the whole value.
    if (kind == QLatin1String(kCommands)) {
        // The driver sends each line between CR LF as a command of its own.
        for (const QString& line : text.split(QLatin1String("\r\n")))
            if (!line.isEmpty() && !modemix::InitLineProblem(line).isEmpty())
                return std::nullopt;
        return text;
    }
    // Reached only by a kind that has no branch above. If such a kind were added to IsDriverKind
    // alone, its rows would refuse every value.
    return std::nullopt;
}

// Routes a row to the modem driver's rules in both Taken and Accepted. A new kind needs an entry
// here, a branch in DriverValue and one in DriverValuesText.
bool IsDriverKind(const QString& kind)
{
    for (const char* k : {kBaudRate, kParity, kDataBits, kStopBits, kDirection, kStorage, kServiceCentre, kCommands})
        if (kind == QLatin1String(k))
            return true;
    return false;
}

// The lists of rates, parities, data bits and stop bits are asked from the modemix functions and
// follow them by themselves. The sentences for direction, storage, service centre and commands are
// written out here and have to be kept in step with the tests in DriverValue by hand.
QString DriverValuesText(const QString& kind)
{
    if (kind == QLatin1String(kBaudRate))
        return QStringLiteral("one of %1 (bits per second)").arg(Joined(modemix::SupportedBaudRates()));
    if (kind == QLatin1String(kParity))
        return QStringLiteral("one of %1 (even, mark, none, odd, space)").arg(Joined(modemix::ParityLetters()));
    if (kind == QLatin1String(kDataBits))
        return QStringLiteral("one of %1").arg(Joined(modemix::DataBitsTexts()));
    if (kind == QLatin1String(kStopBits))
        return QStringLiteral("one of %1").arg(Joined(modemix::StopBitsTexts()));
    if (kind == QLatin1String(kDirection))
        return QStringLiteral("one of 1, 2, 4 (1 receives only, 2 sends only, 4 sends and receives)");
    if (kind == QLatin1String(kStorage))
        return QStringLiteral("a message storage of two letters, such as SM or ME, or nothing");
    if (kind == QLatin1String(kServiceCentre))
        return QStringLiteral("a service centre number: 1 to 20 digits, a leading + allowed (empty: the SIM's own)");
    // Serves kCommands without testing for it, so any kind lacking a branch above would be
    // described as modem commands.
    return QStringLiteral("modem commands without control characters, CR LF between two of them, none that "
                          "restarts the modem or turns its radio off (AT+CFUN other than 1)");
}

bool Matches(const char* pattern, const QString& text)
{
    // Escaping comes first because keys contain backslashes, which would otherwise be read as
    // regular expression syntax. It also turns "#" into a backslash and "#", which is why the
    // replacements below look for that pair.
    QString expression = QRegularExpression::escape(QString::fromLatin1(pattern));
    // The special cases must precede the general one for "#", which would use up their marks and
    // let any number through. Here COM1 to COM9 and COM10 to COM16 match, while COM0, COM01 and
    // COM17 do not.
    expression.replace(QLatin1String("COM\\#"), QLatin1String("COM(?:[1-9]|1[0-6])"));
    // The log writer reads LogType0 to LogType5, the rules host BusObject_1 to BusObject_9.
    expression.replace(QLatin1String("LogType\\#"), QLatin1String("LogType[0-5]"));
    // Leaves out 0 on purpose of the table: rule 0 has rows of its own, written without "#". The
    // search text relies on the escaping leaving letters, digits and underscores as they are.
    expression.replace(QLatin1String("BusObject_\\#"), QLatin1String("BusObject_[1-9]"));
    expression.replace(QLatin1String("\\#"), QLatin1String("[0-9]+"));
    // The anchors keep "Path" from matching inside "QueuePath". Ignoring case lets "conmethod"
    // find ConMethod; Canonical then restores the table's spelling.
    const QRegularExpression re(QLatin1Char('^') + expression + QLatin1Char('$'),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// A pattern as the administrator writes it: COM1 to COM16, BusObject_n.
QString Shown(const char* pattern)
{
    // As in Matches, the special cases come before the bare "#", or a port would be shown as
    // "COMn". The ranges spelled out here repeat those of the expressions in Matches, and a change
    // to one needs the same change to the other.
    return QString::fromLatin1(pattern)
        .replace(QLatin1String("COM#"), QLatin1String("COM1 to COM16"))
        .replace(QLatin1String("LogType#"), QLatin1String("LogType0 to LogType5"))
        .replace(QLatin1String("BusObject_#"), QLatin1String("BusObject_1 to BusObject_9"))
        .replace(QLatin1Char('#'), QLatin1Char('n'));
}

// Tests the kinds so that the word list comes last, as in Taken; a kind without a branch here
// would be shown as "one of" its own name. For a range the text is cut at the dots: "15..60" has
// them at position 2, which gives "a whole number from 15 to 60". "R4|R5" gives "one of R4, R5".
QString Accepted(const Setting& s)
{
    const QString accepts = QString::fromLatin1(s.accepts);
    QString text;
    if (accepts.isEmpty())
        text = QStringLiteral("any text");
    else if (IsDriverKind(accepts))
        text = DriverValuesText(accepts);
    else if (accepts == QLatin1String(kPollingSeconds))
        text = QStringLiteral("a number of seconds from %1 to %2, fractions allowed")
                   .arg(ArbiterSettings::kFastestPollingMs / 1000.0)
                   .arg(ArbiterSettings::kSlowestPollingMs / 1000.0);
    else if (accepts == QLatin1String(kDomain))
        text = QStringLiteral("one domain name: letters, digits and '-' in parts joined by '.', no spaces or commas "
                              "(empty: tesselserver.domain)");
    else if (accepts == QLatin1String(kServer))
        text = QStringLiteral("a host name or address, with a port as host:port or host,port; an IPv6 address "
                              "takes its port after a comma, as ::1,5432 (empty: localhost, port 5432)");
    else if (accepts == QLatin1String(kWord))
        text = QStringLiteral("one word of letters and digits");
    else if (accepts == QLatin1String(kUrl))
        text = QStringLiteral("an http:// or https:// address with a host, e.g. https://sms.example.net/post");
    else if (accepts == QLatin1String(kAddresses))
        text = QStringLiteral("client addresses separated by \";\", each four numbers 0 to 255 or \"*\" joined by "
                              "\".\" (empty: every client)");
    else if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0)
        text = QStringLiteral("a whole number from %1 to %2").arg(accepts.left(dots), accepts.mid(dots + 2));
    else
        text = QStringLiteral("one of %1").arg(accepts.split(QLatin1Char('|')).join(QLatin1String(", ")));
    // The row's explanation follows in brackets, so G_PollingOut reads "a whole number from 15 to
    // 60 (seconds)".
    return *s.meaning ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(s.meaning)) : text;
}

// Each part between dots must begin and end with a letter or digit and may have hyphens inside:
// "mail.example.net" passes, "-a.net", "a..b" and "a." fail. An empty text fails too, so Taken
// lets that through before asking. The lengths of the parts and of the whole are not limited.
bool IsDomainName(const QString& text)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return name.match(text).hasMatch();
}

// As the data layer splits it: "host", "host:port" or "host,port"; the host
// a name, an address, or a socket folder. A host with colons must be an
// IPv6 address whole: "::1:41510" or "db:5432:1" would be a host on 5432.
bool IsDatabaseServer(const QString& text)
{
    // Taken makes no exception for an empty value here, as it does for domains and web addresses.
    // It passes only if the split yields a host that fits the test below, which wants at least one
    // character.
    const std::optional<DatabaseServer> split = splitDatabaseServer(text);
    if (!split)
        return false;
    const QString& host = split->host;
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9._-]+|/[^\\s,]*)$"));
    // The expression covers names, IPv4 addresses and folders beginning with "/"; its first half
    // has no colon, so an IPv6 host needs the second test. setAddress only parses the text and
    // looks up no name, so the check needs no network.
    return form.match(host).hasMatch() || (host.contains(u':') && QHostAddress().setAddress(host));
}

// A valid URL is not enough, since "mailto:someone" or a bare path can be valid as well. The
// scheme rules out the first and the host test an address such as "http:/post", which has a path
// but no host.
bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty() && !text.contains(QLatin1Char(' '));
}

// The value as its reader takes it, in the form stored: a number plainly
// written, a word as the table writes it, free text without the blanks
// around it (its readers would keep them); nothing when it is not taken.
// KEEPBLANKS: free text is stored as given (the settings file's texts).
std::optional<QString> Taken(const Setting& s, const QString& text, bool keepBlanks)
{
    const QString value = text.trimmed(); // as every reader takes it
    const QString accepts = QString::fromLatin1(s.accepts);
    // Must stay ahead of the other tests, as it takes everything, an empty text included. With
    // KEEPBLANKS " hi " is stored with its blanks, without it as "hi".
    if (accepts.isEmpty())
        return keepBlanks ? text : value;
    // Hands on TEXT and not VALUE, because modem commands are kept exactly as given; DriverValue
    // trims for the other kinds itself.
    if (IsDriverKind(accepts))
        return DriverValue(accepts, text);
    if (accepts == QLatin1String(kDomain))
        return value.isEmpty() || IsDomainName(value) ? std::optional<QString>(value) : std::nullopt;
    if (accepts == QLatin1String(kServer))
        return IsDatabaseServer(value) ? std::optional<QString>(value) : std::nullopt;
    // The star lets an empty value through, which the table's row for Hlnk_Connection gives a
    // meaning. "at115200" passes; "at-115200" is refused for its hyphen.
    if (accepts == QLatin1String(kWord)) {
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]*$"));
        return word.match(value).hasMatch() ? std::optional<QString>(value) : std::nullopt;
    }
    if (accepts == QLatin1String(kUrl))
        return value.isEmpty() || IsWebAddress(value) ? std::optional<QString>(value) : std::nullopt;
    bool ok = false;
    if (accepts == QLatin1String(kPollingSeconds)) {
        // The rules host holds any other number to these bounds, and a
        // "nan" to the fastest poll.
        const double ms = value.toDouble(&ok) * 1000;
        return ok && std::isfinite(ms) && ms >= ArbiterSettings::kFastestPollingMs
                       && ms <= ArbiterSettings::kSlowestPollingMs
                   ? std::optional<QString>(value)
                   : std::nullopt;
    }
    // UnreadableEntries gives back what it could not read, so an empty result means that the list
    // is accepted. One bad entry refuses the whole list.
    if (accepts == QLatin1String(kAddresses))
        return UnreadableEntries(value).isEmpty() ? std::optional<QString>(value) : std::nullopt;
    // Reading into 64 bits lets 2147483648 be compared with the limit 2147483647 and refused; a
    // number too long even for that fails to convert. The stored text is rebuilt, so "015" for
    // "15..60" becomes "15", while "61", "15.5" and an empty value are refused.
    if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0) {
        const qint64 number = value.toLongLong(&ok);
        if (ok && number >= accepts.left(dots).toLongLong() && number <= accepts.mid(dots + 2).toLongLong())
            return QString::number(number);
        return std::nullopt;
    }
    // Gives back the table's spelling and not the typed one: "true" for "True|False" is stored as
    // "True". An empty value equals none of the words and is refused.
    for (const QString& word : accepts.split(QLatin1Char('|')))
        if (word.compare(value, Qt::CaseInsensitive) == 0)
            return word;
    return std::nullopt;
}

// NAME under KEY in TABLE, whose keys and names the store compares ignoring
// case (the settings file) or exactly (the configuration table: the name is
// then stored as the table writes it).
struct Words {
    // Used only to word the refusals, so that the same sentences serve keys and settings as well
    // as categories and items.
    const char* key;
    const char* keys;
    const char* name;
    const char* names;
};

// The table's form of a key or name, unless the pattern stands for many.
QString Canonical(const char* pattern, const QString& typed)
{
    // "accounts" typed for the pattern "Accounts" becomes "Accounts". For "COM#" a typed "com3"
    // stays as it is, since the pattern cannot say which number was meant.
    return std::strchr(pattern, '#') ? typed : QString::fromLatin1(pattern);
}

// One pass over the rows with three ends: the value is taken, the value is refused, or no row
// fits. The first row that fits decides, and later rows are not tried. In the result the first
// text is the reason for a refusal and is empty on success, followed by the key, name and value to
// store. A MAXLENGTH of 0 means no limit.
Checked Check(std::span<const Setting> table, const QString& key, const QString& name, const QString& value,
              const Words& words, bool keepBlanks, qsizetype maxLength)
{
    QStringList keys;
    QStringList names;
    for (const Setting& s : table) {
        // The quotes keep the empty key visible in the list, as ''. Many rows share a key, so it
        // is added only once.
        const QString shownKey = QLatin1Char('\'') + Shown(s.key) + QLatin1Char('\'');
        if (!keys.contains(shownKey))
            keys << shownKey;
        if (!Matches(s.key, key))
            continue;
        // Collected before the name is compared, so that a mistyped name can be answered with all
        // the names under its key.
        names << Shown(s.name);
        if (!Matches(s.name, name))
            continue;
        if (const std::optional<QString> stored = Taken(s, value, keepBlanks)) {
            // The table counts characters, not UTF-16 units (an emoji is one).
            const qsizetype length = stored->toUcs4().size();
            // Measures the form to be stored, after any trimming, so blanks that are dropped do
            // not count. The message gives the length and does not repeat the value.
            if (maxLength > 0 && length > maxLength)
                return {QStringLiteral("The value for %1 is %2 characters long; the configuration table holds at most "
                                       "%3.")
                            .arg(name)
                            .arg(length)
                            .arg(maxLength),
                        {}, {}, {}};
            return {QString(), Canonical(s.key, key), Canonical(s.name, name), *stored};
        }
        // This quotes the typed value. Rows that take any text do not get here, because Taken
        // accepts whatever they are given; the password and PIN rows are of that kind, and giving
        // one a narrower kind would print the secret in the refusal. The three texts go in with a
        // single arg call, so a "%2" inside the value is left alone.
        return {QStringLiteral("\"%1\" is no value for %2: it takes %3.").arg(value, name, Accepted(s)), {}, {}, {}};
    }
    const QString nameWord = QLatin1String(words.name);
    const QString keyWord = QLatin1String(words.key);
    // Each row with a matching key has added a name, so an empty list means that the key itself is
    // unknown and the known keys are listed. Otherwise only the name was wrong.
    if (names.isEmpty())
        return {QStringLiteral("No %1 is read under the %2 '%3'. The %4 with %5: %6.")
                    .arg(nameWord, keyWord, key, QLatin1String(words.keys), QLatin1String(words.names),
                         keys.join(QLatin1String(", "))),
                {}, {}, {}};
    return {QStringLiteral("No %1 %2 is read under the %3 '%4'. Its %5: %6.")
                .arg(nameWord, name, keyWord, key, QLatin1String(words.names), names.join(QLatin1String(", "))),
            {}, {}, {}};
}

} // namespace

// Keeps the blanks of free text and sets no limit on length. For "database", "conmethod" and "1"
// the result is an empty reason, "Database", "ConMethod" and "1".
Checked CheckSetting(const QString& key, const QString& name, const QString& value)
{
    return Check(kSettings, key, name, value, {"key", "keys", "setting", "settings"}, true, 0);
}

// Trims free text and limits the length to kMaxItemValue. For "linkwell", "g_pollingout" and " 030
// " the result is "Linkwell", "G_PollingOut" and "30"; the table's spelling matters here because
// this store compares names exactly.
Checked CheckItem(const QString& category, const QString& name, const QString& value)
{
    return Check(kItems, category, name, value, {"category", "categories", "item", "items"}, false,
                 kMaxItemValue);
}

// Corrects only the spelling and judges no value: "router" and "purge_eventlog_days" become
// "Router" and "Purge_EventLog_Days". A pair that no row knows comes back as typed and is not
// reported, so a caller that must refuse unknown items cannot rely on this.
std::pair<QString, QString> ItemAsRead(const QString& category, const QString& name)
{
    for (const Setting& s : kItems)
        if (Matches(s.key, category) && Matches(s.name, name))
            return {Canonical(s.key, category), Canonical(s.name, name)};
    return {category, name};
}

} // namespace tessel::admin
