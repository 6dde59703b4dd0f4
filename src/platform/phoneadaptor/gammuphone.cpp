/*
 * Drives one phone through a libGammu state machine and turns its answers into the adaptors'
 * entries, state codes and slot numbers. A query first goes through ensureConnected, which opens
 * the link on demand; its result then passes through checked, which closes the link and frees the
 * lock file on a communications failure, so that the next query connects afresh. Inbox listings
 * hand out the slot numbers that later reads and deletes look up, so a slot is unknown until a
 * listing has seen its location. While sending, a library callback leaves the network's answer in
 * two members that send waits on. A timer, running while there are watchers, repeats the state
 * query and the listing and signals what is new.
 */
#include "platform/phoneadaptor/gammuphone.h"

#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/gammuvalues.h"
#include "platform/smscoding/datacoding.h"
#include "platform/smscoding/userdataheader.h"
#include "platform/text/windows1252.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <cstdlib>
#include <cstring>

namespace tessel::phoneadaptor::gammu {

namespace {

// Replies the library waits for when it connects.
constexpr int kConnectReplies = 3;
// A listing stops after this many answers whatever the phone says.
constexpr int kMaxListed = 5000;
// How long a sent part waits for the network's reference.
constexpr int kReferenceWaitMs = 30000;

// The field is a malloc-owned C string, so it is released with free and refilled with strdup. The
// copy is needed because the QByteArray from toLocal8Bit is gone at the end of the statement.
void setText(char*& field, const QString& value)
{
    std::free(field);
    field = strdup(value.toLocal8Bit().constData());
}

// The text and its coding's label, as the modems give them: 8-bit data is
// one Windows-1252 character an octet.
void readText(const GSM_SMSMessage& sms, SmsEntry& entry)
{
    switch (sms.Coding) {
    case SMS_Coding_8bit:
        // Length counts octets here, and the clamp keeps a negative or oversized value from
        // reading outside the Text array. The branch returns early because these octets are not
        // the two-byte text that the shared conversion at the end expects.
        for (int i = 0; i < qBound(0, sms.Length, int(sizeof sms.Text)); ++i)
            entry.Text.append(QChar(windows1252::toUnicode(sms.Text[i])));
        entry.DataCoding = modemix::kLabelData8;
        return;
    case SMS_Coding_Unicode_No_Compression:
        entry.DataCoding = modemix::kLabelUcs2;
        break;
    case SMS_Coding_Default_No_Compression:
        entry.DataCoding = modemix::kLabelGsm7;
        break;
    // Another coding, such as a compressed one, still has its text converted below; the label
    // alone shows that the coding is not known.
    default:
        entry.DataCoding = modemix::kLabelUnknown;
        break;
    }
    entry.Text = fromLibraryText(sms.Text);
}

// The concatenation element of the header, as the modems give it.
void readSegment(const GSM_SMSMessage& sms, SmsEntry& entry)
{
    if (sms.UDH.Type == UDH_NoUDH || sms.UDH.Length <= 0)
        return;
    // The view copies nothing, so it is capped at the array's size and is good for as long as sms
    // lives.
    const auto header = modemix::ReadUserDataHeader(
        QByteArrayView(reinterpret_cast<const char*>(sms.UDH.Text), qMin(sms.UDH.Length, int(sizeof sms.UDH.Text))));
    if (!header || !header->concatenation)
        return;
    const modemix::Concatenation& part = *header->concatenation;
    // Going through quint16 keeps the bit pattern of a 16-bit reference in the signed field: 40000
    // is stored as -25536.
    entry.SegmentRef = qint16(quint16(part.reference));
    entry.SegmentCount = qint16(part.count);
    entry.SegmentNum = qint16(part.number);
}

// A received message as the adaptors hand it on.
SmsEntry entryOf(const GSM_SMSMessage& sms)
{
    SmsEntry entry;
    entry.Address = fromLibraryText(sms.Number);
    entry.SCAddress = fromLibraryText(sms.SMSC.Number);
    entry.SCTimeStamp = timeStampText(sms.DateTime);
    readText(sms, entry);
    // Parts of a long message are not joined here. Each becomes an entry of its own, and the
    // segment fields let a reader put them together.
    readSegment(sms, entry);
    return entry;
}

} // namespace

// Prepares the state machine without opening the device; the first call that needs the phone does
// that. The timer is made a child of this object so that moveToThread takes it along.
GammuPhone::GammuPhone(PhoneLibrarySettings settings) : settings_(std::move(settings)), pollTimer_(this)
{
    machine_ = GSM_AllocStateMachine();
    GSM_Config* config = GSM_GetConfig(machine_, 0);
    setText(config->Device, settings_.device);
    setText(config->Connection, settings_.connection.isEmpty() ? QStringLiteral("at") : settings_.connection);
    // Model is a fixed array, unlike the two pointers above; qstrncpy cuts a longer name and still
    // ends it with a zero.
    qstrncpy(config->Model, settings_.model.toLatin1().constData(), sizeof config->Model);
    config->DebugFile = nullptr;
    config->DebugLevel[0] = '\0';
    config->UseGlobalDebugFile = FALSE;
    // The library's own device lock stays off; programs are kept apart by the QLockFile in
    // connectPhone, when the settings name one.
    config->LockDevice = FALSE;
    config->StartInfo = FALSE;
    config->SyncTime = FALSE;
    // Tells the library that one configuration section, number 0 filled in above, is in use.
    GSM_SetConfigNum(machine_, 1);
    connect(&pollTimer_, &QTimer::timeout, this, &GammuPhone::poll);
}

GammuPhone::~GammuPhone()
{
    // The connection has to end first, since closing it works on the state machine that is freed
    // next.
    disconnectPhone();
    GSM_FreeStateMachine(machine_);
}

bool GammuPhone::devicePresent() const
{
    // A device named by its path (a serial port, the emulated phone's
    // folder) is gone when its path is: a USB cable pulled out.
    return !settings_.device.startsWith(QLatin1Char('/')) || QFileInfo::exists(settings_.device);
}

// Takes the lock file before it opens the device and gives it back when the opening fails, so a
// failed try does not keep other programs out. ensureConnected calls it while connected_ is false.
GSM_Error GammuPhone::connectPhone()
{
    if (!settings_.lockFile.isEmpty()) {
        if (!lock_) {
            QDir().mkpath(QFileInfo(settings_.lockFile).absolutePath());
            lock_ = std::make_unique<QLockFile>(settings_.lockFile);
        }
        if (!lock_->tryLock(0)) {
            if (lock_->error() != QLockFile::LockFailedError)
                return ERR_DEVICENOPERMISSION;
            // Held by this process: an earlier call that its caller gave up
            // on is still inside the library, so the phone did not answer.
            // Held by another: another program of the installation talks to it.
            qint64 holder = 0;
            QString host;
            QString program;
            // A process id means something on its own machine alone, so the host name must match
            // too. If the lock's details cannot be read, the holder counts as another program.
            const bool ours = lock_->getLockInfo(&holder, &host, &program) &&
                              holder == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName();
            return ours ? ERR_TIMEOUT : ERR_DEVICELOCKED;
        }
    }
    const GSM_Error error = GSM_InitConnection(machine_, kConnectReplies);
    // Stored on success as well, which clears a refusal left by an earlier try.
    refused_ = gammu::refusedSetting(error);
    connected_ = error == ERR_NONE;
    if (!connected_ && lock_)
        lock_->unlock();
    if (connected_) {
        // A connection starts without callbacks; a send calls this one.
        GSM_SetSendSMSStatusCallback(machine_, &GammuPhone::sendStatus, this);
        // Nothing tells whether the phone was away: the first poll of a
        // connection announces all it holds, what came meanwhile included.
        announced_.clear();
    }
    return error;
}

// May be called with nothing connected: the library call is skipped then. The slot tables are
// kept, so slot numbers mean the same after a reconnect.
void GammuPhone::disconnectPhone()
{
    if (connected_)
        GSM_TerminateConnection(machine_);
    connected_ = false;
    if (lock_)
        lock_->unlock();
}

GSM_Error GammuPhone::ensureConnected()
{
    // The path is looked at even while connected_ is true, so that a pulled cable ends the stale
    // connection here and not by a failure in the next library call.
    if (!devicePresent()) {
        disconnectPhone();
        refused_ = RefusedSetting::Device;
        return ERR_DEVICENOTEXIST;
    }
    return connected_ ? ERR_NONE : connectPhone();
}

GSM_Error GammuPhone::checked(GSM_Error error)
{
    // Other errors, such as an empty location or an unsupported request, are answers from a phone
    // within reach and leave the connection up.
    if (isCommsFailure(error))
        disconnectPhone();
    return error;
}

qint32 GammuPhone::connectionState()
{
    const GSM_Error error = ensureConnected();
    if (error == ERR_DEVICENOTEXIST) {
        lastState_ = state::Removed;
    } else if (error != ERR_NONE) {
        lastState_ = state::Disconnected;
    } else {
        // A real question to the phone: a cable that still sits in its port
        // may lead nowhere.
        GSM_NetworkInfo network{};
        const GSM_Error asked = checked(GSM_GetNetworkInfo(machine_, &network));
        // An error that is no communications failure still shows that the phone answered, so a
        // phone that does not support this query counts as attached.
        lastState_ = isCommsFailure(asked) ? state::Disconnected : state::Attached;
    }
    return lastState_;
}

// The output is written on success alone; a failed call leaves the caller's value as it was.
GSM_Error GammuPhone::deviceId(QString& id)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    char imei[GSM_MAX_IMEI_LENGTH + 1] = {};
    error = checked(GSM_GetIMEI(machine_, imei));
    if (error == ERR_NONE)
        id = QString::fromLatin1(imei);
    return error;
}

