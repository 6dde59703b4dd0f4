// Known answers of the published standards for the cipher layer under the
// crypto service, and the provider's final-block framing.
#include "common/crypto/ciphers.h"

#include <gtest/gtest.h>

using namespace tessel;

namespace {

// fromHex skips characters that are not hex digits instead of failing, so a slip in a vector shows
// up only as wrong bytes.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

// Encrypts each block by itself, without chaining or padding, so that a published single-block
// answer can be compared directly. The data must be a multiple of the block size, because
// encryptBlock is handed a whole block at each step.
QByteArray ecbEncrypt(const BlockCipher& cipher, const QByteArray& data)
{
    QByteArray out(data.size(), '\0');
    for (qsizetype at = 0; at < data.size(); at += BlockCipher::BlockSize)
        cipher.encryptBlock(reinterpret_cast<const uint8_t*>(data.constData()) + at,
                            reinterpret_cast<uint8_t*>(out.data()) + at);
    return out;
}

// The inverse of ecbEncrypt, with the same need for whole blocks; it strips nothing from the
// result.
QByteArray ecbDecrypt(const BlockCipher& cipher, const QByteArray& data)
{
    QByteArray out(data.size(), '\0');
    for (qsizetype at = 0; at < data.size(); at += BlockCipher::BlockSize)
        cipher.decryptBlock(reinterpret_cast<const uint8_t*>(data.constData()) + at,
                            reinterpret_cast<uint8_t*>(out.data()) + at);
    return out;
}

} // namespace

// RFC 6229: key stream at several offsets for a 40-bit and a 128-bit key, the
// keys taken in turn and again.
TEST(Rc4, Rfc6229KeyStream)
{
    struct Case { const char* key; int offset; const char* stream; };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        // Back to the first key, and a key that only begins like it.
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const Case& c : cases) {
        // RC4 combines data and key stream by XOR, so zero bytes come out as the key stream
        // itself. For offset 4096 this makes 4112 bytes and compares the last 16. Each call has to
        // begin the stream anew, or the repeated keys at offset 0 would fail.
        const QByteArray stream = rc4Transform(hex(c.key), QByteArray(c.offset + 16, '\0'));
        EXPECT_EQ(stream.mid(c.offset).toHex(), QByteArray(c.stream)) << c.key << " @" << c.offset;
    }
}

// FIPS 81 example and NIST SP 800-17 single-block answers (ECB), both ways.
TEST(Des, KnownAnswers)
{
    // The first row is 24 bytes and so covers three blocks. The next three move a single set bit
    // through the plain text, and the last two move one through the key. DES ignores the lowest
    // bit of each key byte, so the 01 bytes add nothing to the key.
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"0123456789abcdef", "4e6f77206973207468652074696d6520666f7220616c6c20",
         "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    };
    for (const Case& c : cases) {
        const auto des = BlockCipher::create({CipherAlgorithm::DES, hex(c.key), 0});
        // Fatal, because the lines after it dereference the cipher.
        ASSERT_TRUE(des);
        EXPECT_EQ(ecbEncrypt(*des, hex(c.plain)).toHex(), QByteArray(c.cipher)) << c.key;
        EXPECT_EQ(ecbDecrypt(*des, hex(c.cipher)).toHex(), QByteArray(c.plain)) << c.key;
    }
}

// FIPS 81 CBC example: chaining with an IV.
TEST(Des, CbcChaining)
{
    const auto des = BlockCipher::create({CipherAlgorithm::DES, hex("0123456789abcdef"), 0});
    ASSERT_TRUE(des);
    // Exactly 24 bytes, three blocks: cbcEncrypt adds no padding, and the expected text is just as
    // long.
    const QByteArray plain("Now is the time for all ");
    const QByteArray expected = hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    // The IV is XORed into the first block and each cipher block into the next plain one.
    EXPECT_EQ(cbcEncrypt(*des, hex("1234567890abcdef"), plain), expected);
    EXPECT_EQ(cbcDecrypt(*des, hex("1234567890abcdef"), expected), plain);
}

