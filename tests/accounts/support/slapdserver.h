#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tessel::test {

// A person of the test directory: an inetOrgPerson under ou=People.
struct Person {
    QString uid;
    QString name;
    QString mail;   // empty: no mail attribute
    QString mobile; // empty: no mobile attribute
};

// A throwaway OpenLDAP server on loopback for one test: a configuration and
// a database made in a temporary folder, the suffix dc=corp,dc=example with
// the people given, the administrator cn=admin with the password "secret",
// and anonymous reading allowed; beside it a second naming context,
// dc=branch,dc=example, with the branch people given right under it. It
// offers StartTLS with a certificate for 127.0.0.1 that this process and
// the programs it starts trust, unless withoutTls() was called first. The
// server ends with the object.
class SlapdServer {
public:
    static const QString kSuffix;
    static const QString kPeople;
    static const QString kAdmin;
    static const QString kAdminPassword;
    static const QString kBranch;

    SlapdServer() = default;
    ~SlapdServer() { Stop(); }

    // Starts the server; on failure the reason is in problem(). LIMITS are
    // lines for the database's section of the configuration.
    bool Start(const QList<Person>& people, const QString& limits = QString(),
               const QList<Person>& branchPeople = {});
    void Stop();
    void withoutTls() { tls_ = false; }

    QString uri() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(port_); }
    quint16 port() const { return port_; }
    QString problem() const { return problem_; }
    static QString dnOf(const Person& person);

    // Changes made over the wire, as the administrator, with ldap-utils.
    bool Add(const Person& person);
    bool Remove(const Person& person);

private:
    static QString ldifOf(const Person& person);
    bool MakeCertificate(QString& tlsConfig);
    bool Run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray());

    QTemporaryDir dir_;
    QProcess server_;
    quint16 port_ = 0;
    bool tls_ = true;
    QString problem_;
};

} // namespace tessel::test
