/*
 * Checks both directions of hexadecimal: one digit read as a number, and bytes written as
 * upper-case text, with Qt's toHex as the yardstick for all 256 byte values.
 */
#include "common/text/hexdigits.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(HexDigits, DigitValueOfEitherCaseAndOfNonDigits)
{
    struct Case { char16_t c; int value; };
    // The refused characters include the direct neighbours of each range, such as '/' and ':'
    // around the digits. U+FF10 is a full-width zero, a digit to Unicode but not here.
    const Case cases[] = {{u'0', 0}, {u'9', 9}, {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15},
                          {u'G', -1}, {u'g', -1}, {u'/', -1}, {u':', -1}, {u'@', -1}, {u'`', -1},
                          {u' ', -1}, {u'\0', -1}, {u'\uFF10', -1}};
    for (const Case& c : cases)
        EXPECT_EQ(hexdigits::DigitValue(QChar(c.c)), c.value) << int(c.c);
}

TEST(HexDigits, BytesBecomeTwoUpperCaseDigitsEach)
{
    EXPECT_EQ(hexdigits::FromBytes(QByteArray()), QString());
    EXPECT_FALSE(hexdigits::FromBytes(QByteArray()).isNull()) << "the empty text, not NULL";
    // The length is given because the first byte is NUL and would otherwise end the array.
    EXPECT_EQ(hexdigits::FromBytes(QByteArray("\x00\x0f\xa0\xff\x7e", 5)), QStringLiteral("000FA0FF7E"));
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(hexdigits::FromBytes(all), QString::fromLatin1(all.toHex().toUpper()));
}

} // namespace
} // namespace tessel
