#include "admin/settingtable.h"

#include "drawbox/serverhandler/addressfilter.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstring>
#include <optional>
#include <span>

namespace tessel::admin {

namespace {

// "#" in a key or a name stands for a number (COM1, BusObject_2). What a
// setting accepts: "" any text; "LOW..HIGH" a whole number in that range;
// "number" any number; "addresses" client addresses as the mail servers
// match them; "A|B" one of these words (case ignored).
struct Setting {
    const char* key;
    const char* name;
    const char* accepts;
    const char* meaning = "";
};

constexpr char kFlag[] = "0|1";
constexpr char kPort[] = "1..65535";
constexpr char kInt16[] = "-32768..32767";
constexpr char kCheck[] = "0..2";
constexpr char kAddresses[] = "addresses";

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
    {"Database", "ODBSQLServer", ""},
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
    {"Logging", "LogType#", kFlag},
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
    {"Services\\Portway", "DomainName", ""},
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
    {"Services\\Arbiter", "PollingInt", "number", "seconds"},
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
    {"Modx Connector", "AutoBaudRate", ""},
    {"Modx Connector", "AutoParity", ""},
    {"Modx Connector", "AutoDataBits", ""},
    {"Modx Connector", "AutoStopBits", ""},
    {"Modx Connector", "AutoHandshaking", ""},
    {"Modx Connector", "TimeOut", kInt16},
    {"Modx Connector", "StateChkInterval", kInt16},
    {"Modx Connector", "Retries", kInt16},
    {"Modx Connector", "BatteryLevelCheck", kInt16},
    {"Modx Connector", "ChargerCheck", kInt16},
    {"Modx Connector", "DSRCheck", kInt16},
    {"Modx Connector", "COMPortLogging", kInt16},
    {"Modx Connector\\Port Map", "COM#", "", "the device file of that port"},
    {"Modx Connector\\COM#", "DeviceName", ""},
    {"Modx Connector\\COM#", "Enabled", kInt16},
    {"Modx Connector\\COM#", "BaudRate", ""},
    {"Modx Connector\\COM#", "Parity", ""},
    {"Modx Connector\\COM#", "DataBits", ""},
    {"Modx Connector\\COM#", "StopBits", ""},
    {"Modx Connector\\COM#", "Handshaking", kInt16},
    {"Modx Connector\\COM#", "TransmitPacing", kInt16},
    {"Modx Connector\\COM#", "SendDelay", kInt16},
    {"Modx Connector\\COM#", "UserInit", ""},
    {"Modx Connector\\COM#", "SCAddress", ""},
    {"Modx Connector\\COM#", "PIN", ""},
    {"Modx Connector\\COM#", "Direction", ""},
    {"Modx Connector\\COM#", "LocalNetwork", kInt16},
    {"Modx Connector\\COM#", "Mode", kInt16},
    {"Modx Connector\\COM#", "Encoding", kInt16},
    {"Modx Connector\\COM#", "Concatenate", ""},
    {"Modx Connector\\COM#", "MaxSegments", ""},
    {"Modx Connector\\COM#", "MI", kInt16},
    {"Modx Connector\\COM#", "MT", kInt16},
    {"Modx Connector\\COM#", "BM", kInt16},
    {"Modx Connector\\COM#", "DS", kInt16},
    {"Modx Connector\\COM#", "BFR", kInt16},
    {"Modx Connector\\COM#", "Memory1", ""},
    {"Modx Connector\\COM#", "Memory2", ""},
    {"Modx Connector\\COM#", "Memory3", ""},
    {"Modx Connector\\COM#", "FlushMemory", kInt16},

