/*
 * Turns a tree of HiveKey objects into the text form of a hive and back. Writing walks the tree
 * depth first: a key line, its value lines, then its sub-keys, with the closing line last. Reading
 * goes line by line and remembers the key that value lines currently belong to, so a value line
 * has meaning only after a key line. Both directions share needsEscape, so the reader refuses raw
 * bytes that the writer would have escaped; changing it changes which files can be read.
 */
#include "platform/settings/hiveformat.h"

#include <QSet>

#include <limits>

namespace tessel::settings {

namespace {

const QByteArray kHeader = QByteArrayLiteral("TesselServer settings 1");
// Used only for the error text: it tells a hive of another format version from a file that is no
// hive at all.
const QByteArray kHeaderPrefix = QByteArrayLiteral("TesselServer settings ");
const QByteArray kEnd = QByteArrayLiteral("end");

constexpr char kHex[] = "0123456789ABCDEF";

// Blanks separate the fields of a line and backslashes the parts of a path, so names escape both.
// Text data is the last field of its line and may hold them as they are. Line breaks count as
// control bytes, which keeps a value on one line.
bool needsEscape(unsigned char byte, bool isName)
{
    if (byte < 0x20 || byte == 0x7F || byte == '%')
        return true;
    return isName && (byte == ' ' || byte == '\\');
}

QByteArray escape(const QString& text, bool isName)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // bytes without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (needsEscape(byte, isName)) {
            out.append('%');
            // High digit first: a blank, 0x20, becomes %20 and '%' becomes %25.
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0F]);
        } else {
            out.append(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes escape; text is set only on success. The bytes are gathered first and decoded as UTF-8 at
// the end, because one character may be spread over several escapes, such as %C3%A9.
bool unescape(const QByteArray& field, bool isName, QString& text)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '%') {
            // Both digits must lie inside the field: for "%2", i + 2 equals the size and the field
            // is refused.
            if (i + 2 >= field.size())
                return false;
            const int hi = hexDigit(field[i + 1]);
            const int lo = hexDigit(field[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (needsEscape(static_cast<unsigned char>(c), isName)) {
            return false; // a byte that the writer always escapes
        } else {
            bytes.append(c);
        }
    }
    text = QString::fromUtf8(bytes);
    return true;
}

// path is already escaped and is empty for the root, so a child of the root gets one leading
// backslash, not two.
void appendKey(QByteArray& out, const HiveKey& key, const QByteArray& path)
{
    out += "key " + (path.isEmpty() ? QByteArray("\\") : path) + '\n';
    for (const StoredValue* value : key.values()) {
        // An empty name leaves two blanks in a row, and parseValue reads the empty field between
        // them back as an empty name.
        out += "val " + escape(value->name, true) + ' ';
        switch (value->kind) {
        case ValueKind::String:
            out += "sz " + escape(value->text, false);
            break;
        case ValueKind::Binary:
            out += "binary " + value->bytes.toHex();
            break;
        case ValueKind::DWord:
            out += "dword " + QByteArray::number(value->number);
            break;
        }
        out += '\n';
    }
    // Sub-keys come after the values, because the reader gives a value to the nearest key line
    // above it.
    for (const HiveKey* child : key.children())
        appendKey(out, *child, path + '\\' + escape(child->name(), true));
}

bool parseKeyPath(const QByteArray& field, QStringList& path)
{
    if (!field.startsWith('\\'))
        return false;
    path.clear();
    if (field.size() == 1)
        return true;
    // Unescaping comes after the split, so an escaped backslash, %5C, stays inside its name. Empty
    // parts refuse a doubled or trailing backslash.
    for (const QByteArray& part : field.mid(1).split('\\')) {
        QString name;
        if (part.isEmpty() || !unescape(part, true, name))
            return false;
        path.append(name);
    }
    return true;
}

// rest is the line after "val ". Only the first two blanks separate fields: in "Path sz a b" the
// data is "a b". The second blank is needed even when the data is empty.
bool parseValue(const QByteArray& rest, StoredValue& value, QString& why)
{
    const qsizetype nameEnd = rest.indexOf(' ');
    const qsizetype kindEnd = nameEnd < 0 ? -1 : rest.indexOf(' ', nameEnd + 1);
    if (kindEnd < 0) {
        why = QStringLiteral("a value line needs a name, a kind and data");
        return false;
    }
    if (!unescape(rest.left(nameEnd), true, value.name)) {
        why = QStringLiteral("a value name is badly escaped");
        return false;
    }
    const QByteArray kind = rest.mid(nameEnd + 1, kindEnd - nameEnd - 1);
    const QByteArray data = rest.mid(kindEnd + 1);
    if (kind == "sz") {
        value.kind = ValueKind::String;
        if (!unescape(data, false, value.text)) {
            why = QStringLiteral("a text value is badly escaped");
            return false;
        }
        return true;
    }
    if (kind == "binary") {
        value.kind = ValueKind::Binary;
        if (data.size() % 2 != 0) {
            why = QStringLiteral("binary data has an odd number of digits");
            return false;
        }
        // fromHex skips characters that are no digits, so without this check damaged data would be
        // read as fewer bytes.
        for (char c : data) {
            if (hexDigit(c) < 0) {
                why = QStringLiteral("binary data holds a character that is no hexadecimal digit");
                return false;
            }
        }
        value.bytes = QByteArray::fromHex(data);
        return true;
    }
    if (kind == "dword") {
        value.kind = ValueKind::DWord;
        bool ok = false;
        // Parsed in 64 bits so that the range can be checked before narrowing: 40000 and -1 pass,
        // 2147483648 does not.
        const qlonglong number = data.toLongLong(&ok);
        if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max()
            || data.startsWith('+') || data.contains(' ')) {
            why = QStringLiteral("a number value is not a 32-bit decimal number");
            return false;
        }
        value.number = qint32(number);
        return true;
    }
    why = QStringLiteral("unknown value kind \"%1\"").arg(QString::fromUtf8(kind));
    return false;
}

} // namespace

