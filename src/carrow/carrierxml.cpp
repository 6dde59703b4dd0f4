#include "carrow/carrierxml.h"

#include <QByteArrayView>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace tessel::carrow {

namespace {

QDomElement firstElement(const QDomDocument& document, const QString& name)
{
    return document.elementsByTagName(name).item(0).toElement();
}

bool appendText(QDomDocument& document, const QString& name, const QString& value, QString& why)
{
    QDomElement element = firstElement(document, name);
    if (element.isNull()) {
        why = QStringLiteral("the template has no \"%1\" element").arg(name);
        return false;
    }
    element.appendChild(document.createTextNode(value));
    return true;
}

} // namespace

bool LoadTemplate(const QString& path, QDomDocument& document, QString& why)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        why = path.isEmpty() ? QStringLiteral("no template file is set") : file.errorString();
        return false;
    }
    QString parseError;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &parseError, &line, &column)) {
        why = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(parseError);
        return false;
    }
    return true;
}

bool FillTemplate(QDomDocument& document, const RequestValues& values, QString& why)
{
    if (!appendText(document, QStringLiteral("username"), values.Username, why) ||
        !appendText(document, QStringLiteral("password"), values.Password, why) ||
        !appendText(document, QStringLiteral("from"), values.From, why) ||
        !appendText(document, QStringLiteral("to"), values.To, why))
        return false;
    QDomElement text = firstElement(document, QStringLiteral("text"));
    if (text.isNull()) {
        why = QStringLiteral("the template has no \"text\" element");
        return false;
    }
    const QDomNode value = text.firstChild();
    if (!value.isText()) {
        why = QStringLiteral("the template's \"text\" element holds no text");
        return false;
    }
    // A CDATA section would be written unescaped, and "]]>" in the message
    // would end it: the value always goes as a plain text node.
    text.replaceChild(document.createTextNode(values.Text), value);
    return true;
}

namespace {

void DeclareUtf8(QDomDocument& document)
{
    // The body always goes as UTF-8; a declaration naming another encoding
    // would make the gateway misread every character outside ASCII.
    QDomProcessingInstruction declaration = document.firstChild().toProcessingInstruction();
    if (!declaration.isNull() && declaration.target() == QLatin1String("xml")) {
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
        QString data = declaration.data();
        data.replace(encoding, QStringLiteral("encoding=\"UTF-8\""));
        declaration.setData(data);
    }
}

} // namespace

QByteArray RequestBody(const QDomDocument& document)
{
    QDomDocument copy = document.cloneNode(true).toDocument();
    DeclareUtf8(copy);
    return copy.toByteArray(-1);
}

RequestTemplate::RequestTemplate(const QDomDocument& templ) : rest_(templ.cloneNode(true).toDocument())
{
    DeclareUtf8(rest_);
    SplitOffTheDeclaration();
    CutAtTheValues();
}

void RequestTemplate::SplitOffTheDeclaration()
{
    const QDomProcessingInstruction declaration = rest_.firstChild().toProcessingInstruction();
    if (declaration.isNull() || declaration.target() != QLatin1String("xml"))
        return;
    const QByteArray whole = rest_.toByteArray(-1);
    QDomDocument rest = rest_.cloneNode(true).toDocument();
    rest.removeChild(rest.firstChild());
    const QByteArray tail = rest.toByteArray(-1);
    // Split only where the two serialisations show how: otherwise every
    // body is serialised whole.
    if (!whole.endsWith(tail))
        return;
    declaration_ = whole.left(whole.size() - tail.size());
    rest_ = rest;
}

namespace {

// A value as a text node's serialisation writes it, in UTF-8.
QByteArray TextNodeBytes(const QString& value)
{
    // Most values hold nothing the serialisation escapes.
    const auto escaped = [](QChar c) {
        return c == QLatin1Char('<') || c == QLatin1Char('&') || c == QLatin1Char('>') || c == QLatin1Char('\r');
    };
    if (std::none_of(value.cbegin(), value.cend(), escaped))
        return value.toUtf8();
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('<'))
            text += QLatin1String("&lt;");
        else if (c == QLatin1Char('&'))
            text += QLatin1String("&amp;");
        else if (c == QLatin1Char('>') && i >= 2 && value.at(i - 1) == QLatin1Char(']')
                 && value.at(i - 2) == QLatin1Char(']'))
            text += QLatin1String("&gt;");
        else if (c == QLatin1Char('\r'))
            text += QLatin1String("&#xd;");
        else
            text += c;
    }
    return text.toUtf8();
}

const QString& ValueOf(const RequestValues& values, int slot)
{
    switch (slot) {
    case 0:
        return values.Username;
    case 1:
        return values.Password;
    case 2:
        return values.From;
    case 3:
        return values.To;
    default:
        return values.Text;
    }
}

} // namespace