GSM_Error GammuPhone::networkService(bool& available)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_NetworkInfo network{};
    error = checked(GSM_GetNetworkInfo(machine_, &network));
    if (error == ERR_NONE)
        available = serviceAvailable(network.State);
    return error;
}

GSM_Error GammuPhone::battery(qint32& batteryLevel, bool& powered)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_BatteryCharge charge{};
    // Stays at -1 if the library succeeds without filling in a percentage; batteryState then does
    // not report the battery as low.
    charge.BatteryPercent = -1;
    error = checked(GSM_GetBatteryCharge(machine_, &charge));
    // A phone that cannot tell its charge is reported as not low and powered, as a success, so
    // callers need no special case for it.
    if (isUnsupported(error)) {
        batteryLevel = 0;
        powered = true;
        return ERR_NONE;
    }
    if (error == ERR_NONE) {
        batteryLevel = batteryState(charge);
        powered = powerConnected(charge.ChargeState);
    }
    return error;
}

GSM_Error GammuPhone::signal(qint32& level)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_SignalQuality quality{};
    error = checked(GSM_GetSignalQuality(machine_, &quality));
    if (isUnsupported(error)) {
        // -1 stands for an unknown strength, which signalLevel maps to the middle level, 2.
        level = signalLevel(-1);
        return ERR_NONE;
    }
    if (error == ERR_NONE)
        level = signalLevel(quality.SignalPercent);
    return error;
}