QByteArray serializeHive(const HiveKey& root)
{
    QByteArray out = kHeader + '\n';
    appendKey(out, root, QByteArray());
    out += kEnd + '\n';
    return out;
}

// The tree is filled as lines are read, so on failure root still holds what came before the bad
// line.
bool parseHive(const QByteArray& data, HiveKey& root, QString& error)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final newline
    // Accepts CRLF line ends. No text is lost, since the writer puts a carriage return inside data
    // as %0D.
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }

    auto fail = [&error](qsizetype lineNo, const QString& why) {
        error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return false;
    };

    if (lines.isEmpty())
        return fail(1, QStringLiteral("the file is empty"));
    if (lines[0] != kHeader) {
        if (lines[0].startsWith(kHeaderPrefix))
            return fail(1, QStringLiteral("unsupported format version \"%1\"")
                               .arg(QString::fromUtf8(lines[0].mid(kHeaderPrefix.size()))));
        return fail(1, QStringLiteral("not a settings hive"));
    }

    HiveKey* current = nullptr;
    // Holds the keys that had a line of their own, not all that exist: ensurePath also creates
    // parents on the way, and their line may still follow.
    QSet<QString> seenKeys;
    bool ended = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype lineNo = i + 1;
        if (line.isEmpty())
            continue;
        if (ended)
            return fail(lineNo, QStringLiteral("text after the end line"));
        if (line == kEnd) {
            ended = true;
        } else if (line.startsWith("key ")) {
            QStringList path;
            if (!parseKeyPath(line.mid(4), path))
                return fail(lineNo, QStringLiteral("a key path is malformed"));
            // Folded as the tree's lookups are, so \Software and \software count as one key. The
            // root gives an empty text, which catches a second root line.
            QString folded;
            for (const QString& part : path)
                folded += '\\' + HiveKey::foldName(part);
            if (seenKeys.contains(folded))
                return fail(lineNo, QStringLiteral("a key is listed twice"));
            seenKeys.insert(folded);
            // The pointer stays good while further keys are added, since each child is held by its
            // own unique_ptr.
            current = &root.ensurePath(path);
        } else if (line.startsWith("val ")) {
            if (!current)
                return fail(lineNo, QStringLiteral("a value comes before any key"));
            StoredValue value;
            QString why;
            if (!parseValue(line.mid(4), value, why))
                return fail(lineNo, why);
            // setValue would replace the earlier value without a word, so a repeated name is
            // caught here.
            if (current->value(value.name))
                return fail(lineNo, QStringLiteral("a value is listed twice in one key"));
            current->setValue(std::move(value));
        } else {
            return fail(lineNo, QStringLiteral("unknown line"));
        }
    }
    if (!ended)
        return fail(lines.size() + 1, QStringLiteral("the file ends before its end line"));
    return true;
}

} // namespace tessel::settings
