#pragma once

#include "platform/phoneadaptor/phonelibrarysettings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace tessel::test {

// libGammu's emulated phone: a folder whose files are the phone's memory
// (sms/1 the inbox, sms/2 the outbox, each message a file in the library's
// SMS backup format). Tests deliver messages into it as the network would,
// read what was sent, and pull the "cable" by removing the folder.
class DummyPhone {
public:
    struct Message {
        QString number;
        QString text;
        QString reference;
    };

    DummyPhone();

    QString device() const { return path_; }
    // The library settings of this phone, asked every POLLMS.
    phoneadaptor::PhoneLibrarySettings settings(int pollMs = 300) const;

    // An SMS as the network hands it over.
    struct Incoming {
        Incoming(QString from, QString text, QString header = QString(),
                 QString coding = QStringLiteral("Unicode_No_Compression"))
            : from(std::move(from)), text(std::move(text)), header(std::move(header)), coding(std::move(coding))
        {
        }

        QString from;
        QString text; // 8-bit data: one octet a character
        QString header; // the user-data header in hexadecimal, e.g. 050003AB0201
        QString coding; // Unicode_No_Compression, Default_No_Compression or 8bit
        QDateTime stamp = QDateTime::currentDateTimeUtc();
        QString serviceCentre = QStringLiteral("+6421600600");
    };

    // An SMS from FROM arrives: a new file in the inbox. Returns its name.
    QString deliver(const QString& from, const QString& text,
                    const QDateTime& stamp = QDateTime::currentDateTimeUtc(),
                    const QString& serviceCentre = QStringLiteral("+6421600600"));
    QString deliver(const Incoming& sms);
    // The messages kept in a phone folder (1 inbox, 2 outbox), by file name.
    QList<Message> folder(int number) const;
    QStringList files(int number) const;

    // The phone goes away, and comes back (empty).
    void remove();
    void restore();

    // A phone lock file at PATH as another live program of this machine
    // leaves it (a lock this process holds is a call of its own).
    static bool writeLockOfAnotherProgram(const QString& path);

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace tessel::test