GSM_Error GammuPhone::describe(QString& maker, QString& model, QString& imei)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    char text[GSM_MAX_INFO_LENGTH + 1] = {};
    error = checked(GSM_GetManufacturer(machine_, text));
    // An unsupported question leaves its text empty and the description goes on; another failure
    // ends it.
    if (error != ERR_NONE && !isUnsupported(error))
        return error;
    maker = QString::fromLatin1(text).trimmed();
    // Cleared so that an unsupported model query gives an empty model and not the maker's name
    // again.
    std::memset(text, 0, sizeof text);
    error = checked(GSM_GetModel(machine_, text));
    if (error != ERR_NONE && !isUnsupported(error))
        return error;
    model = QString::fromLatin1(text).trimmed();
    const GSM_Error idError = deviceId(imei);
    return isUnsupported(idError) ? ERR_NONE : idError;
}

// A slot is the location's index in locationOfSlot_ plus one, and the hash gives the way back. If
// the first listing meets locations 7 and 3, they become slots 1 and 2, and a later message at 7
// is in slot 1 again. Removing an entry from the list would renumber the slots after it.
qint32 GammuPhone::slotFor(int location)
{
    const auto it = slotOfLocation_.constFind(location);
    if (it != slotOfLocation_.constEnd())
        return it.value();
    locationOfSlot_.append(location);
    const qint32 slot = qint32(locationOfSlot_.size());
    slotOfLocation_.insert(location, slot);
    return slot;
}

