// Text mode's format: the lengths of texts, and the character set.
//
// A modem that shows no length for its texts has each taken as the one line
// after its header, and a line of it that looks like a modem line ("OK",
// "+CMS ERROR: 500", a notice) would end it there. Its received messages are
// read in PDU mode, where each PDU line says its own length, whenever it
// offers PDU mode; the device goes back to text mode after each read, since
// it sends in text mode. A modem without PDU mode has its storage read
// location by location, each answer taken whole once the modem falls quiet
// after its final result code. Either way new messages are stored and
// notified, never delivered directly, until a header has shown a length.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/atreply.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/settings/wholenumber.h"

#include <QRegularExpression>

namespace tessel::modemix {

bool frmGSMComm::ReadsInPdu() const
{
    return mySettings_->Mode() == 0 || (lengthsMissing_ && pduOffered_);
}

void frmGSMComm::NoteLengthsMissing(const QString& cause)
{
    if (lengthsMissing_ || mySettings_->Mode() == 0)
        return;
    lengthsMissing_ = true;
    if (pduOffered_) {
        if (!decoder_)
            decoder_ = std::make_unique<PDUDecoder>();
        LogEvent(4, QStringLiteral("The device shows no length for text-mode messages (%1); received messages are "
                                   "read in PDU mode, which gives each one's length")
                        .arg(cause));
    } else {
        LogEvent(4, QStringLiteral("The device shows no length for text-mode messages (%1) and offers no PDU mode; "
                                   "each message is read on its own and ended at the modem's final answer once it "
                                   "falls quiet")
                        .arg(cause));
    }
}

bool frmGSMComm::ReadsLocationByLocation() const
{
    return mySettings_->Mode() != 0 && lengthsMissing_ && !pduOffered_;
}

void frmGSMComm::CheckStorageRoom()
{
    storageRoomDue_ = false;
    const QString reply = SendATCommand(QStringLiteral("AT+CPMS?"), QString(), QString(), false);
    if (!IsOK(reply))
        return;
    qint16 start = 0;
    qint16 length = 0;
    const QStringList fields = GetATValue(reply, QStringLiteral("+CPMS"), start, length, 1, false).split(u',');
    // The receiving storage is the third one named; a modem may name only the first.
    const qsizetype first = fields.size() >= 9 ? 6 : 0;
    const std::optional<qint16> used = ToInt16(fields.value(first + 1));
    const std::optional<qint16> total = ToInt16(fields.value(first + 2));
    if (!used || !total || *total <= 0)
        return;
    const bool full = *used >= *total;
    if (full && !storageFullLogged_)
        LogEvent(2, QStringLiteral("The message storage %1 of the device is full (%2 of %3); no further message can "
                                   "be received until messages are removed from it")
                        .arg(StripQuotes(fields.value(first).trimmed()))
                        .arg(*used)
                        .arg(*total));
    storageFullLogged_ = full;
}

void frmGSMComm::NoteUncertainText(qint16 location)
{
    LogEvent(4, QStringLiteral("The text at memory location %1 was read without its length and may be cut short; "
                               "it is passed on as read and kept on the device")
                    .arg(location));
}

bool frmGSMComm::UseReadFormat()
{
    if (mySettings_->Mode() == 0 || !ReadsInPdu() || pduFormatNow_)
        return true;
    if (!IsOK(SendATCommand(QStringLiteral("AT+CMGF=0"), QString(), QString(), false))) {
        LogEvent(4, QStringLiteral("Cannot switch the device to PDU mode to read a message; it is read in text mode"));
        return false;
    }
    pduFormatNow_ = true;
    return true;
}

bool frmGSMComm::RestoreTextFormat()
{
    if (!pduFormatNow_)
        return true;
    if (IsOK(SendATCommand(QStringLiteral("AT+CMGF=1"), QString(), QString(), false))) {
        pduFormatNow_ = false;
        return true;
    }
    LogEvent(3, QStringLiteral("Cannot set the device back to text mode after a read in PDU mode; it is tried again "
                               "before the next send"));
    return false;
}

void frmGSMComm::DrainCutReply()
{
    // The rest of an answer that a line of a text ended early is let arrive
    // and set aside, unread: a line of a text may look like a notice or a
    // delivery, and a message it hides is found by a read of its own.
    StopBufferCheck();
    WaitSeconds(1, true);
    ReadPort();
    RxBuffer.clear();
    if (IsReady())
        StartBufferCheck();
}

void frmGSMComm::SetCharacterSet()
{
    // Texts go over the line as Windows-1252 bytes, which are 8859-1's for
    // every character 8859-1 has, every Latin letter of the GSM alphabet
    // among them; IRA (ASCII) still keeps "@", "$" and "_". A modem left in
    // its GSM set would take them for other characters.
    static const QStringList kSets{QStringLiteral("8859-1"), QStringLiteral("IRA")};
    ownCharacterSet_ = false;
    const QString offered = SendATCommand(QStringLiteral("AT+CSCS=?"), QString(), QString(), false);
    QStringList candidates = kSets;
    if (IsOK(offered)) {
        static const QRegularExpression kQuoted(QStringLiteral("\"([^\"]*)\""));
        QStringList names;
        for (const QRegularExpressionMatch& match : kQuoted.globalMatch(offered))
            names.append(match.captured(1).toUpper());
        candidates.removeIf([&](const QString& set) { return !names.contains(set); });
    }
    for (const QString& set : std::as_const(candidates)) {
        if (IsOK(SendATCommand(QStringLiteral("AT+CSCS=\"%1\"").arg(set), QString(), QString(), false)))
            return;
    }
    ownCharacterSet_ = true;
    LogEvent(4, QStringLiteral("The device takes neither the 8859-1 nor the IRA character set for text mode; it keeps "
                               "its own, and characters such as @, $ and _ may arrive changed"));
}

} // namespace tessel::modemix
