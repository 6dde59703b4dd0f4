#pragma once

#include <QString>
#include <vector>

namespace tessel {
class RecordSet;
}

namespace tessel::linkwell {

// The rows of the prefixes table as the network lookup reads them, kept so
// that the numbers of the passes are matched in memory while the table is
// unchanged, rather than each by reading and converting the rows again.
class PrefixTable {
public:
    // The network of a number no row matches.
    static constexpr qint16 kUnknown = 1;

    // Keeps the rows, in the order given.
    explicit PrefixTable(RecordSet& rows);

    // As the network lookup answers: the NetworkID of the first row whose
    // Prefix starts the number (one leading "+" ignored); 1 without such a
    // row, or when that row's NetworkID is no 16-bit number.
    qint16 NetworkOf(const QString& number) const;

private:
    struct Row {
        QString prefix;
        qint16 network;
    };
    std::vector<Row> rows_;
};

} // namespace tessel::linkwell
