#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Whether a destination number belongs to the local network, by the number
// prefixes of the message store whose network is marked local.
namespace tessel::modemix {

// One row of the store's prefix table; a Null field is nullopt.
struct PrefixRow {
    std::optional<QString> Prefix;
    std::optional<QString> LocalNetwork;
};

// Where prefixes come from: every row of the prefix table, as the store's
// GetPrefixes gives them. Throws (any std::exception) when the store fails.
class PrefixSource {
public:
    virtual ~PrefixSource() = default;
    virtual QList<PrefixRow> GetPrefixes() = 0;
};

// The test with its cache of local prefixes. The cache is loaded by the first
// call and kept, so prefixes changed in the store later are not seen; it is
// dropped when a test fails and loaded again by the next call. One instance
// belongs to one thread (each device worker has its own).
class LocalNumberTest {
public:
    // makeSource gives a new source for each load; it is released after it.
    // reportFailure, when given, hears why a test failed (for the log).
    explicit LocalNumberTest(std::function<std::unique_ptr<PrefixSource>()> makeSource,
                             std::function<void(const QString&)> reportFailure = {});

    // True when Number starts with a local prefix (exact comparison). When
    // there is at least one local prefix, a leading "+" is removed from
    // Number first. Any failure gives false and drops the cache.
    bool IsLocalNumber(QString& Number);

private:
    void Fail(const QString& why);

    std::function<std::unique_ptr<PrefixSource>()> makeSource_;
    std::function<void(const QString&)> reportFailure_;
    // Rows with LocalNetwork "1"; nullopt until loaded.
    std::optional<QList<PrefixRow>> LocalPrefixes;
};

} // namespace tessel::modemix