void RequestTemplate::CutAtTheValues()
{
    // Marks that no template text holds, filled in as the values would be.
    QString marks[5];
    for (int slot = 0; slot < 5; ++slot)
        marks[slot] = QString(QChar(0xE000)) + QStringLiteral("tessel-value-%1").arg(slot) + QChar(0xE001);
    QDomDocument marked = rest_.cloneNode(true).toDocument();
    QString why;
    if (!FillTemplate(marked, {marks[0], marks[1], marks[2], marks[3], marks[4]}, why))
        return;
    const QByteArray whole = marked.toByteArray(-1);
    std::vector<std::pair<qsizetype, int>> found;
    for (int slot = 0; slot < 5; ++slot) {
        const QByteArray mark = marks[slot].toUtf8();
        const qsizetype at = whole.indexOf(mark);
        if (at < 0 || whole.indexOf(mark, at + 1) >= 0)
            return;
        found.emplace_back(at, slot);
    }
    std::sort(found.begin(), found.end());
    qsizetype from = 0;
    for (const auto& [at, slot] : found) {
        pieces_.push_back(whole.mid(from, at - from));
        slots_.push_back(slot);
        from = at + marks[slot].toUtf8().size();
    }
    pieces_.push_back(whole.mid(from));
}

bool RequestTemplate::Body(const RequestValues& values, QByteArray& body, QString& why) const
{
    if (!pieces_.empty()) {
        body = declaration_;
        for (size_t i = 0; i < slots_.size(); ++i) {
            body += pieces_[i];
            body += TextNodeBytes(ValueOf(values, slots_[i]));
        }
        body += pieces_.back();
        return true;
    }
    QDomDocument request = rest_.cloneNode(true).toDocument();
    if (!FillTemplate(request, values, why))
        return false;
    body = declaration_ + request.toByteArray(-1);
    return true;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Reads an answer of the plain form gateways send (an optional declaration
// of version 1.0, in UTF-8; elements without attributes; text of printable
// ASCII without references, CDATA, comments or carriage returns) straight
// from its bytes, as the document would read: whether it has a
// "return-code" element and the text of that element's first child, null
// when that child is none, or no text (text of blanks only is no child).
// False when the answer is not of that form or not well-formed: the
// document reads it then, and says why it cannot.
bool ReadPlainAnswer(QByteArrayView answer, bool& found, QString& firstText)
{
    static constexpr QByteArrayView declarations[] = {"<?xml version=\"1.0\"?>",
                                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"};
    const qsizetype end = answer.size();
    qsizetype at = 0;
    if (answer.startsWith("<?")) {
        for (const QByteArrayView declaration : declarations)
            if (answer.startsWith(declaration))
                at = declaration.size();
        if (at == 0)
            return false;
    } else if (!answer.startsWith('<')) {
        return false;
    }
    std::vector<QByteArrayView> open;
    bool rootSeen = false;
    // Just after the start tag of the "return-code" element: what comes
    // next is its first child.
    bool atFirstChild = false;
    found = false;
    while (at < end) {
        if (answer[at] != '<') {
            const qsizetype from = at;
            bool blank = true;
            for (; at < end && answer[at] != '<'; ++at) {
                const char c = answer[at];
                if (c == '&' || uchar(c) > 0x7E || (uchar(c) < 0x20 && c != '\t' && c != '\n'))
                    return false;
                if (c == '>' && at - from >= 2 && answer[at - 1] == ']' && answer[at - 2] == ']')
                    return false;
                blank = blank && IsBlank(c);
            }
            if (blank)
                continue;
            if (open.empty())
                return false;
            if (std::exchange(atFirstChild, false))
                firstText = QString::fromLatin1(answer.sliced(from, at - from));
            continue;
        }
        ++at;
        const bool closing = at < end && answer[at] == '/';
        if (closing)
            ++at;
        if (at >= end || !IsNameStart(answer[at]))
            return false;
        const qsizetype nameFrom = at;
        while (at < end && IsNameChar(answer[at]))
            ++at;
        const QByteArrayView name = answer.sliced(nameFrom, at - nameFrom);
        // Names the XML standard keeps for itself, left to the document.
        if (name.size() >= 3 && qstrnicmp(name.data(), "xml", 3) == 0)
            return false;
        while (at < end && IsBlank(answer[at]))
            ++at;
        if (at >= end)
            return false;
        atFirstChild = false;
        if (closing) {
            if (answer[at] != '>' || open.empty() || open.back() != name)
                return false;
            ++at;
            open.pop_back();
            continue;
        }
        const bool empty = answer[at] == '/';
        if (empty && ++at >= end)
            return false;
        if (answer[at] != '>')
            return false; // attributes, or no tag at all
        ++at;
        if (open.empty() && std::exchange(rootSeen, true))
            return false; // a second root
        if (!found && name == QByteArrayView("return-code")) {
            found = true;
            atFirstChild = !empty;
        }
        if (!empty)
            open.push_back(name);
    }
    return rootSeen && open.empty();
}

} // namespace

std::optional<double> ReturnCode(const QByteArray& answer, QString& why)
{
    bool found = false;
    QString text;
    if (!ReadPlainAnswer(answer, found, text)) {
        QDomDocument document;
        QString parseError;
        if (!document.setContent(answer, &parseError)) {
            why = QStringLiteral("the answer is not XML (%1)").arg(parseError);
            return std::nullopt;
        }
        const QDomElement element = firstElement(document, QStringLiteral("return-code"));
        found = !element.isNull();
        if (found)
            text = element.firstChild().nodeValue();
    }
    if (!found) {
        why = QStringLiteral("the answer has no return-code");
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        why = QStringLiteral("the return-code \"%1\" is no number").arg(text);
        return std::nullopt;
    }
    return value;
}

} // namespace tessel::carrow
