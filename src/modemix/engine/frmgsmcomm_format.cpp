// Text mode's format: the lengths of texts, and the character set.
//
// A modem that shows no length for its texts has each taken as the one line
// after its header, and a line of it that looks like a modem line ("OK",
// "+CMS ERROR: 500", a notice) would end it there. Its received messages are
// read in PDU mode, where each PDU line says its own length, whenever it
// offers PDU mode; the device goes back to text mode after each read, since
// it sends in text mode. A modem without PDU mode has each text passed on as
// read and kept on the device.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/atreply.h"
#include "modemix/codec/pdudecoder.h"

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
                                   "a received text may be cut short, so none is deleted from the device")
                        .arg(cause));
    }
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

void frmGSMComm::DrainCutReply(bool keepNotices)
{
    // The rest of an answer that a line of a text ended early is let arrive
    // and set aside, unread: a line of a text may look like a notice. Notices
    // are kept unless a full listing follows, which finds their messages.
    StopBufferCheck();
    WaitSeconds(1, true);
    ReadPort();
    if (keepNotices)
        ProcessBuffer(true, false);
    else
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
    LogEvent(4, QStringLiteral("The device takes neither the 8859-1 nor the IRA character set for text mode; it keeps "
                               "its own, and characters such as @, $ and _ may arrive changed"));
}

} // namespace tessel::modemix
