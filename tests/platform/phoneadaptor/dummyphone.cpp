/*
 * Keeps a simulated phone as a directory tree in which each message is a file under sms and a
 * folder number. settings() points the phone library at that tree, deliver() puts an unread
 * message into folder 1, and folder() parses the files of a folder back into messages. remove()
 * deletes the tree and restore() creates it again with an empty inbox, so that a test can make the
 * phone disappear and return.
 */
#include "dummyphone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>
#include <unistd.h>

namespace tessel::test {

namespace {

// Four upper-case digits for each UTF-16 unit, so "Hi" becomes 00480069; a character outside the
// basic plane takes two units and eight digits.
QString hexText(const QString& text)
{
    QString hex;
    for (const QChar c : text)
        hex += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return hex;
}

// Reverses hexText(); fewer than four digits left at the end are ignored.
QString fromHexText(const QString& hex)
{
    QString text;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        text.append(QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16))));
    return text;
}

QString value(const QString& line)
{
    // Section 1 runs to the end of the line, so a further '=' inside the value is kept. The size
    // check below matters for a lone quote, which both starts and ends with the same character.
    QString v = line.section(QLatin1Char('='), 1).trimmed();
    if (v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')) && v.size() >= 2)
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

DummyPhone::DummyPhone() : path_(dir_.path() + QStringLiteral("/phone"))
{
    restore();
}

phoneadaptor::PhoneLibrarySettings DummyPhone::settings(int pollMs) const
{
    phoneadaptor::PhoneLibrarySettings settings;
    settings.device = path_;
    settings.connection = QStringLiteral("none");
    settings.model = QStringLiteral("dummy");
    settings.pollMs = pollMs;
    settings.callTimeoutMs = 20000;
    return settings;
}

QString DummyPhone::deliver(const QString& from, const QString& text, const QDateTime& stamp,
                            const QString& serviceCentre)
{
    Incoming sms(from, text);
    sms.stamp = stamp;
    sms.serviceCentre = serviceCentre;
    return deliver(sms);
}

QString DummyPhone::deliver(const Incoming& sms)
{
    const QString inbox = path_ + QStringLiteral("/sms/1");
    QDir().mkpath(inbox);
    int number = 1;
    // Takes the lowest free number, so a gap is filled again: with files 1 and 3 present the new
    // message becomes 2.
    while (QFile::exists(inbox + QLatin1Char('/') + QString::number(number)))
        ++number;
    // The library keeps 8-bit data as its octets, text as UCS-2.
    const bool octets = sms.coding == QLatin1String("8bit");
    QString body;
    QTextStream out(&body);
    // The time is converted to UTC because the format ends in a literal Z.
    out << "[SMSBackup000]\n"
        << "SMSC = \"" << sms.serviceCentre << "\"\n"
        << "SMSCUnicode = " << hexText(sms.serviceCentre) << "\n"
        << "PDU = Deliver\n"
        << "DateTime = " << sms.stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) << "\n"
        << "State = UnRead\n"
        << "Number = \"" << sms.from << "\"\n"
        << "NumberUnicode = " << hexText(sms.from) << "\n"
        << "Name = \"\"\n";
    if (!sms.header.isEmpty())
        out << "UDH = " << sms.header << "\n";
    // "Hi" is written as 4869 for 8-bit data and as 00480069 for text.
    out << "Text00 = " << (octets ? QString::fromLatin1(sms.text.toLatin1().toHex().toUpper()) : hexText(sms.text))
        << "\n"
        << "Coding = " << sms.coding << "\n"
        << "Folder = 1\n"
        << "Length = " << sms.text.size() << "\n"
        << "Class = -1\n";
    out.flush();
    // Written aside and moved in, so that the library never reads half a file.
    const QString aside = dir_.path() + QStringLiteral("/incoming");
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly) || file.write(body.toUtf8()) < 0)
        return QString();
    // Closed before the move so that buffered data is in the file when it appears in the inbox.
    file.close();
    const QString name = QString::number(number);
    // The name returned is the file's name in the inbox; an empty string tells the caller that
    // writing or moving failed.
    return QFile::rename(aside, inbox + QLatin1Char('/') + name) ? name : QString();
}

bool DummyPhone::writeLockOfAnotherProgram(const QString& path)
{
    QFile lock(path);
    if (!lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The test's parent (ctest, or the shell) lives as long as the test.
    const qint64 parent = ::getppid();
    // On Linux /proc/<pid>/exe links to the running executable, whose file name becomes the second
    // line of the lock, between process id and host name.
    const QString parentName =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(parent))).fileName();
    return lock.write(QByteArray::number(parent) + '\n' + parentName.toUtf8() + '\n' +
                      QSysInfo::machineHostName().toUtf8() + '\n') > 0;
}

QStringList DummyPhone::files(int number) const
{
    // Names sort as text, so "10" comes before "2"; a folder that does not exist gives an empty
    // list.
    return QDir(path_ + QStringLiteral("/sms/") + QString::number(number)).entryList(QDir::Files, QDir::Name);
}

QList<DummyPhone::Message> DummyPhone::folder(int number) const
{
    QList<Message> messages;
    const QString dir = path_ + QStringLiteral("/sms/") + QString::number(number);
    for (const QString& name : files(number)) {
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Message message;
        // Held back until the whole file is read, so that NumberUnicode wins whichever of the two
        // lines comes first.
        QString plainNumber;
        // Six-character keys such as Text00 hold parts of the text, which are joined in the order
        // of their lines.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            if (key == QLatin1String("NumberUnicode"))
                message.number = fromHexText(value(line));
            else if (key == QLatin1String("Number"))
                plainNumber = value(line);
            else if (key.startsWith(QLatin1String("Text")) && key.size() == 6)
                message.text += fromHexText(value(line));
            else if (key == QLatin1String("MessageReference"))
                message.reference = value(line);
        }
        if (message.number.isEmpty())
            message.number = plainNumber;
        messages.append(message);
    }
    return messages;
}

void DummyPhone::remove()
{
    QDir(path_).removeRecursively();
}

void DummyPhone::restore()
{
    // mkpath also succeeds when the directory is already there, so calling this on an intact phone
    // changes nothing.
    QDir().mkpath(path_ + QStringLiteral("/sms/1"));
}

} // namespace tessel::test
