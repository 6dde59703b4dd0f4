#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tessel {

// The rules host's settings: its own key (Services\Arbiter), the switches
// of the rules (Pallor\BusObject_n\Inbound|Outbound, value Enabled), the
// logging mode and the address book's source. Read at every pass, so that
// changes apply without a restart.
struct ArbiterSettings {
    int PollingMs = 10000;      // PollingInt (seconds, fractions allowed)
    bool CacheUserAccounts = false;
    qint16 LogMode = 0;         // Logging\LogMode: 0 types below 5, 1 below 7, 2 all
    QList<int> InboundRules;    // enabled rules 1..9 in order, then 0
    QList<int> OutboundRules;
    int AccountSource = 0;      // Accounts\AcctSource, as accounts::readAcctSource gives it

    static ArbiterSettings Read();
    static QString Key();
    // The interval of a stored PollingInt in milliseconds. The settings
    // window keeps it to 5..60 seconds; a faster poll may be stored directly
    // (down to 0.1 s, as benchmarks do). Text that is not a number gives 15 s.
    static int PollingMsOf(const QString& text);
    // The interval's bounds: a number beyond them is held to them.
    static constexpr int kFastestPollingMs = 100;
    static constexpr int kSlowestPollingMs = 60000;
};

} // namespace tessel
