// A rule item's fields found by name without regard to case.
#include "pallor/contract/rulemessage.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

TEST(RuleMessage, FieldNamesMatchWithoutRegardToCaseOnly)
{
    RuleMessage item;
    item.Add(QStringLiteral("FromAddress"), QStringLiteral("from"));
    item.Add(QStringLiteral("A@Z"), QStringLiteral("at"));
    item.Add(QStringLiteral("Kelvin"), QStringLiteral("kelvin"));
    item.Add(QStringLiteral("Größe"), QStringLiteral("size"));
    const struct {
        QString name;
        QString value; // empty: not found
    } cases[] = {
        {QStringLiteral("FromAddress"), QStringLiteral("from")},
        {QStringLiteral("fromaddress"), QStringLiteral("from")},
        {QStringLiteral("FROMADDRESS"), QStringLiteral("from")},
        {QStringLiteral("FromAddres"), QString()},
        {QStringLiteral("FromAddresz"), QString()},
        // Characters 0x20 apart that are not letters are not one another's case.
        {QStringLiteral("a@z"), QStringLiteral("at")},
        {QStringLiteral("A`Z"), QString()},
        {QStringLiteral("A@z "), QString()},
        // Beyond ASCII, case folds as Qt folds it.
        {QStringLiteral("GRÖßE"), QStringLiteral("size")},
        {QStringLiteral("größe"), QStringLiteral("size")},
        {QStringLiteral("\u212Aelvin"), QStringLiteral("kelvin")},
        {QStringLiteral("Kelvim"), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item.Has(c.name), !c.value.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(item.TextOrEmpty(c.name), c.value) << c.name.toStdString();
    }

    // A name met again in another case replaces the value, not adds a field.
    item.Add(QStringLiteral("FROMaddress"), QStringLiteral("again"));
    item.SetValue(QStringLiteral("größe"), QStringLiteral("written"));
    EXPECT_EQ(item.Names(), (QStringList{QStringLiteral("FromAddress"), QStringLiteral("A@Z"),
                                         QStringLiteral("Kelvin"), QStringLiteral("Größe")}));
    EXPECT_EQ(item.Text(QStringLiteral("fromADDRESS")), QStringLiteral("again"));
    EXPECT_TRUE(item.IsWritten(QStringLiteral("GRÖßE")));
    EXPECT_FALSE(item.IsWritten(QStringLiteral("FromAddress")));
}

} // namespace
} // namespace tessel::test
