/*
 * Wraps OpenLDAP's synchronous calls into a connection that opens a handle, binds and returns
 * search results as Qt types. Bind comes before the searches and may replace the handle, so
 * nothing taken from the old one can be kept across it. Searches copy the entries out of the
 * library's messages, and the messages are freed before the search returns. Failing result codes
 * end in an LdapError that carries the library's text and, where there is one, the server's.
 */
#include "accounts/ldap/ldapconnection.h"

#include "common/settings/reglib.h"

#include <QVariant>
#include <ldap.h>
#include <sys/time.h>

#include <memory>

namespace tessel::accounts {

namespace {

// Entries asked for per answer: below the limits servers usually set on one
// answer (500 or 1000).
constexpr int kPageSize = 250;

struct MessageFree {
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

int scopeOf(LdapConnection::Scope scope)
{
    switch (scope) {
    case LdapConnection::Scope::Base:
        return LDAP_SCOPE_BASE;
    case LdapConnection::Scope::OneLevel:
        return LDAP_SCOPE_ONELEVEL;
    case LdapConnection::Scope::Subtree:
        // Subtree leaves the switch and shares the return below, which also gives the function a
        // result on every path.
        break;
    }
    return LDAP_SCOPE_SUBTREE;
}

// The attribute list as the library takes it; the byte arrays must live as
// long as the pointers.
struct AttributeList {
    QList<QByteArray> names;
    std::vector<char*> pointers;
    explicit AttributeList(const QStringList& attributes)
    {
        for (const QString& attribute : attributes)
            names.append(attribute.toUtf8());
        // Pointers are taken once the list of names is complete, and the list must not change
        // afterwards. The closing null pointer marks the end for the library.
        for (QByteArray& name : names)
            pointers.push_back(name.data());
        pointers.push_back(nullptr);
    }
    // A null list asks the server for all user attributes, so an empty request means everything,
    // not nothing.
    char** get() { return names.isEmpty() ? nullptr : pointers.data(); }
};

} // namespace

QString ldapUriOf(const QString& server)
{
    const QString text = server.trimmed();
    if (text.startsWith(QStringLiteral("ldap://"), Qt::CaseInsensitive)
        || text.startsWith(QStringLiteral("ldaps://"), Qt::CaseInsensitive))
        return text;
    return QStringLiteral("ldap://") + text;
}

LdapConnection::LdapConnection(const QString& uri, int timeoutSeconds) : uri_(uri), timeout_(timeoutSeconds)
{
    Open();
}

LdapConnection::~LdapConnection()
{
    Close();
}

// Creates the handle and sets its options; the network is first used by a later operation. Options
// belong to the handle, so Bind calls this again after a Close to get the same limits and protocol
// version.
void LdapConnection::Open()
{
    const int code = ldap_initialize(&ld_, uri_.toUtf8().constData());
    if (code != LDAP_SUCCESS) {
        // Keeps Close from touching a handle that was never made, as when Bind reopens, this
        // throws and the destructor still runs.
        ld_ = nullptr;
        throw LdapError(code, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(ldap_err2string(code)), uri_));
    }
    const int version = LDAP_VERSION3;
    timeval limit{timeout_, 0};
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &limit);
    ldap_set_option(ld_, LDAP_OPT_TIMELIMIT, &timeout_);
}

void LdapConnection::Close()
{
    // The null check lets Close run twice, once from Bind and once from the destructor.
    if (ld_)
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
    ld_ = nullptr;
}

bool clearTextBindAllowed()
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Accounts"),
                          QStringLiteral("AllowClearTextBind"), RegValueType::String, QStringLiteral("0"), value);
    return value.toString().trimmed() == QStringLiteral("1");
}

// The diagnostic message is that of the handle's latest operation, so call this before using the
// handle for anything else. The text is the library's phrase for the code, followed by a colon and
// the server's message if it sent one.
QString LdapConnection::Describe(int code) const
{
    QString text = QString::fromUtf8(ldap_err2string(code));
    char* diagnostic = nullptr;
    if (ld_ && ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
        const QString said = QString::fromUtf8(diagnostic).trimmed();
        ldap_memfree(diagnostic);
        if (!said.isEmpty())
            text += QStringLiteral(": ") + said;
    }
    return text;
}

void LdapConnection::Fail(int code) const
{
    throw LdapError(code, Describe(code));
}

void LdapConnection::Bind(const QString& name, const QString& password, ClearText clearText)
{
    if (!name.isEmpty() && uri_.startsWith(QStringLiteral("ldap://"), Qt::CaseInsensitive)) {
        const int tls = ldap_start_tls_s(ld_, nullptr, nullptr);
        // A server that cannot be reached fails as it would at the bind.
        if (tls == LDAP_SERVER_DOWN || tls == LDAP_TIMEOUT)
            Fail(tls);
        if (tls != LDAP_SUCCESS) {
            // Taken before Close, which destroys the handle that holds the message.
            const QString reason = Describe(tls);
            if (clearText == ClearText::Refuse)
                throw LdapError(LDAP_CONFIDENTIALITY_REQUIRED,
                                QStringLiteral("The password was not sent: the server offers no encrypted "
                                               "connection (StartTLS: %1). Use an ldaps:// address, enable "
                                               "StartTLS on the server, or set Accounts\\AllowClearTextBind to 1 "
                                               "to send it in clear text.")
                                    .arg(reason));
            // A failed handshake may leave the connection unusable: start
            // over without it.
            Close();
            Open();
        }
    }
    QByteArray secret = password.toUtf8();
    berval credentials{ber_len_t(secret.size()), secret.data()};
    const QByteArray who = name.toUtf8();
    const int code = ldap_sasl_bind_s(ld_, name.isEmpty() ? nullptr : who.constData(), LDAP_SASL_SIMPLE,
                                      &credentials, nullptr, nullptr, nullptr);
    // Overwrites this byte copy before the result is checked, so the throw below cannot skip it.
    secret.fill('\0');
    if (code != LDAP_SUCCESS)
        Fail(code);
}

