#include "modemix/codec/gsmalphabet.h"

#include "platform/text/windows1252.h"

#include <array>

namespace tessel::modemix {

namespace {

constexpr std::array<char16_t, 128> kDefaultAlphabet = {
    u'@',    0x00A3, u'$',   0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, // 0x00
    0x00F2,  0x00C7, u'\n',  0x00D8, 0x00F8, u'\r',  0x00C5, 0x00E5, // 0x08
    0x0394,  u'_',   0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, // 0x10
    0x03A3,  0x0398, 0x039E, u' ',   0x00C6, 0x00E6, 0x00DF, 0x00C9, // 0x18
    u' ',    u'!',   u'"',   u'#',   0x00A4, u'%',   u'&',   u'\'',  // 0x20
    u'(',    u')',   u'*',   u'+',   u',',   u'-',   u'.',   u'/',   // 0x28
    u'0',    u'1',   u'2',   u'3',   u'4',   u'5',   u'6',   u'7',   // 0x30
    u'8',    u'9',   u':',   u';',   u'<',   u'=',   u'>',   u'?',   // 0x38
    0x00A1,  u'A',   u'B',   u'C',   u'D',   u'E',   u'F',   u'G',   // 0x40
    u'H',    u'I',   u'J',   u'K',   u'L',   u'M',   u'N',   u'O',   // 0x48
    u'P',    u'Q',   u'R',   u'S',   u'T',   u'U',   u'V',   u'W',   // 0x50
    u'X',    u'Y',   u'Z',   0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, // 0x58
    0x00BF,  u'a',   u'b',   u'c',   u'd',   u'e',   u'f',   u'g',   // 0x60
    u'h',    u'i',   u'j',   u'k',   u'l',   u'm',   u'n',   u'o',   // 0x68
    u'p',    u'q',   u'r',   u's',   u't',   u'u',   u'v',   u'w',   // 0x70
    u'x',    u'y',   u'z',   0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0, // 0x78
};

// The extension table as this encoder writes it: character and its septet.
struct Extension {
    char16_t ch;
    quint8 septet;
};
constexpr std::array<Extension, 10> kExtensions = {{
    {0x000C, 0x0A}, {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F}, {u'[', 0x3C},
    {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {0x20AC, 0x65},
}};

// Reverse lookup of the default alphabet: septet of a character, -1 if none.
int DefaultSeptetOf(char32_t ch)
{
    static const auto table = [] {
        std::array<int, 0x400> t;
        t.fill(-1);
        for (int s = 0; s < 128; ++s) {
            if (s != kEscapeSeptet)
                t[kDefaultAlphabet[s]] = s;
        }
        return t;
    }();
    return ch < table.size() ? table[ch] : -1;
}

int ExtensionSeptetOf(char32_t ch)
{
    for (const Extension& e : kExtensions) {
        if (e.ch == ch)
            return e.septet;
    }
    return -1;
}

} // namespace

char16_t DefaultAlphabetChar(quint8 septet)
{
    return kDefaultAlphabet[septet & 0x7F];
}

char16_t ApplyEscapes(quint8 secondSeptet)
{
    switch (secondSeptet & 0x7F) {
    case 0x0A: return 0x000C; // page break
    case 0x14: return u'^';
    case 0x1B: return u' ';   // reserved for a further table: shown as a space
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2F: return u'\\';
    case 0x3C: return u'[';
    case 0x3D: return u'~';
    case 0x3E: return u']';
    case 0x40: return u'|';
    case 0x65: return 0x20AC;
    default:
        // A receiver shows the default character of a septet that the
        // extension table lacks, so nothing of the text is lost.
        return DefaultAlphabetChar(secondSeptet);
    }
}

QString SeptetsToText(const QByteArray& septets)
{
    QString text;
    text.reserve(septets.size());
    for (qsizetype i = 0; i < septets.size(); ++i) {
        const quint8 s = quint8(septets[i]) & 0x7F;
        if (s != kEscapeSeptet) {
            text.append(QChar(DefaultAlphabetChar(s)));
        } else if (i + 1 < septets.size()) {
            text.append(QChar(ApplyEscapes(quint8(septets[++i]))));
        }
        // An escape with nothing after it stands for no character.
    }
    return text;
}

bool IsGsmCharacter(char32_t ch)
{
    return DefaultSeptetOf(ch) >= 0 || ExtensionSeptetOf(ch) >= 0;
}

int SeptetCost(char32_t ch)
{
    return ExtensionSeptetOf(ch) >= 0 ? 2 : 1;
}

QByteArray TextToSeptets(QStringView text)
{
    QByteArray septets;
    septets.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (const int s = DefaultSeptetOf(ch); s >= 0) {
            septets.append(char(s));
        } else if (const int e = ExtensionSeptetOf(ch); e >= 0) {
            septets.append(char(kEscapeSeptet));
            septets.append(char(e));
        } else {
            const bool inWindows1252 = windows1252::fromUnicode(ch) >= 0;
            septets.append(inWindows1252 ? char(0x20) : char(0x3F));
        }
    }
    return septets;
}

} // namespace tessel::modemix
