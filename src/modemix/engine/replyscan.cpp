#include "modemix/engine/replyscan.h"

#include "platform/smscoding/datacoding.h"
#include "modemix/codec/atreply.h"
#include "modemix/engine/atwords.h"

#include <QRegularExpression>
#include <algorithm>

namespace tessel::modemix {

namespace {

bool IsLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// "+CMTI: "SM",3" and nothing else on the line.
bool IsWholeStoredNotice(QStringView line)
{
    static const QRegularExpression kNotice(QStringLiteral("^\\+CMTI: ?\"[A-Za-z0-9]{1,8}\", ?[0-9]{1,5}$"));
    return kNotice.match(line.toString()).hasMatch();
}

// A line the modem writes on its own that may stand inside a read answer of
// unknown length: a new-message notice or another notice the driver knows,
// but no start-up banner, which a text may read like.
bool IsNoticeInsideAnswer(QStringView line)
{
    return line.startsWith(u"+CMTI:") || (IsUnsolicitedLine(line) && !IsStartUpBanner(line));
}

// Where the line end at pos ends: CR LF counts as one, CR or LF alone as one.
qsizetype PastLineEnd(const QString& buffer, qsizetype pos)
{
    if (buffer[pos] == u'\r' && pos + 1 < buffer.size() && buffer[pos + 1] == u'\n')
        return pos + 2;
    return pos + 1;
}

// The fields of a header line after its prefix, commas inside quotes kept.
QStringList HeaderFields(QStringView line)
{
    return SplitATFields(line.mid(line.indexOf(u':') + 1));
}

// What a text-mode header says of the text after it: its length (the last
// field, present only with the full header: 7 fields of a listing entry, more
// than 5 of a read or a delivery) and, where the header names the coding
// scheme, whether the modem writes the text as hexadecimal octets.
struct BodyLength {
    qsizetype length = 0;
    bool hex = false;
};

// 8-bit data or UCS2 in the coding scheme.
bool IsHexCoding(int dcs)
{
    const SmsAlphabet alphabet = AlphabetOfScheme(quint8(dcs));
    return alphabet == SmsAlphabet::Data8 || alphabet == SmsAlphabet::Ucs2;
}

std::optional<BodyLength> HeaderLength(QStringView line)
{
    const QStringList fields = HeaderFields(line);
    const bool listing = line.startsWith(u"+CMGL:");
    if (fields.size() < (listing ? 7 : 6))
        return std::nullopt;
    bool ok = false;
    const int length = fields.last().toInt(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    BodyLength body{length, false};
    if (const std::optional<TextHeaderCoding> coding = ReadTextHeaderCoding(line))
        body.hex = IsHexCoding(coding->scheme);
    return body;
}

// A stored status report in text mode: "+CMGL: <index>,<stat>,<fo>,<mr>,
// [<ra>],[<tora>],<scts>,<dt>,<st>" (the read answer without the index), a
// line of its own with no text after it. Its first octet stands unquoted where
// a message has its quoted address.
bool IsStatusReportHeader(QStringView line)
{
    const bool listing = line.startsWith(u"+CMGL:");
    const QStringList fields = HeaderFields(line);
    const qsizetype firstOctet = listing ? 2 : 1;
    if (fields.size() != firstOctet + 7)
        return false;
    bool number = false;
    fields.at(firstOctet).toInt(&number);
    return number;
}

bool IsTextHeader(QStringView line)
{
    if (!line.startsWith(u"+CMGR:") && !line.startsWith(u"+CMGL:") && !line.startsWith(u"+CMT:"))
        return false;
    // The answer to a test command ("+CMGL: (...)") has no text after it.
    if (line.mid(line.indexOf(u':') + 1).trimmed().startsWith(u'('))
        return false;
    return line.startsWith(u"+CMT:") || !IsStatusReportHeader(line);
}

enum class BodyScan { Found, Incomplete };

// Where the text of `count` characters from pos ends when each CR LF in it
// counts as one (a modem that counts the message's line breaks as written
// in the SMS); -1 when the buffer ends first.
qsizetype EndCountingPairsOnce(const QString& buffer, qsizetype pos, qsizetype count)
{
    qsizetype i = pos;
    for (qsizetype n = 0; n < count; ++n) {
        if (i >= buffer.size())
            return -1;
        i = buffer[i] == u'\r' && i + 1 < buffer.size() && buffer[i + 1] == u'\n' ? i + 2 : i + 1;
    }
    return i < buffer.size() ? i : -1;
}

// A line end starts at i: a CR, or a LF that no CR leads.
bool LineEndStartsAt(const QString& buffer, qsizetype i)
{
    return i < buffer.size() && IsLineEnd(buffer[i]) && !(buffer[i] == u'\n' && i > 0 && buffer[i - 1] == u'\r');
}

// The message text that starts at pos. With a length it is read whole before
// any of it is looked at: the characters the length counts (two hexadecimal
// digits an octet), ended by a line end. A modem that counts its texts
// otherwise (each CR LF once, UCS2 characters instead of octets) still never
// has a text cut short of its count. Without a length it is the single line
// that follows.
BodyScan ScanBody(const QString& buffer, qsizetype pos, std::optional<BodyLength> length, ModemLine* body)
{
    body->begin = pos;
    body->body = true;
    auto lineEndFrom = [&](qsizetype from) {
        for (qsizetype i = from; i < buffer.size(); ++i) {
            if (LineEndStartsAt(buffer, i)) {
                body->end = i;
                body->next = PastLineEnd(buffer, i);
                return BodyScan::Found;
            }
        }
        return BodyScan::Incomplete;
    };
    if (!length) {
        body->uncertain = true;
        return lineEndFrom(pos);
    }
    const qsizetype counted = length->hex ? 2 * length->length : length->length;
    if (pos + counted >= buffer.size())
        return BodyScan::Incomplete;
    if (!LineEndStartsAt(buffer, pos + counted) && !length->hex) {
        const qsizetype pairsOnce = EndCountingPairsOnce(buffer, pos, counted);
        if (pairsOnce >= 0 && LineEndStartsAt(buffer, pairsOnce))
            return lineEndFrom(pairsOnce);
    }
    return lineEndFrom(pos + counted);
}

} // namespace

std::optional<TextHeaderCoding> ReadTextHeaderCoding(QStringView header)
{
    if (header.startsWith(u"+CMGL:"))
        return std::nullopt;
    const QStringList fields = HeaderFields(header);
    if (fields.size() < 10)
        return std::nullopt;
    // The scheme stands fourth from the end of a received message's full
    // header, fifth from the end of a stored outgoing one's (its validity
    // period follows); the first octet two before it.
    const qsizetype fromEnd = fields.first().contains(u"STO") ? 5 : 4;
    bool schemeRead = false;
    bool firstOctetRead = false;
    const TextHeaderCoding coding{fields.at(fields.size() - fromEnd).toInt(&schemeRead),
                                  fields.at(fields.size() - fromEnd - 2).toInt(&firstOctetRead)};
    if (!schemeRead || !firstOctetRead)
        return std::nullopt;
    return coding;
}

std::vector<ModemLine> SplitModemLines(const QString& buffer, bool textBodies)
{
    std::vector<ModemLine> lines;
    qsizetype pos = 0;
    while (pos < buffer.size()) {
        qsizetype end = pos;
        while (end < buffer.size() && !IsLineEnd(buffer[end]))
            ++end;
        if (end >= buffer.size())
            break;
        ModemLine line{pos, end, PastLineEnd(buffer, end), false};
        lines.push_back(line);
        pos = line.next;
        const QStringView text = QStringView(buffer).mid(line.begin, line.end - line.begin);
        if (textBodies && IsTextHeader(text)) {
            ModemLine body;
            if (ScanBody(buffer, pos, HeaderLength(text), &body) == BodyScan::Incomplete)
                break;
            lines.push_back(body);
            pos = body.next;
        }
    }
    return lines;
}

bool HoldsUncertainText(const QString& buffer)
{
    const std::vector<ModemLine> lines = SplitModemLines(buffer, true);
    return std::any_of(lines.begin(), lines.end(), [](const ModemLine& line) { return line.uncertain; });
}

std::optional<bool> TextLengthShown(const QString& buffer)
{
    const std::vector<ModemLine> lines = SplitModemLines(buffer, true);
    for (size_t n = 0; n + 1 < lines.size(); ++n) {
        if (!lines[n].body && lines[n + 1].body)
            return !lines[n + 1].uncertain;
    }
    return std::nullopt;
}

std::optional<qsizetype> FindLastResultEnd(const QString& buffer)
{
    std::optional<qsizetype> end;
    for (const ModemLine& line : SplitModemLines(buffer, false)) {
        if (IsFinalResult(QStringView(buffer).mid(line.begin, line.end - line.begin))
            || !NumericResult(buffer, line).isEmpty())
            end = line.next;
    }
    return end;
}

std::optional<WholeTextAnswer> ReadWholeTextAnswer(const QString& reply, QStringView prefix)
{
    // A reply whose line ends were trimmed gets its last one back.
    QString text = reply;
    if (!text.isEmpty() && !IsLineEnd(text.back()))
        text += kCRLF;
    const std::vector<ModemLine> lines = SplitModemLines(text, false);
    auto lineAt = [&](size_t n) { return QStringView(text).mid(lines[n].begin, lines[n].end - lines[n].begin); };
    std::optional<size_t> final;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (IsFinalResult(lineAt(n)) || !NumericResult(text, lines[n]).isEmpty())
            final = n;
    }
    if (!final)
        return std::nullopt;
    size_t head = 0;
    while (head < *final && !(lineAt(head).startsWith(prefix) && lineAt(head).mid(prefix.size()).startsWith(u':')))
        ++head;
    if (head >= *final || !IsTextHeader(lineAt(head)))
        return std::nullopt;

