/*
 * Makes short-lived certificates for TLS tests by running the `openssl` program in a temporary
 * folder and reading back the PEM files it writes. The constructor creates the authority whose
 * files `Issue` later signs with, while `SelfSigned` does without it. Failures are recorded as
 * test failures and give an empty identity, so callers get no exception. `TrustedCa` makes an
 * authority count for the process as long as it lives.
 */
#include "testcertificates.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace tessel::test {

namespace {

// EC keys: made in a moment, unlike RSA ones.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

QString altNames(const QStringList& names)
{
    return QStringLiteral("subjectAltName=") + names.join(QLatin1Char(','));
}

} // namespace

TestCertificates::TestCertificates()
{
    const QString cert = dir_.filePath(QStringLiteral("ca.pem"));
    const QString key = dir_.filePath(QStringLiteral("ca.key"));
    // If this fails, `ca_` stays as it was and `openssl` has already recorded why.
    if (openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
                QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=Carrier Test CA"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"), key,
                            QStringLiteral("-out"), cert}))
        ca_ = read(cert, key).certificate;
}

TlsIdentity TestCertificates::Issue(const QStringList& names)
{
    // The counter is shared with `SelfSigned`, so no two certificates write to the same files. It
    // also serves as the serial number below, which keeps the serials under this authority
    // distinct.
    const QString base = dir_.filePath(QString::number(++made_));
    const QString extensions = base + QStringLiteral(".ext");
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((altNames(names) + QStringLiteral("\nextendedKeyUsage=serverAuth\n")).toLatin1()) < 0) {
        ADD_FAILURE() << "cannot write " << extensions.toStdString();
        return TlsIdentity();
    }
    file.close();
    // First a key and a signing request, then the signature by the authority; the second step runs
    // only if the first succeeded. The subject takes the first name without its kind:
    // `DNS:localhost` gives `/CN=localhost`. The alternative names are added from the extension
    // file at signing.
    if (!openssl(QStringList{QStringLiteral("req")} + kNewKey +
                 QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=") + names.value(0).section(':', 1),
                             QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                             base + QStringLiteral(".csr")}) ||
        !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                  QStringLiteral("-CA"), dir_.filePath(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
                  dir_.filePath(QStringLiteral("ca.key")), QStringLiteral("-set_serial"), QString::number(made_),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions,
                  QStringLiteral("-out"), base + QStringLiteral(".pem")}))
        return TlsIdentity();
    return read(base + QStringLiteral(".pem"), base + QStringLiteral(".key"));
}

TlsIdentity TestCertificates::SelfSigned(const QStringList& names)
{
    const QString base = dir_.filePath(QString::number(++made_));
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
                 QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=") + names.value(0).section(':', 1), QStringLiteral("-addext"),
                             altNames(names), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                             QStringLiteral("-out"), base + QStringLiteral(".pem")}))
        return TlsIdentity();
    return read(base + QStringLiteral(".pem"), base + QStringLiteral(".key"));
}

bool TestCertificates::openssl(const QStringList& arguments)
{
    if (!dir_.isValid()) {
        ADD_FAILURE() << "no temporary folder for the certificates";
        return false;
    }
    QProcess process;
    // Error messages go into the same stream as the output, so the failure below can show both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false if the program could not be started. Only after it succeeds do
    // the exit status and code say anything.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.errorString().toStdString() << "\n"
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

TlsIdentity TestCertificates::read(const QString& certificate, const QString& key)
{
    QFile certificateFile(certificate);
    QFile keyFile(key);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << certificate.toStdString();
        return TlsIdentity();
    }
    // The key type has to be named when reading and must match the one in `kNewKey`; another type
    // there would leave the key null here.
    TlsIdentity identity{QSslCertificate(&certificateFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Ec, QSsl::Pem)};
    EXPECT_FALSE(identity.certificate.isNull()) << certificate.toStdString();
    EXPECT_FALSE(identity.key.isNull()) << key.toStdString();
    return identity;
}

// The default configuration belongs to the whole process and is taken up by sockets created
// afterwards. The old one is saved before the change.
TrustedCa::TrustedCa(const QSslCertificate& ca) : previous_(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = previous_;
    trusting.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Puts back the entire saved configuration, so nested objects must end in reverse order, and other
// changes made to the default meanwhile are lost.
TrustedCa::~TrustedCa()
{
    QSslConfiguration::setDefaultConfiguration(previous_);
}

} // namespace tessel::test