    // Each rule's switch; rule 0, the conversion, has its settings windows.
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
    {"Pallor\\BusObject_0\\Outbound", "MaxCharLimit", "1..2147483647"},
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
    {"Linkwell", "Hlnk_Connection", ""},
    {"Linkwell", "Hlnk_Model", ""},
    {"Linkwell", "Hlnk_SentFolder", "0..255"},
    {"Linkwell", "TC1_Configured", kFlag},
    {"Linkwell", "TC1_PartnerID", "1..999999"},
    {"Linkwell", "TC1_TemplatePath", ""},
    {"Linkwell", "TC1_XMLPassword", ""},
    {"Linkwell", "TC1_XMLSrv", ""},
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
    {"Linkwell", "VF2_XMLSrv", ""},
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

bool Matches(const char* pattern, const QString& text)
{
    QString expression = QRegularExpression::escape(QString::fromLatin1(pattern));
    expression.replace(QLatin1String("\\#"), QLatin1String("[0-9]+"));
    const QRegularExpression re(QLatin1Char('^') + expression + QLatin1Char('$'),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// A pattern as the administrator writes it: COMn, BusObject_n.
QString Shown(const char* pattern)
{
    return QString::fromLatin1(pattern).replace(QLatin1Char('#'), QLatin1Char('n'));
}

QString Accepted(const Setting& s)
{
    const QString accepts = QString::fromLatin1(s.accepts);
    QString text;
    if (accepts.isEmpty())
        text = QStringLiteral("any text");
    else if (accepts == QLatin1String("number"))
        text = QStringLiteral("a number");
    else if (accepts == QLatin1String(kAddresses))
        text = QStringLiteral("client addresses separated by \";\", each four numbers 0 to 255 or \"*\" joined by "
                              "\".\" (empty: every client)");
    else if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0)
        text = QStringLiteral("a whole number from %1 to %2").arg(accepts.left(dots), accepts.mid(dots + 2));
    else
        text = QStringLiteral("one of %1").arg(accepts.split(QLatin1Char('|')).join(QLatin1String(", ")));
    return *s.meaning ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(s.meaning)) : text;
}

// The value as its reader takes it, in the form stored: a number plainly
// written, a word as the table writes it; nothing when it is not taken.
// Free text is stored as given.
std::optional<QString> Taken(const Setting& s, const QString& text)
{
    const QString value = text.trimmed(); // as every reader takes it
    const QString accepts = QString::fromLatin1(s.accepts);
    if (accepts.isEmpty())
        return text;
    bool ok = false;
    if (accepts == QLatin1String("number")) {
        value.toDouble(&ok);
        return ok ? std::optional<QString>(value) : std::nullopt;
    }
    if (accepts == QLatin1String(kAddresses))
        return UnreadableEntries(value).isEmpty() ? std::optional<QString>(value) : std::nullopt;
    if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0) {
        const qint64 number = value.toLongLong(&ok);
        if (ok && number >= accepts.left(dots).toLongLong() && number <= accepts.mid(dots + 2).toLongLong())
            return QString::number(number);
        return std::nullopt;
    }
    for (const QString& word : accepts.split(QLatin1Char('|')))
        if (word.compare(value, Qt::CaseInsensitive) == 0)
            return word;
    return std::nullopt;
}

// NAME under KEY in TABLE, whose keys and names the store compares ignoring
// case (the settings file) or exactly (the configuration table: the name is
// then stored as the table writes it).
struct Words {
    const char* key;
    const char* keys;
    const char* name;
    const char* names;
};

// The table's form of a key or name, unless the pattern stands for many.
QString Canonical(const char* pattern, const QString& typed)
{
    return std::strchr(pattern, '#') ? typed : QString::fromLatin1(pattern);
}

Checked Check(std::span<const Setting> table, const QString& key, const QString& name, const QString& value,
              const Words& words)
{
    QStringList keys;
    QStringList names;
    for (const Setting& s : table) {
        const QString shownKey = QLatin1Char('\'') + Shown(s.key) + QLatin1Char('\'');
        if (!keys.contains(shownKey))
            keys << shownKey;
        if (!Matches(s.key, key))
            continue;
        names << Shown(s.name);
        if (!Matches(s.name, name))
            continue;
        if (const std::optional<QString> stored = Taken(s, value))
            return {QString(), Canonical(s.key, key), Canonical(s.name, name), *stored};
        return {QStringLiteral("\"%1\" is no value for %2: it takes %3.").arg(value, name, Accepted(s)), {}, {}, {}};
    }
    const QString nameWord = QLatin1String(words.name);
    const QString keyWord = QLatin1String(words.key);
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

Checked CheckSetting(const QString& key, const QString& name, const QString& value)
{
    return Check(kSettings, key, name, value, {"key", "keys", "setting", "settings"});
}

Checked CheckItem(const QString& category, const QString& name, const QString& value)
{
    return Check(kItems, category, name, value, {"category", "categories", "item", "items"});
}

} // namespace tessel::admin