    WholeTextAnswer answer;
    answer.header = lineAt(head).toString();
    answer.before = text.left(lines[head].begin);
    const QString numeric = NumericResult(text, lines[*final]);
    answer.ok = lineAt(*final) == u"OK" || numeric == u"OK";
    const qsizetype from = lines[head].next;
    if (const std::optional<BodyLength> length = HeaderLength(answer.header)) {
        ModemLine body;
        if (ScanBody(text, from, length, &body) == BodyScan::Incomplete)
            return std::nullopt;
        answer.lengthShown = true;
        answer.text = text.mid(body.begin, body.end - body.begin);
        return answer;
    }
    // A notice the modem wrote just before its final result stands between
    // blank lines, after the text's own line end. With numeric results
    // (ATV0) nothing sets it off: a whole notice line right before the
    // result is the modem's.
    size_t last = *final;
    const bool numericEnd = !NumericResult(text, lines[*final]).isEmpty();
    auto blankAt = [&](size_t n) { return n > head && lines[n].begin == lines[n].end; };
    std::vector<size_t> notices;
    bool blankBefore = true;
    if (numericEnd) {
        while (last >= head + 2 && IsWholeStoredNotice(lineAt(last - 1))) {
            notices.insert(notices.begin(), last - 1);
            --last;
        }
        blankBefore = !notices.empty() && blankAt(last - 1);
    } else {
        size_t gap = 1;
        while (last >= head + 2 + gap && blankAt(last - 1) && IsNoticeInsideAnswer(lineAt(last - 1 - gap))
               && blankAt(last - 2 - gap)) {
            const size_t notice = last - 1 - gap;
            notices.insert(notices.begin(), notice);
            last = notice;
        }
    }
    // Notices the modem wrote right after the header, before the text (each
    // perhaps after a blank line of its own), as long as text follows them.
    size_t first = head + 1;
    while (true) {
        size_t n = first;
        if (n + 1 < last && blankAt(n) && IsNoticeInsideAnswer(lineAt(n + 1)))
            ++n;
        if (n + 1 >= last || !IsNoticeInsideAnswer(lineAt(n)) || blankAt(n + 1))
            break;
        notices.push_back(n);
        first = n + 1;
    }
    std::sort(notices.begin(), notices.end());
    for (size_t n : notices) {
        if (lineAt(n).startsWith(u"+CMTI:"))
            answer.notices.append(lineAt(n).toString() + kCRLF);
        else
            answer.unsolicited.append(lineAt(n).toString());
    }

