/*
 * Builds and runs a private slapd for a test, from nothing but a temporary folder. Start makes the
 * certificate if TLS is on, writes the configuration and the LDIF files, loads both databases with
 * slapadd, then starts the server and waits until its port answers. Add and Remove change the
 * running server through the ldap-utils programs. The external tools go through Run, which leaves
 * the reason of a failure in problem_, as the steps of Start do too.
 */
#include "accounts/support/slapdserver.h"

#include "drawbox/serverhandler/loopclient.h"

#include <QDir>
#include <ldap.h>
#include <QFile>
#include <QTcpSocket>

namespace tessel::test {

const QString SlapdServer::kSuffix = QStringLiteral("dc=corp,dc=example");
const QString SlapdServer::kPeople = QStringLiteral("ou=People,dc=corp,dc=example");
const QString SlapdServer::kAdmin = QStringLiteral("cn=admin,dc=corp,dc=example");
const QString SlapdServer::kAdminPassword = QStringLiteral("secret");
const QString SlapdServer::kBranch = QStringLiteral("dc=branch,dc=example");

namespace {

// A short write counts as a failure too: the number of bytes written must equal the size of the
// text.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

QString SlapdServer::dnOf(const Person& person)
{
    return QStringLiteral("uid=%1,%2").arg(person.uid, kPeople);
}

// Gives one LDIF record, ended by the blank line that separates it from the next, so records can
// simply be joined. The name fills both cn and sn, because inetOrgPerson requires the two. Empty
// mail or mobile leaves the line out, since an attribute without a value would not be accepted.
QString SlapdServer::ldifOf(const Person& person)
{
    QString ldif = QStringLiteral("dn: %1\nobjectClass: inetOrgPerson\nuid: %2\ncn: %3\nsn: %3\n")
                       .arg(dnOf(person), person.uid, person.name);
    if (!person.mail.isEmpty())
        ldif += QStringLiteral("mail: %1\n").arg(person.mail);
    if (!person.mobile.isEmpty())
        ldif += QStringLiteral("mobile: %1\n").arg(person.mobile);
    return ldif + QLatin1Char('\n');
}

// Judges a program by its exit code alone; text on its error output does not fail the run. Both
// outputs go into problem_, because the tools differ in where they explain themselves.
bool SlapdServer::Run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    const ProcessResult run = RunProcess(program, arguments, input);
    if (run.finished && run.exitCode == 0)
        return true;
    problem_ = QStringLiteral("%1 failed: %2%3").arg(program, QString::fromUtf8(run.out), QString::fromUtf8(run.err));
    return false;
}

// A self-signed certificate for 127.0.0.1, trusted by this process's
// directory connections and, through LDAPTLS_CACERT, by the programs it
// starts.
bool SlapdServer::MakeCertificate(QString& tlsConfig)
{
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    const QString certificate = dir_.filePath(QStringLiteral("certificate.pem"));
    if (!Run(QStringLiteral("openssl"),
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
              QStringLiteral("subjectAltName=IP:127.0.0.1")}))
        return false;
    const QByteArray path = certificate.toUtf8();
    // Zero asks for a client context. NEWCTX must come after the CA file: it builds a new TLS
    // context from the options set so far, and a context made earlier would not know this
    // certificate. The null handle makes both options global to the process.
    int newContext = 0;
    if (ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, path.constData()) != LDAP_OPT_SUCCESS ||
        ldap_set_option(nullptr, LDAP_OPT_X_TLS_NEWCTX, &newContext) != LDAP_OPT_SUCCESS) {
        problem_ = QStringLiteral("the test certificate could not be trusted");
        return false;
    }
    qputenv("LDAPTLS_CACERT", path);
    tlsConfig = QStringLiteral("TLSCertificateFile %1\nTLSCertificateKeyFile %2\n").arg(certificate, key);
    return true;
}

