#pragma once

#include "pallor/1/confrows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::pallor1 {

inline const QString kInboundCategory = QStringLiteral("Pallor1_Inbound");

// One listed prefix, or one prefix that may be listed.
struct PrefixRow {
    QString networkName;
    QString country;
    QString prefix;
    QString prefixID;
    QString confID; // empty for a prefix not on the list
};

// The settings of the SMS sender access list as its settings window shows
// them: the two modes, the notification switch and both lists. List entries
// are stored and removed at once; the modes and the switch only by Save.
// Methods that read lists let the handler's ComError through, as the window
// reports it.
class SmsAccessListSettings {
public:
    explicit SmsAccessListSettings(DataHandler& handler);

    // Option index 0 stands for the stored mode "1" (only the list), index 1
    // for "0" (all except the list); nothing stored chooses index 1, and a
    // value other than "0" or "1" leaves the choice as it was.
    int numberFilterIndex = 1;
    int networkFilterIndex = 1;
    // The check box state: 0 clear, 1 ticked, 2 greyed.
    int notifyState = 0;

    void LoadOptions();
    // Both lists: numbers by text, prefixes by network name, country, prefix.
    void LoadLists();
    const QList<pallor::ConfRow>& numbers() const { return numbers_; }
    const QList<PrefixRow>& networks() const { return networks_; }
    bool canRemoveNumber() const { return !numbers_.isEmpty(); }
    bool canRemoveNetwork() const { return !networks_.isEmpty(); }

    // Writes the modes and the switch.
    void SaveOptions();

    // The entry window's OK: refuses an empty text or one that is no number;
    // stores the number less one leading "+" unless it is listed already
    // (compared character by character). `number` receives the text as
    // stored. Reloads the lists.
    std::optional<pallor::Refusal> AddNumber(QString& number);

    // The network picker: the prefixes not on the list yet, sorted by
    // network name, country and prefix.
    QList<PrefixRow> UnlistedPrefixes();
    // Stores each PrefixID given as one list entry, in the order given.
    void AddPrefixes(const QStringList& prefixIDs);

    // Removes one entry by its ConfID and reloads the lists.
    void RemoveEntry(const QString& confID);

    // Titles of the removal questions.
    static QString NumberRemovalTitle(const pallor::ConfRow& row);
    static QString NetworkRemovalTitle(const PrefixRow& row);
    static QString RemovalQuestion();

    // The platform's numeric test of the entry window: blanks around, a sign,
    // a decimal point or an exponent allowed.
    static bool IsNumber(const QString& text);

private:
    QList<PrefixRow> listedPrefixes();

    DataHandler& handler_;
    QList<pallor::ConfRow> numbers_;
    QList<PrefixRow> networks_;
};

} // namespace tessel::pallor1
