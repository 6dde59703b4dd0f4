#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

namespace tessel::test {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// Throwaway keys and certificates made with openssl for one test, in a
// temporary folder: a private CA, and server identities for loopback
// stand-ins. A failure to make one fails the calling test.
class TestCertificates {
public:
    TestCertificates();

    const QSslCertificate& Ca() const { return ca_; }
    // Issued by the CA for the subject alternative names given
    // ("DNS:carrier.test", "IP:127.0.0.1").
    TlsIdentity Issue(const QStringList& names);
    // Issued by nobody: signed with its own key.
    TlsIdentity SelfSigned(const QStringList& names);

private:
    bool openssl(const QStringList& arguments);
    TlsIdentity read(const QString& certificate, const QString& key);

    QTemporaryDir dir_;
    QSslCertificate ca_;
    int made_ = 0;
};

// For its life the process trusts the CA, as a host does whose
// administrator added a private CA to its trust store.
class TrustedCa {
public:
    explicit TrustedCa(const QSslCertificate& ca);
    ~TrustedCa();
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;

private:
    QSslConfiguration previous_;
};

} // namespace tessel::test