GSM_Error GammuPhone::listInbox(QVector<Listed>& listed)
{
    listed.clear();
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_MultiSMSMessage messages{};
    bool start = true;
    // The bound counts answers, not messages. Reaching it returns what was gathered so far as a
    // success.
    for (int round = 0; round < kMaxListed; ++round) {
        error = checked(GSM_GetNextSMS(machine_, &messages, start ? TRUE : FALSE));
        start = false;
        // Running out of messages is the normal end of a listing, also for an empty inbox.
        if (error == ERR_EMPTY)
            return ERR_NONE;
        if (error != ERR_NONE)
            return error;
        for (int i = 0; i < messages.Number; ++i) {
            const GSM_SMSMessage& sms = messages.SMS[i];
            // Messages of other kinds are skipped before slotFor sees them, so their locations
            // take up no slot.
            if (sms.PDU != SMS_Deliver)
                continue;
            listed.append({slotFor(sms.Location), entryOf(sms)});
        }
    }
    return ERR_NONE;
}

GSM_Error GammuPhone::messageCount(qint32& count)
{
    QVector<Listed> listed;
    const GSM_Error error = listInbox(listed);
    if (error == ERR_NONE)
        count = qint32(listed.size());
    return error;
}

// Counts the locations seen during this object's life, not those occupied now; the listing is run
// to add new ones. After three messages were listed and one was deleted, the answer is still 3.
GSM_Error GammuPhone::slotCount(qint32& count)
{
    QVector<Listed> listed;
    const GSM_Error error = listInbox(listed);
    if (error == ERR_NONE)
        count = qint32(locationOfSlot_.size());
    return error;
}

GSM_Error GammuPhone::readSlot(qint32 slot, SmsEntry& entry)
{
    // A number that no listing has handed out is answered as an empty slot, without asking the
    // phone.
    if (slot < 1 || slot > locationOfSlot_.size())
        return ERR_EMPTY;
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_MultiSMSMessage messages{};
    messages.Number = 1;
    messages.SMS[0].Folder = 0;
    messages.SMS[0].Location = locationOfSlot_.at(slot - 1);
    error = checked(GSM_GetSMS(machine_, &messages));
    if (error != ERR_NONE)
        return error;
    const GSM_SMSMessage& sms = messages.SMS[0];
    // The location may have been taken since the listing by a message of another kind; the slot
    // then counts as empty.
    if (messages.Number < 1 || sms.PDU != SMS_Deliver)
        return ERR_EMPTY;
    entry = entryOf(sms);
    return ERR_NONE;
}

GSM_Error GammuPhone::deleteSlot(qint32 slot)
{
    if (slot < 1 || slot > locationOfSlot_.size())
        return ERR_EMPTY;
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    GSM_SMSMessage sms{};
    sms.Folder = 0;
    sms.Location = locationOfSlot_.at(slot - 1);
    return checked(GSM_DeleteSMS(machine_, &sms));
}

// Static, because the library takes a plain function pointer; self is the object that connectPhone
// registered. It runs inside library calls made on the phone's thread, so the two members need no
// lock.
void GammuPhone::sendStatus(GSM_StateMachine*, int status, int reference, void* self)
{
    auto* phone = static_cast<GammuPhone*>(self);
    phone->sendState_ = status;
    phone->sendReference_ = reference;
}