    // The line ends that frame the final result (or the first notice): the
    // text's own and, where there is one, the blank line in front.
    qsizetype end = lines[last].begin;
    for (int n = blankBefore && (numeric.isEmpty() || !notices.empty()) ? 2 : 1; n > 0 && end > from; --n) {
        if (text[end - 1] == u'\n')
            --end;
        else if (text[end - 1] != u'\r')
            break;
        if (end > from && text[end - 1] == u'\r')
            --end;
    }
    const qsizetype start = first > head + 1 ? lines[first].begin : from;
    answer.text = text.mid(start, qMax<qsizetype>(end - start, 0));
    return answer;
}

std::optional<ModemLine> FindStatusReportHeader(const QString& buffer)
{
    QString text = buffer;
    if (!text.isEmpty() && !IsLineEnd(text.back()))
        text += kCRLF;
    for (const ModemLine& line : SplitModemLines(text, false)) {
        const QStringView view = QStringView(text).mid(line.begin, line.end - line.begin);
        if ((view.startsWith(u"+CMGR:") || view.startsWith(u"+CMGL:")) && IsStatusReportHeader(view))
            return line;
    }
    return std::nullopt;
}

bool HoldsTextHeader(const QString& buffer)
{
    const std::vector<ModemLine> lines = SplitModemLines(buffer, false);
    return std::any_of(lines.begin(), lines.end(), [&](const ModemLine& line) {
        return IsTextHeader(QStringView(buffer).mid(line.begin, line.end - line.begin));
    });
}

bool IsFinalResult(QStringView line)
{
    return line == u"OK" || line == u"ERROR" || line.startsWith(u"+CMS ERROR:") || line.startsWith(u"+CME ERROR:");
}

QString NumericResult(const QString& buffer, const ModemLine& line)
{
    if (line.body || line.end - line.begin != 1 || buffer[line.end] != u'\r' || line.next != line.end + 1)
        return {};
    if (buffer[line.begin] == u'0')
        return QStringLiteral("OK");
    if (buffer[line.begin] == u'4')
        return QStringLiteral("ERROR");
    return {};
}

std::optional<qsizetype> FindReplyEnd(const QString& buffer, bool textBodies)
{
    for (const ModemLine& line : SplitModemLines(buffer, textBodies)) {
        if (!line.body
            && (IsFinalResult(QStringView(buffer).mid(line.begin, line.end - line.begin))
                || !NumericResult(buffer, line).isEmpty()))
            return line.next;
    }
    return std::nullopt;
}

std::optional<std::pair<qsizetype, qsizetype>> FindPrompt(const QString& buffer, bool textBodies)
{
    // Only where a line begins, and never inside a message text: a received
    // text holding "> " must not pass for the prompt.
    const std::vector<ModemLine> lines = SplitModemLines(buffer, textBodies);
    std::vector<qsizetype> starts;
    for (const ModemLine& line : lines) {
        if (!line.body)
            starts.push_back(line.begin);
    }
    const qsizetype tail = lines.empty() ? 0 : lines.back().next;
    const bool tailIsText = textBodies && !lines.empty() && !lines.back().body
                            && IsTextHeader(QStringView(buffer).mid(lines.back().begin,
                                                                    lines.back().end - lines.back().begin));
    if (!tailIsText)
        starts.push_back(tail);
    for (qsizetype start : starts) {
        if (QStringView(buffer).mid(start).startsWith(u"> "))
            return std::pair{start, start + 2};
        // Some modules leave out the blank: a '>' that ends its line, or
        // ends what has come so far.
        const bool alone = start + 1 == buffer.size() || (start + 1 < buffer.size() && IsLineEnd(buffer[start + 1]));
        if (start < buffer.size() && buffer[start] == u'>' && alone)
            return std::pair{start, start + 1};
    }
    return std::nullopt;
}

bool IsUnsolicitedLine(QStringView line, QStringView commandName)
{
    static const char* const kExact[] = {"RING", "NO CARRIER"};
    if (IsStartUpBanner(line))
        return true;
    static const char* const kPrefixes[] = {"+CREG:", "+CGREG:", "+CEREG:", "+CDSI:", "+CDS:", "+CBM:",
                                            "+CUSD:", "+CLIP:", "+CRING:", "+CFUN:", "+PBREADY", "+STIN:",
                                            "+QIND:", "+CIEV:", "+CPIN:"};
    for (const char* exact : kExact) {
        if (line == QLatin1String(exact))
            return true;
    }
    if (line.startsWith(u'^'))
        return true;
    for (const char* prefix : kPrefixes) {
        const QLatin1String p(prefix);
        if (line.startsWith(p) && !(commandName.size() > 0 && p.startsWith(commandName) && p.size() == commandName.size() + 1))
            return true;
    }
    return false;
}

bool MayMeanRestart(QStringView line)
{
    return line.startsWith(u"^BOOT") || line.startsWith(u"+CFUN:") || line.startsWith(u"^SIMST");
}

bool IsStartUpBanner(QStringView line)
{
    static const char* const kBanners[] = {"RDY",      "SMS Ready", "Call Ready", "+PBREADY", "READY",
                                           "^SYSSTART", "+CFUN: 1", "SMS DONE",   "PB DONE"};
    for (const char* banner : kBanners) {
        if (line == QLatin1String(banner))
            return true;
    }
    return false;
}

bool IsTwoLineReport(QStringView line)
{
    if (!line.startsWith(u"+CDS:") && !line.startsWith(u"+CBM:"))
        return false;
    const QStringView length = line.mid(5).trimmed();
    if (length.isEmpty())
        return false;
    for (QChar c : length) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

namespace {

// Whether line n of a reply ends a delivered text of unknown length before it.
bool EndsUnknownText(const QString& reply, const std::vector<ModemLine>& lines, size_t n, QStringView commandName)
{
    auto lineAt = [&](size_t k) { return QStringView(reply).mid(lines[k].begin, lines[k].end - lines[k].begin); };
    auto isResult = [&](size_t k) { return IsFinalResult(lineAt(k)) || !NumericResult(reply, lines[k]).isEmpty(); };
    if (isResult(n))
        return true;
    if (lines[n].begin != lines[n].end || n + 1 >= lines.size())
        return false;
    const QStringView next = lineAt(n + 1);
    const bool ownAnswer = !commandName.isEmpty() && next.startsWith(commandName)
                           && next.mid(commandName.size()).startsWith(u':');
    return next.startsWith(u"+CMT") || ownAnswer || isResult(n + 1);
}

} // namespace

CleanedReply CleanReply(const QString& reply, bool textBodies, QStringView commandName)
{
    CleanedReply out;
    // A reply that is not yet complete (a late one taken as it stands) keeps its last piece.
    const std::vector<ModemLine> lines = SplitModemLines(reply, textBodies);
    const qsizetype consumed = lines.empty() ? 0 : lines.back().next;
    QStringList kept;
    bool lastKeptIsBlank = false;
    // A line set aside takes the blank line that leads it.
    auto setAside = [&] {
        if (lastKeptIsBlank) {
            kept.removeLast();
            lastKeptIsBlank = false;
        }
    };
    // After a text of unknown end, a line may be the text's: one that reads
    // like a start-up banner is kept with it (a modem that restarts ends no
    // answer).
    bool afterUncertainText = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ModemLine& line = lines[i];
        const QString content = reply.mid(line.begin, line.end - line.begin);
        if (line.body || (afterUncertainText && IsStartUpBanner(content))) {
            afterUncertainText = afterUncertainText || line.uncertain;
            kept.append(content);
            lastKeptIsBlank = false;
            continue;
        }
        if (content.startsWith(u"+CMTI:")) {
            setAside();
            out.notices.append(content + kCRLF);
            continue;
        }
        if (content.startsWith(u"+CMT:") && i + 1 < lines.size()) {
            setAside();
            // A delivered text of unknown length runs on to its blank line
            // before a notice, the command's own answer or the final result
            // (or to a result right after it): a line of it is never a notice.
            size_t last = i + 1;
            if (lines[i + 1].uncertain) {
                while (last + 1 < lines.size() && !EndsUnknownText(reply, lines, last + 1, commandName))
                    ++last;
            }
            out.notices.append(content + kCRLF + reply.mid(lines[i + 1].begin, lines[last].end - lines[i + 1].begin)
                               + kCRLF);
            i = last;
            continue;
        }
        if (IsTwoLineReport(content) && i + 1 < lines.size()) {
            // A status report or broadcast in PDU mode: its PDU line goes with it.
            setAside();
            out.unsolicited.append(content);
            ++i;
            continue;
        }
        if (IsUnsolicitedLine(content, commandName)) {
            setAside();
            out.unsolicited.append(content);
            continue;
        }
        if (const QString numeric = NumericResult(reply, line); !numeric.isEmpty()) {
            kept.append(numeric);
        } else if (content.startsWith(u"+CMS ERROR:") || content.startsWith(u"+CME ERROR:")) {
            out.errorReport = content.trimmed();
            kept.append(QStringLiteral("ERROR"));
        } else {
            kept.append(content);
        }
        // The reply's own leading blank line is never taken.
        lastKeptIsBlank = content.isEmpty() && kept.size() > 1;
    }
    for (const QString& line : std::as_const(kept))
        out.text += line + kCRLF;
    out.text += reply.mid(consumed);
    return out;
}

QString CommandName(const QString& command)
{
    if (!command.startsWith(QStringLiteral("AT+"), Qt::CaseInsensitive))
        return {};
    qsizetype end = 3;
    while (end < command.size() && (command[end].isLetterOrNumber()))
        ++end;
    return command.mid(2, end - 2).toUpper();
}

} // namespace tessel::modemix
