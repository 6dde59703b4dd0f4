#include "admin/settingtable.h"

#include <QRegularExpression>
#include <QStringList>

namespace tessel::admin {

namespace {

// "#" in a key or a name stands for a number (COM1, BusObject_2). What a
// setting accepts: "" any text; "LOW..HIGH" a whole number in that range;
// "number" any number; "A|B" one of these words (case ignored).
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
    {"Services\\Portway", "AcceptIPs", ""},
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
    else if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0)
        text = QStringLiteral("a whole number from %1 to %2").arg(accepts.left(dots), accepts.mid(dots + 2));
    else
        text = QStringLiteral("one of %1").arg(accepts.split(QLatin1Char('|')).join(QLatin1String(", ")));
    return *s.meaning ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(s.meaning)) : text;
}

bool Takes(const Setting& s, const QString& text)
{
    const QString value = text.trimmed(); // as every reader takes it
    const QString accepts = QString::fromLatin1(s.accepts);
    if (accepts.isEmpty())
        return true;
    bool ok = false;
    if (accepts == QLatin1String("number")) {
        value.toDouble(&ok);
        return ok;
    }
    if (const qsizetype dots = accepts.indexOf(QLatin1String("..")); dots > 0) {
        const qint64 number = value.toLongLong(&ok);
        return ok && number >= accepts.left(dots).toLongLong() && number <= accepts.mid(dots + 2).toLongLong();
    }
    return accepts.split(QLatin1Char('|')).contains(value, Qt::CaseInsensitive);
}

} // namespace

QString SettingRefusal(const QString& key, const QString& name, const QString& value)
{
    QStringList keys;
    QStringList names;
    for (const Setting& s : kSettings) {
        const QString shownKey = QLatin1Char('\'') + Shown(s.key) + QLatin1Char('\'');
        if (!keys.contains(shownKey))
            keys << shownKey;
        if (!Matches(s.key, key))
            continue;
        names << Shown(s.name);
        if (Matches(s.name, name))
            return Takes(s, value) ? QString()
                                   : QStringLiteral("\"%1\" is no value for %2: it takes %3.").arg(value, name, Accepted(s));
    }
    if (names.isEmpty())
        return QStringLiteral("No setting is read under the key '%1'. The keys with settings: %2.")
            .arg(key, keys.join(QLatin1String(", ")));
    return QStringLiteral("No setting %1 is read under the key '%2'. Its settings: %3.")
        .arg(name, key, names.join(QLatin1String(", ")));
}

} // namespace tessel::admin