bool SlapdServer::Start(const QList<Person>& people, const QString& limits, const QList<Person>& branchPeople)
{
    // slapd does not create a database's directory itself, so both must exist before slapadd opens
    // them.
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("db")) ||
        !QDir(dir_.path()).mkpath(QStringLiteral("branch"))) {
        problem_ = QStringLiteral("no folder for the directory");
        return false;
    }
    QString tlsConfig;
    if (tls_ && !MakeCertificate(tlsConfig))
        return false;
    const QString config = dir_.filePath(QStringLiteral("slapd.conf"));
    const QString schema = QStringLiteral("/etc/ldap/schema/");
    // The order of the text matters. The schemas build on one another, core first. The lines of
    // LIMITS stand after the first database's own lines and before the next "database" line, so
    // they apply to dc=corp only; each must end with a line break or it would run into that next
    // line.
    const QString text = QStringLiteral("include %1core.schema\ninclude %1cosine.schema\ninclude %1inetorgperson.schema\n"
                                        "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                                        "pidfile %2/slapd.pid\n")
                             .arg(schema, dir_.path())
                         + tlsConfig
                         + QStringLiteral("database mdb\nmaxsize 10485760\nsuffix \"%1\"\nrootdn \"%2\"\n"
                                          "rootpw %3\ndirectory %4/db\n"
                                          "access to * by * read\n")
                               .arg(kSuffix, kAdmin, kAdminPassword, dir_.path())
                         + limits
                         + QStringLiteral("database mdb\nmaxsize 10485760\nsuffix \"%1\"\nrootdn \"cn=admin,%1\"\n"
                                          "rootpw %2\ndirectory %3/branch\naccess to * by * read\n")
                               .arg(kBranch, kAdminPassword, dir_.path());
    // The parents come first: an entry can be added only under one that exists, so the suffix and
    // ou=People precede the people.
    QString ldif = QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Corp\ndc: corp\n\n"
                                  "dn: %2\nobjectClass: organizationalUnit\nou: People\n\n")
                       .arg(kSuffix, kPeople);
    for (const Person& person : people)
        ldif += ldifOf(person);
    QString branchLdif =
        QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Branch\ndc: branch\n\n").arg(kBranch);
    for (const Person& person : branchPeople) {
        QString entry = ldifOf(person);
        // Moves the entry from ou=People to directly under the branch suffix:
        // uid=kim,ou=People,dc=corp,dc=example becomes uid=kim,dc=branch,dc=example.
        branchLdif += entry.replace(kPeople, kBranch);
    }
    const QString data = dir_.filePath(QStringLiteral("people.ldif"));
    const QString branchData = dir_.filePath(QStringLiteral("branch.ldif"));
    if (!writeFile(config, text.toUtf8()) || !writeFile(data, ldif.toUtf8()) ||
        !writeFile(branchData, branchLdif.toUtf8())) {
        problem_ = QStringLiteral("the configuration could not be written");
        return false;
    }
    // Loads the files offline, before the server runs. -b picks the database by its suffix, so
    // each suffix needs a run of its own.
    if (!Run(QStringLiteral("/usr/sbin/slapadd"),
             {QStringLiteral("-f"), config, QStringLiteral("-b"), kSuffix, QStringLiteral("-l"), data}) ||
        !Run(QStringLiteral("/usr/sbin/slapadd"),
             {QStringLiteral("-f"), config, QStringLiteral("-b"), kBranch, QStringLiteral("-l"), branchData}))
        return false;

    port_ = FreePort(20000);
    // -d keeps the server in the foreground, where this object owns it.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(QStringLiteral("/usr/sbin/slapd"),
                  {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-f"), config, QStringLiteral("-h"),
                   uri() + QLatin1Char('/')});
    if (!server_.waitForStarted(10000)) {
        problem_ = QStringLiteral("slapd did not start: ") + server_.errorString();
        return false;
    }
    // A started process does not listen yet, so the port is tried with a new socket each time, 200
    // ms a try, for up to 20 seconds. Returning earlier would make a test's first connection a
    // matter of luck.
    const bool listening = SpinUntil(
        [this] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            return probe.waitForConnected(200);
        },
        20000);
    if (!listening) {
        problem_ = QStringLiteral("slapd does not listen on port %1").arg(port_);
        Stop();
        return false;
    }
    return true;
}

// Asks the server to end, so that it can close its databases, and kills it only after ten seconds
// without an answer. It does nothing when no server runs, so the destructor may follow an explicit
// call.
void SlapdServer::Stop()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(10000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

// Binds as the administrator with a simple bind (-x) and passes the record on standard input,
// where ldapadd reads when no file is named.
bool SlapdServer::Add(const Person& person)
{
    return Run(QStringLiteral("ldapadd"),
               {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-D"), kAdmin, QStringLiteral("-w"),
                kAdminPassword},
               ldifOf(person).toUtf8());
}

bool SlapdServer::Remove(const Person& person)
{
    return Run(QStringLiteral("ldapdelete"), {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-D"),
                                              kAdmin, QStringLiteral("-w"), kAdminPassword, dnOf(person)});
}

} // namespace tessel::test
