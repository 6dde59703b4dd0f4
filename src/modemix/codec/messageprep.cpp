#include "modemix/codec/messageprep.h"

#include "modemix/codec/footer.h"
#include "modemix/codec/smsparts.h"
#include "modemix/codec/submitpdu.h"

#include <limits>

namespace tessel::modemix {

namespace {

const QString kRaw = QStringLiteral("/enc:raw/");
const QString kGsm = QStringLiteral("/enc:gsm/");
const QString kEightBit = QStringLiteral("/enc:8bit/");
const QString kUcs2 = QStringLiteral("/enc:ucs2/");
const QString kSegments = QStringLiteral("/cmg:");
const QString kUnicodeContent = QStringLiteral("Unicode");
constexpr int kMaxDirectiveSegments = 99;

// The right single quotation mark becomes "'". The euro sign stays: the
// encoder writes it as its escape pair. U+0080 and U+0092 are the euro sign
// and the quotation mark of Windows-1252 text read byte for byte.
QString NormaliseSmsText(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() == 0x2019 || c.unicode() == 0x0092)
            c = u'\'';
        else if (c.unicode() == 0x0080)
            c = QChar(0x20AC);
    }
    return result;
}

qint16 Saturate(int value)
{
    return qint16(qMin(value, int(std::numeric_limits<qint16>::max())));
}

int DirectiveSegments(const QString& digits)
{
    if (digits.isEmpty())
        return 1;
    QString value = digits;
    while (value.size() > 1 && value.startsWith(u'0'))
        value.remove(0, 1);
    return value.size() > 2 ? kMaxDirectiveSegments : value.toInt();
}

// Why the concatenation settings say nothing sure about the parts of a
// long text; empty when they do.
QString UnknownSegmentSetting(const PreparationSettings& settings)
{
    if (settings.Concatenate != 0 && settings.Concatenate != 1)
        return QStringLiteral("the device's Concatenate is %1, neither 0 nor 1").arg(settings.Concatenate);
    if (settings.Concatenate == 1 && (settings.MaxSegments < 1 || settings.MaxSegments > kMaxSegmentsSetting))
        return QStringLiteral("the device's MaxSegments is %1, not from 1 to %2")
            .arg(settings.MaxSegments)
            .arg(kMaxSegmentsSetting);
    return QString();
}

} // namespace

QString GetDirectiveValue(QString& Text, const QString& Directive, bool Remove)
{
    if (Directive.isEmpty())
        return {};
    const qsizetype at = Text.indexOf(Directive, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    qsizetype end = at + Directive.size();
    QString digits;
    while (end < Text.size() && Text[end].unicode() >= '0' && Text[end].unicode() <= '9')
        digits.append(Text[end++]);
    if (end < Text.size() && Text[end] == u'/')
        ++end;
    if (Remove && !digits.isEmpty())
        Text.remove(at, end - at);
    return digits;
}

QString RemoveSubString(const QString& Text, const QString& Find)
{
    const qsizetype at = Find.isEmpty() ? -1 : Text.indexOf(Find);
    if (at < 0)
        return Text;
    QString result = Text;
    result.remove(at, Find.size());
    return result;
}

void ApplySegmentLimit(QString& Message, qint16& MaxLength, qint16& SegmentsAllowed,
                       qint16 MaxSegments, const QString& DataCoding)
{
    int allowed = MaxSegments;
    if (MaxSegments == 1)
        allowed = qMin(DirectiveSegments(GetDirectiveValue(Message, kSegments, true)), kMaxDirectiveSegments);
    // Fewer than one SMS cannot be sent, more than 255 parts cannot be numbered.
    allowed = qBound(1, allowed, kMaxParts);
    SegmentsAllowed = qint16(allowed);
    if (allowed == 1)
        return;
    if (const std::optional<SmsCoding> coding = CodingOfDataCoding(DataCoding))
        MaxLength = Saturate(allowed * LimitsOf(*coding).part);
}

PreparedMessage PrepareMessage(const QString& Message, const QString& Content,
                               const PreparationSettings& Settings, QString& DataCoding)
{
    PreparedMessage prepared;
    prepared.Message = Message;
    const bool pduMode = Settings.Mode == 0;

    if (pduMode) {
        if (Message.startsWith(kRaw)) {
            prepared.Coding = MessageCoding::Raw;
            prepared.Message = Message.mid(kRaw.size());
            QString problem;
            if (!ParseSubmitPDU(prepared.Message, nullptr, &problem)) {
                prepared.Refused = true;
                prepared.Refusal = QStringLiteral("The raw message cannot be sent because %1.").arg(problem);
            }
            return prepared;
        }
        if (Message.contains(kGsm)) {
            DataCoding = QStringLiteral("00");
            prepared.Message = RemoveSubString(Message, kGsm);
            prepared.Coding = MessageCoding::Directive;
        } else if (Message.contains(kEightBit)) {
            DataCoding = QStringLiteral("04");
            prepared.MaxLength = 140;
            prepared.Message = RemoveSubString(Message, kEightBit);
            prepared.Coding = MessageCoding::Directive;
        } else if (Message.contains(kUcs2) || Content == kUnicodeContent) {
            DataCoding = QStringLiteral("08");
            prepared.MaxLength = 70;
            if (Content != kUnicodeContent)
                prepared.Message = RemoveSubString(Message, kUcs2);
            prepared.Coding = MessageCoding::Directive;
        }
        if (DataCoding != u"08")
            prepared.Message = NormaliseSmsText(prepared.Message);
        if (prepared.Coding == MessageCoding::None)
            prepared.MaxLength = Settings.Encoding == 1 ? 140 : Settings.Encoding == 2 ? 70 : 160;
    }

    // Lengths count what the coding writes. In text mode the modem writes the
    // text in the 7-bit alphabet, where an extension-table character takes two
    // septets of the 160.
    const std::optional<SmsCoding> coding = pduMode ? CodingOfDataCoding(DataCoding) : SmsCoding::Gsm7;
    auto units = [&coding](QStringView t) { return coding ? TextUnits(t, *coding) : int(t.size()); };

    // A stored setting no window or tool gives leaves unknown how many parts
    // were meant: a longer text is refused rather than cut without a word.
    if (pduMode && units(prepared.Message) > prepared.MaxLength) {
        if (const QString unknown = UnknownSegmentSetting(Settings); !unknown.isEmpty()) {
            prepared.Refused = true;
            prepared.Refusal = QStringLiteral("The text is longer than one SMS and %1: it was neither cut nor sent.")
                                   .arg(unknown);
            return prepared;
        }
    }

    if (Settings.Concatenate == 1) {
        if (units(prepared.Message) > prepared.MaxLength) {
            ApplySegmentLimit(prepared.Message, prepared.MaxLength, prepared.SegmentsAllowed,
                              Settings.MaxSegments, pduMode ? DataCoding : QString());
        } else {
            prepared.SegmentsAllowed = 1;
        }
    }
    // Text mode sends every message as one SMS.
    if (!pduMode) {
        prepared.SegmentsAllowed = 1;
        prepared.MaxLength = 160;
    }

    FitsLimit fits;
    if (prepared.SegmentsAllowed > 1 && coding) {
        const int parts = prepared.SegmentsAllowed;
        fits = [parts, coding](QStringView t) { return PartCount(t, *coding) <= parts; };
    } else {
        const int limit = prepared.MaxLength;
        fits = [limit, units](QStringView t) { return units(t) <= limit; };
    }
    prepared.Message = ApplyFooter(prepared.Message, fits);
    return prepared;
}

} // namespace tessel::modemix