// Copies everything out of the result, which stays the caller's to free.
QList<LdapEntry> LdapConnection::ReadEntries(void* result) const
{
    QList<LdapEntry> entries;
    auto* message = static_cast<LDAPMessage*>(result);
    for (LDAPMessage* entry = ldap_first_entry(ld_, message); entry; entry = ldap_next_entry(ld_, entry)) {
        LdapEntry read;
        if (char* dn = ldap_get_dn(ld_, entry)) {
            read.dn = QString::fromUtf8(dn);
            ldap_memfree(dn);
        }
        BerElement* position = nullptr;
        for (char* attribute = ldap_first_attribute(ld_, entry, &position); attribute;
             attribute = ldap_next_attribute(ld_, entry, position)) {
            QStringList& values = read.values[QString::fromUtf8(attribute).toLower()];
            if (berval** found = ldap_get_values_len(ld_, entry, attribute)) {
                // The array ends with a null pointer, and each value is read by its stated length,
                // not up to a zero byte.
                for (berval** value = found; *value; ++value)
                    values.append(QString::fromUtf8((*value)->bv_val, qsizetype((*value)->bv_len)));
                ldap_value_free_len(found);
            }
            ldap_memfree(attribute);
        }
        // Frees only the cursor; the zero leaves the buffer alone, as it belongs to the message.
        if (position)
            ber_free(position, 0);
        entries.append(read);
    }
    return entries;
}

// Each answer carries a cookie that the next request sends back, until an empty one ends the loop.
// With 600 matches and pages of 250, three requests bring 250, 250 and 100 entries. An error on a
// later page throws, so a partial list is never returned.
QList<LdapEntry> LdapConnection::Search(const QString& base, Scope scope, const QString& filter,
                                        const QStringList& attributes)
{
    AttributeList wanted(attributes);
    const QByteArray baseText = base.toUtf8();
    const QByteArray filterText = filter.toUtf8();
    timeval limit{timeout_, 0};
    QList<LdapEntry> entries;
    QByteArray cookie;
    do {
        berval cookieValue{ber_len_t(cookie.size()), cookie.data()};
        LDAPControl* page = nullptr;
        // The 0 marks the control as not critical: a server that doesn't know paging may ignore it
        // and answer in one piece. No page response then comes back, the cookie stays empty and
        // the loop ends after one round.
        int code = ldap_create_page_control(ld_, kPageSize, cookie.isEmpty() ? nullptr : &cookieValue, 0, &page);
        if (code != LDAP_SUCCESS)
            Fail(code);
        LDAPControl* controls[] = {page, nullptr};
        LDAPMessage* raw = nullptr;
        code = ldap_search_ext_s(ld_, baseText.constData(), scopeOf(scope), filterText.constData(), wanted.get(), 0,
                                 controls, nullptr, &limit, 0, &raw);
        ldap_control_free(page);
        // Owns the message before the code is checked, because a failed search can still deliver
        // one.
        Message result(raw);
        if (code != LDAP_SUCCESS)
            Fail(code);
        entries.append(ReadEntries(result.get()));

        LDAPControl** returned = nullptr;
        int outcome = LDAP_SUCCESS;
        // The last argument, 0, keeps the library from freeing the message, which the Message
        // object already does.
        code = ldap_parse_result(ld_, result.get(), &outcome, nullptr, nullptr, nullptr, &returned, 0);
        if (code != LDAP_SUCCESS)
            Fail(code);
        cookie.clear();
        if (LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
            ber_int_t estimate = 0;
            berval next{0, nullptr};
            if (ldap_parse_pageresponse_control(ld_, response, &estimate, &next) == LDAP_SUCCESS && next.bv_val) {
                // Copies the cookie so that the library's buffer can be freed at once. A last page
                // has length 0 and leaves the cookie empty.
                cookie = QByteArray(next.bv_val, qsizetype(next.bv_len));
                ber_memfree(next.bv_val);
            }
        }
        ldap_controls_free(returned);
        if (outcome != LDAP_SUCCESS)
            Fail(outcome);
    } while (!cookie.isEmpty());
    return entries;
}

QList<LdapEntry> LdapConnection::SearchOne(const QString& base, Scope scope, const QString& filter,
                                           const QStringList& attributes)
{
    AttributeList wanted(attributes);
    timeval limit{timeout_, 0};
    LDAPMessage* raw = nullptr;
    const int code = ldap_search_ext_s(ld_, base.toUtf8().constData(), scopeOf(scope), filter.toUtf8().constData(),
                                       wanted.get(), 0, nullptr, nullptr, &limit, 1, &raw);
    Message result(raw);
    // With a limit of one entry, a server that has more reports the limit as exceeded but still
    // sends the first, so that code counts as success.
    if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED)
        Fail(code);
    return ReadEntries(result.get());
}

// An empty base with Base scope addresses the server's root entry. The attribute must be asked for
// by name, as servers leave it out of a plain request. A missing entry or attribute gives an empty
// list, which callers have to handle.
QStringList LdapConnection::NamingContexts()
{
    const QList<LdapEntry> root = SearchOne(QString(), Scope::Base, QStringLiteral("(objectClass=*)"),
                                            {QStringLiteral("namingContexts")});
    return root.isEmpty() ? QStringList() : root.first().values.value(QStringLiteral("namingcontexts"));
}

} // namespace tessel::accounts