GSM_Error GammuPhone::send(const QString& address, const QString& text, quint8& reference)
{
    GSM_Error error = ensureConnected();
    if (error != ERR_NONE)
        return error;
    // Has to outlive the encoding below, since the entry holds a raw pointer into this buffer.
    QByteArray body = toLibraryText(text);
    GSM_MultiPartSMSInfo info;
    GSM_ClearMultiPartSMSInfo(&info);
    info.Class = -1;
    info.EntriesNum = 1;
    // This kind makes the encoder choose the alphabet and split a long text into linked parts.
    info.Entries[0].ID = SMS_ConcatenatedAutoTextLong;
    info.Entries[0].Buffer = reinterpret_cast<unsigned char*>(body.data());
    GSM_MultiSMSMessage parts{};
    error = GSM_EncodeMultiPartSMS(GSM_GetDebug(machine_), &info, &parts);
    if (error != ERR_NONE)
        return error;
    const QByteArray number = toLibraryText(address);
    // The size includes the two terminating zero octets: 12 characters take 26 bytes. The copy
    // into each part below relies on this check.
    if (size_t(number.size()) > sizeof parts.SMS[0].Number)
        return ERR_MOREMEMORY;
    // The phone's own service centre; a phone that names none leaves the
    // choice to the network's default.
    GSM_SMSC centre{};
    centre.Location = 1;
    if (checked(GSM_GetSMSC(machine_, &centre)) != ERR_NONE)
        std::memset(centre.Number, 0, sizeof centre.Number);
    // Asking for the centre may have shown the phone out of reach, and checked has then dropped
    // the connection. Other failures merely leave the number blank.
    if (!connected_)
        return ERR_NOTCONNECTED;
    for (int i = 0; i < parts.Number; ++i) {
        GSM_SMSMessage& part = parts.SMS[i];
        std::memcpy(part.Number, number.constData(), size_t(number.size()));
        part.PDU = SMS_Submit;
        part.SMSC.Location = 0;
        std::memcpy(part.SMSC.Number, centre.Number, sizeof part.SMSC.Number);
        // Reset before the send, since the callback may come while GSM_SendSMS still runs; a later
        // reset would wipe out its answer.
        sendState_ = -1;
        error = checked(GSM_SendSMS(machine_, &part));
        if (error != ERR_NONE)
            return error;
        // The reference comes with the network's answer.
        const QDeadlineTimer deadline(kReferenceWaitMs);
        // Reading the device is what lets the library process the network's answer and call
        // sendStatus.
        while (sendState_ == -1 && connected_ && !deadline.hasExpired())
            GSM_ReadDevice(machine_, TRUE);
        // A time-out counts as a communications failure, so the connection is dropped too. Parts
        // sent earlier are not called back: when the third fails, two have already gone out.
        if (sendState_ == -1)
            return checked(ERR_TIMEOUT);
        if (sendState_ != 0)
            return ERR_NETWORK_ERROR;
        // Overwritten for each part, so the last one's remains. The cast keeps the low eight bits:
        // 300 would become 44.
        reference = quint8(sendReference_);
        if (settings_.sentFolder > 0)
            saveSentCopy(part);
    }
    return ERR_NONE;
}

GSM_Error GammuPhone::saveSentCopy(const GSM_SMSMessage& part)
{
    // Sent already: a copy that cannot be kept costs nothing but the copy.
    GSM_SMSMessage copy = part;
    copy.Folder = settings_.sentFolder;
    copy.Location = 0;
    copy.State = SMS_Sent;
    copy.MessageReference = quint8(sendReference_);
    return checked(GSM_AddSMS(machine_, &copy));
}

// Slot, sender, time and text together tell a new message from an older one in the same slot. The
// separator keeps fields from running together: slot 1 with address 23 and slot 12 with address 3
// would otherwise both begin with 123.
QString GammuPhone::messageKey(const Listed& listed)
{
    const QChar end(0x1F);
    return QString::number(listed.slot) + end + listed.entry.Address + end + listed.entry.SCTimeStamp + end +
           listed.entry.Text;
}

void GammuPhone::watchState(bool on)
{
    // The count stops at zero, so a surplus switch-off does not cancel out a later watcher.
    stateWatchers_ = qMax(0, stateWatchers_ + (on ? 1 : -1));
    updateWatching();
}

void GammuPhone::watchMessages(bool on)
{
    messageWatchers_ = qMax(0, messageWatchers_ + (on ? 1 : -1));
    if (messageWatchers_ == 0)
        announced_.clear(); // a listener that comes later hears of all
    updateWatching();
}

void GammuPhone::updateWatching()
{
    if (stateWatchers_ + messageWatchers_ == 0) {
        pollTimer_.stop();
        return;
    }
    // A running timer is left alone, since starting it again would put off the next poll whenever
    // a watcher joins.
    if (!pollTimer_.isActive())
        pollTimer_.start(settings_.pollMs);
}

void GammuPhone::poll()
{
    if (stateWatchers_ > 0) {
        // A change that a caller has seen already is not told again.
        const qint32 before = lastState_;
        // This call overwrites lastState_, so the old value has to be taken before it.
        const qint32 now = connectionState();
        if (now != before)
            emit connectionStateChanged(now);
    }
    if (messageWatchers_ > 0 && ensureConnected() == ERR_NONE)
        pollMessages();
}

void GammuPhone::pollMessages()
{
    QVector<Listed> listed;
    // A failed listing may be partial. Keeping it as the announced set would lose keys and
    // announce their messages again at the next poll.
    if (listInbox(listed) != ERR_NONE)
        return;
    QSet<QString> present;
    for (const Listed& one : listed) {
        const QString key = messageKey(one);
        present.insert(key);
        if (!announced_.contains(key))
            emit messageArrived(one.entry, one.slot);
    }
    // A message gone from its slot may come back there and is new then.
    announced_ = present;
}

} // namespace tessel::phoneadaptor::gammu
