/*
 * Decides whether a number starts with a prefix marked local, reading the prefix source on the
 * first call and answering later ones from the cached rows. A failed load or an unusable row is
 * thrown and caught inside IsLocalNumber, which hands the reason to Fail and answers false.
 */
#include "modemix/codec/localnumber.h"

#include <exception>

namespace tessel::modemix {

namespace {

// A failure of the test itself, with its reason.
struct TestFailure {
    QString why;
};

} // namespace

LocalNumberTest::LocalNumberTest(std::function<std::unique_ptr<PrefixSource>()> makeSource,
                                 std::function<void(const QString&)> reportFailure)
    : makeSource_(std::move(makeSource)), reportFailure_(std::move(reportFailure))
{
}

void LocalNumberTest::Fail(const QString& why)
{
    LocalPrefixes.reset();
    if (reportFailure_)
        reportFailure_(QStringLiteral("The local network test treated the number as not local "
                                      "because the number prefixes could not be read: %1").arg(why));
}

bool LocalNumberTest::IsLocalNumber(QString& Number)
{
    try {
        if (!LocalPrefixes) {
            std::unique_ptr<PrefixSource> source = makeSource_ ? makeSource_() : nullptr;
            if (!source)
                throw TestFailure{QStringLiteral("no prefix source is available.")};
            QList<PrefixRow> local;
            for (const PrefixRow& row : source->GetPrefixes()) {
                if (row.LocalNetwork && *row.LocalNetwork == u"1")
                    local.append(row);
            }
            // Set only once every row is read, so a throw while loading leaves no partial cache.
            // An empty list is cached too and is not read again.
            LocalPrefixes = std::move(local);
        }
        if (LocalPrefixes->isEmpty())
            return false;
        // This edits the caller's string, which stays without its "+" even when no prefix matches.
        if (Number.startsWith(u'+'))
            Number.remove(0, 1);
        for (const PrefixRow& row : *LocalPrefixes) {
            // Rows are tried in order, so a match before the Null row still gives true.
            if (!row.Prefix)
                throw TestFailure{QStringLiteral("a local prefix is Null.")};
            if (Number.startsWith(*row.Prefix))
                return true;
        }
        return false;
    } catch (const TestFailure& failure) {
        Fail(failure.why);
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace tessel::modemix
