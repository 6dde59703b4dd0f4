#pragma once

#include "pallor/1/confrows.h"

#include <QList>
#include <QString>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::pallor1 {

inline const QString kOutboundCategory = QStringLiteral("Pallor1_Outbound");

// True when the text is four "."-separated parts, each a number from 0 to
// 255 ("*" too when wildcards are allowed). Numbers may carry blanks, a sign
// or an exponent; a fraction is rounded to the nearest whole number first.
bool IsValidIPAddress(const QString& text, bool allowWildcard);

// The settings of the e-mail sender access list as its settings window shows
// them: the two modes, the notification switch, the address list and the
// domain list. List entries are stored and removed at once; the modes and the
// switch only by Save. Methods that read lists let the handler's ComError
// through, as the window reports it.
class EmailAccessListSettings {
public:
    explicit EmailAccessListSettings(DataHandler& handler);

    // Option index 0 stands for the stored mode "1", index 1 for "0"; nothing
    // stored chooses index 1, other values leave the choice as it was.
    int userFilterIndex = 1;
    int domainFilterIndex = 1;
    bool notify = false;

    void LoadOptions();
    // Both lists sorted by text.
    void LoadLists();
    const QList<pallor::ConfRow>& users() const { return users_; }
    const QList<pallor::ConfRow>& domains() const { return domains_; }
    bool canRemoveUser() const { return !users_.isEmpty(); }
    bool canRemoveDomain() const { return !domains_.isEmpty(); }

    void SaveOptions();

    // The entry windows' OK. An address must pass the e-mail address check
    // ("<>" always does); a domain must not be empty nor an IP address. The
    // text is stored as typed unless an entry equal to it without regard to
    // case is listed already. Reloads the lists.
    std::optional<pallor::Refusal> AddUser(const QString& address);
    std::optional<pallor::Refusal> AddDomain(const QString& domain);

    // Removes one entry by its ConfID and reloads the lists.
    void RemoveEntry(const QString& confID);

    static QString UserRemovalTitle(const pallor::ConfRow& row);
    static QString DomainRemovalTitle(const pallor::ConfRow& row);

private:
    void addUnlessListed(const QString& name, const QString& text);

    DataHandler& handler_;
    QList<pallor::ConfRow> users_;
    QList<pallor::ConfRow> domains_;
};

} // namespace tessel::pallor1