// NIST SP 800-67 example (three keys), and the two-key form as K1, K2, K1.
TEST(TripleDes, KnownAnswers)
{
    // The odd spelling belongs to the published vector; correcting it would change the expected
    // cipher text.
    const QByteArray plain("The qufck brown fox jump");
    const auto three = BlockCipher::create(
        {CipherAlgorithm::TripleDES, hex("0123456789abcdef23456789abcdef01456789abcdef0123"), 0});
    ASSERT_TRUE(three);
    const QByteArray expected = hex("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    EXPECT_EQ(ecbEncrypt(*three, plain), expected);
    EXPECT_EQ(ecbDecrypt(*three, expected), plain);

    // Sixteen bytes give K1 and K2. The 24-byte key below spells out the same pair with K1
    // repeated at the end, so both must encrypt alike.
    const auto two = BlockCipher::create(
        {CipherAlgorithm::TripleDES112, hex("0123456789abcdef23456789abcdef01"), 0});
    const auto same = BlockCipher::create(
        {CipherAlgorithm::TripleDES, hex("0123456789abcdef23456789abcdef010123456789abcdef"), 0});
    ASSERT_TRUE(two && same);
    EXPECT_EQ(ecbEncrypt(*two, plain), ecbEncrypt(*same, plain));
    // Equal keys make triple DES single DES.
    const auto single = BlockCipher::create({CipherAlgorithm::DES, hex("0123456789abcdef"), 0});
    // Triple DES encrypts, decrypts and encrypts again. With K1 equal to K2 the first two steps
    // cancel out and one plain DES encryption remains.
    const auto degenerate = BlockCipher::create(
        {CipherAlgorithm::TripleDES112, hex("0123456789abcdef0123456789abcdef"), 0});
    EXPECT_EQ(ecbEncrypt(*degenerate, plain), ecbEncrypt(*single, plain));
}

// RFC 2268 test vectors, including effective key lengths below the key's.
TEST(Rc2, Rfc2268KnownAnswers)
{
    struct Case { const char* key; unsigned ekb; const char* plain; const char* cipher; };
    // The effective length in bits is independent of the key's own length: one 16-byte key stands
    // here with 64 and with 128 bits and gives different cipher texts, and a one-byte key is used
    // with 64.
    const Case cases[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    };
    for (const Case& c : cases) {
        const auto rc2 = BlockCipher::create({CipherAlgorithm::RC2, hex(c.key), c.ekb});
        ASSERT_TRUE(rc2);
        EXPECT_EQ(ecbEncrypt(*rc2, hex(c.plain)).toHex(), QByteArray(c.cipher)) << c.key << "/" << c.ekb;
        EXPECT_EQ(ecbDecrypt(*rc2, hex(c.cipher)).toHex(), QByteArray(c.plain)) << c.key << "/" << c.ekb;
    }
}

TEST(BlockCipherKeys, WrongLengthsAreRefused)
{
    // Each algorithm takes only its own length: 8 bytes for DES, 24 for TripleDES, 16 for
    // TripleDES112. A key that would suit one triple DES form is refused by the other, not cut or
    // extended.
    EXPECT_FALSE(BlockCipher::create({CipherAlgorithm::DES, QByteArray(7, 'k'), 0}));
    EXPECT_FALSE(BlockCipher::create({CipherAlgorithm::TripleDES, QByteArray(16, 'k'), 0}));
    EXPECT_FALSE(BlockCipher::create({CipherAlgorithm::TripleDES112, QByteArray(24, 'k'), 0}));
    // RC2 takes keys of varying length, but not an empty one, even when an effective length is
    // given.
    EXPECT_FALSE(BlockCipher::create({CipherAlgorithm::RC2, QByteArray(), 40}));
    // RC4 is a stream cipher, so its empty key is tried through encryptFinal, which reports a
    // refusal as an empty result.
    EXPECT_FALSE(encryptFinal({CipherAlgorithm::RC4, QByteArray(), 0}, "data"));
}

// Block ciphers pad to whole blocks (PKCS#5, zero IV); a whole block of
// padding follows data that already fills its blocks.
TEST(FinalBlock, PaddingRoundTrips)
{
    const CipherKey key{CipherAlgorithm::DES, hex("0123456789abcdef"), 0};
    // The lengths lie on both sides of a block's end, where the amount of padding jumps.
    for (int length : {0, 1, 7, 8, 9, 16, 23}) {
        const QByteArray plain(length, '\0'); // zero bytes are data like any other
        const auto sealed = encryptFinal(key, plain);
        ASSERT_TRUE(sealed);
        // Between 1 and 8 bytes are added: 7 bytes become 8, 8 become 16, 23 become 24, and empty
        // data still makes one block.
        EXPECT_EQ(sealed->size(), (length / 8 + 1) * 8) << length;
        const auto opened = decryptFinal(key, *sealed);
        ASSERT_TRUE(opened) << length;
        EXPECT_EQ(*opened, plain);
    }
    // The first block under a zero IV is the plain ECB block.
    const auto des = BlockCipher::create(key);
    // XOR with a zero IV changes nothing. The plain text fills its block, so a block of padding
    // follows, which left(8) cuts off.
    EXPECT_EQ(encryptFinal(key, hex("8000000000000000"))->left(8),
              ecbEncrypt(*des, hex("8000000000000000")));
}

TEST(FinalBlock, DecryptRefusesBadFraming)
{
    const CipherKey key{CipherAlgorithm::DES, hex("0123456789abcdef"), 0};
    const auto des = BlockCipher::create(key);
    const QByteArray zeroIv(8, '\0');
    struct Case { const char* name; QByteArray data; };
    // cbcEncrypt does not pad, so the last plain byte is read as the pad length. 0 is below the
    // least padding and 9 exceeds a block, while the final 03 claims three equal bytes where the
    // middle one is 02.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not whole blocks", QByteArray(12, 'x')},
        {"pad byte 0", cbcEncrypt(*des, zeroIv, hex("4142434445464700"))},
        {"pad byte 9", cbcEncrypt(*des, zeroIv, hex("4142434445464709"))},
        {"pad bytes differ", cbcEncrypt(*des, zeroIv, hex("4142434445030203"))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decryptFinal(key, c.data)) << c.name;
    // The counterpart to the refusals: with three true 03 bytes the same key and IV open the block
    // and leave the five bytes before them, so it was the pad bytes that were refused above.
    EXPECT_EQ(*decryptFinal(key, cbcEncrypt(*des, zeroIv, hex("4142434445030303"))), "ABCDE");
}
