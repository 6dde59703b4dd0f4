// The SMS commands of the simulated modem (3GPP TS 27.005).
#include "modemix/codec/gsmalphabet.h"
#include "modemsim/atreply.h"
#include "modemsim/modemcore.h"

#include <utility>

namespace tessel::modemsim {

namespace {

// The +CMS ERROR numbers of TS 27.005 that cms() turns into a final result. Refusals that carry no
// number go through error() instead, so each handler's choice between the two decides what a
// client sees.
constexpr int SimPinRequired = 311;
constexpr int InvalidPduParameter = 304;
constexpr int OperationNotAllowed = 302;
constexpr int OperationNotSupported = 303;
constexpr int InvalidIndex = 321;
constexpr int UnknownError = 500;
constexpr int NoAckExpected = 340;
// the longest TPDU a modem takes
constexpr int MaxTpduLength = 176;

QByteArray error()
{
    return resultReply("ERROR");
}

QByteArray cms(int code)
{
    return resultReply(cmsError(code));
}

QByteArray quoted(const QByteArray& text)
{
    return '"' + text + '"';
}

// Takes an optional leading '+' and then 1 to 20 decimal digits. The '+' is cut off before the
// count, so "+" alone fails and 20 digits pass with or without it.
bool isPhoneNumber(const QByteArray& number)
{
    const QByteArray digits = number.startsWith('+') ? number.mid(1) : number;
    if (digits.isEmpty() || digits.size() > 20)
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// Picks the handler by exact command name. `handled` is what tells the caller that a name is
// unknown: an empty return value alone does not, because sendCommand() also returns empty when a
// scripted failure is to stay silent.
QByteArray ModemCore::smsCommand(const AtCommand& command, const QByteArray& line, bool* handled)
{
    *handled = true;
    const QByteArray& name = command.name;
    if (name == "+CMGF")
        return formatCommand(command);
    if (name == "+CSMS")
        return serviceCommand(command);
    if (name == "+CPMS")
        return storageCommand(command);
    if (name == "+CNMI")
        return indicationCommand(command);
    if (name == "+CSCA")
        return centreCommand(command);
    if (name == "+CMGS")
        return sendCommand(command, line);
    if (name == "+CMGL")
        return listCommand(command);
    if (name == "+CMGR")
        return readCommand(command);
    if (name == "+CMGD")
        return deleteCommand(command);
    if (name == "+CNMA")
        return ackCommand(command);
    if (name == "+CSCS")
        return characterSetCommand(command);
    if (name == "+CSDH") {
        // This setting refuses every form of +CSDH, the test form included, so it has to be looked
        // at before the kind of the command.
        if (textLengths_ == TextLengths::CommandRefused)
            return error();
        if (command.kind == AtKind::Test)
            return infoReply({"+CSDH: (0,1)"});
        if (command.kind == AtKind::Query)
            return infoReply({"+CSDH: " + QByteArray(headerDetails_ ? "1" : "0")});
        if (command.kind == AtKind::Set && (command.value == "0" || command.value == "1")) {
            headerDetails_ = command.value == "1";
            return okReply();
        }
        return error();
    }
    *handled = false;
    return {};
}

// Sets textMode_, which sendCommand(), listCommand() and readCommand() consult for how to parse
// their parameters and shape their answers. A mode that is not supported is missing from the test
// answer and refused when set, so the two stay in step.
QByteArray ModemCore::formatCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Test: {
        QList<QByteArray> modes;
        if (pduSupported_)
            modes.append("0");
        if (textSupported_)
            modes.append("1");
        return infoReply({"+CMGF: (" + modes.join(',') + ")"});
    }
    case AtKind::Query:
        return infoReply({"+CMGF: " + QByteArray(textMode_ ? "1" : "0")});
    case AtKind::Set:
        if (command.value == "0" && pduSupported_) {
            textMode_ = false;
            return okReply();
        }
        if (command.value == "1" && textSupported_) {
            textMode_ = true;
            return okReply();
        }
        return error();
    default:
        return error();
    }
}

QByteArray ModemCore::serviceCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Test:
        return infoReply({"+CSMS: (0,1)"});
    case AtKind::Query:
        return infoReply({"+CSMS: " + QByteArray::number(service_) + ",1,1,1"});
    case AtKind::Set:
        if (command.value == "0" || command.value == "1") {
            service_ = command.value.toInt();
            // Going back to service 0 drops an acknowledgement still being waited for; a +CNMA
            // sent after that is answered with 340.
            if (service_ == 0)
                awaitingAck_ = false;
            // The set answer holds only the three capability flags. The query answer puts the
            // chosen service in front of them, as in "+CSMS: 1,1,1,1".
            return infoReply({"+CSMS: 1,1,1"});
        }
        return error();
    default:
        return error();
    }
}

// Gives a used,capacity pair for each of memories_ in order, without names, as the set answer of
// +CPMS needs it: "3,20,3,20,3,20" for three times a storage of 20 with 3 messages. The scripted
// distortions of the query answer are not applied here.
QByteArray ModemCore::storageUsage() const
{
    QList<QByteArray> fields;
    for (const QByteArray& memory : memories_) {
        fields.append(QByteArray::number(store_.used(memory)));
        fields.append(QByteArray::number(store_.capacity(memory)));
    }
    return fields.join(',');
}

QByteArray ModemCore::storageCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Test: {
        QList<QByteArray> names;
        for (const QByteArray& name : store_.storageNames())
            names.append(quoted(name));
        // The same list is offered for each of the three memories, so every storage can be chosen
        // for any role.
        const QByteArray list = "(" + names.join(',') + ")";
        return infoReply({"+CPMS: " + list + "," + list + "," + list});
    }
    case AtKind::Query: {
        if (simLocked())
            return cms(SimPinRequired);
        // Two scripted countdowns, and each query uses up one of both. With usedZeroQueries_ at 2,
        // two queries report 0 used beside the real capacity and the third reports the real count.
        // A query under loadingAnswers_ reports 0 for the capacity as well.
        const bool zero = usedZeroQueries_ > 0;
        usedZeroQueries_ = qMax(0, usedZeroQueries_ - 1);
        const bool loading = std::exchange(loadingAnswers_, qMax(0, loadingAnswers_ - 1)) > 0;
        QList<QByteArray> fields;
        for (const QByteArray& memory : memories_) {
            // usedShortBy_ makes the count too low without letting it go negative: 3 messages
            // short by 1 show as 2, and short by 5 as 0.
            const int used = zero || loading ? 0 : qMax(0, store_.used(memory) - usedShortBy_);
            fields.append(quoted(memory) + "," + QByteArray::number(used) + ","
                          + QByteArray::number(loading ? 0 : store_.capacity(memory)));
        }
        return infoReply({"+CPMS: " + fields.join(',')});
    }
    case AtKind::Set: {
        if (simLocked())
            return cms(SimPinRequired);
        QList<QByteArray> names;
        for (const QByteArray& param : command.params())
            names.append(unquote(param));
        // One to three names may be given; what happens to the memories not named is left to
        // setMemories().
        if (names.isEmpty() || names.size() > 3)
            return error();
        if (!setMemories(names))
            return cms(OperationNotAllowed);
        // The memories have been changed by now, so a loading answer hides only the numbers. It
        // draws on the same countdown as the query: a set followed by a query uses up two.
        if (std::exchange(loadingAnswers_, qMax(0, loadingAnswers_ - 1)) > 0)
            return infoReply({"+CPMS: 0,0,0,0,0,0"});
        return infoReply({"+CPMS: " + storageUsage()});
    }
    default:
        return error();
    }
}

QByteArray ModemCore::indicationCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Test:
        return infoReply({"+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)"});
    case AtKind::Query: {
        QList<QByteArray> values;
        for (int value : cnmi_)
            values.append(QByteArray::number(value));
        return infoReply({"+CNMI: " + values.join(',')});
    }
    case AtKind::Set: {
        // The upper bounds of the five values, matching the ranges in the test answer. The third
        // allows 0 and 2 but not 1, which a bound cannot express, so the loop tests for that
        // separately. The limit of five parameters keeps the index inside both arrays.
        static constexpr std::array<int, 5> highest{2, 3, 2, 2, 1};
        const QList<QByteArray> params = command.params();
        if (params.isEmpty() || params.size() > 5)
            return error();
        // The values are gathered in a copy and stored only once all have passed, so a refused
        // command changes nothing. Starting from cnmi_ also keeps what is not given: "+CNMI=2,1"
        // sets the first two and leaves the other three.
        std::array<int, 5> values = cnmi_;
        for (qsizetype i = 0; i < params.size(); ++i) {
            if (params.at(i).isEmpty())
                continue; // an omitted value keeps its setting
            const std::optional<int> value = toNumber(params.at(i));
            if (!value)
                return error();
            if (*value > highest[i] || (i == 2 && *value == 1))
                return cms(OperationNotSupported);
            values[i] = *value;
        }
        cnmi_ = values;
        return okReply();
    }
    default:
        return error();
    }
}

QByteArray ModemCore::centreCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Test:
        return okReply();
    case AtKind::Query: {
        if (simLocked())
            return cms(SimPinRequired);
        // The type of address is worked out from the number on each query: 145 for an
        // international number with '+', otherwise 129. A type given with the set form must be a
        // number but is not stored.
        const QByteArray type = serviceCentre_.startsWith('+') ? "145" : "129";
        return infoReply({"+CSCA: " + quoted(serviceCentre_) + "," + type});
    }
    case AtKind::Set: {
        if (simLocked())
            return cms(SimPinRequired);
        const QList<QByteArray> params = command.params();
        if (params.isEmpty() || params.size() > 2)
            return error();
        const QByteArray number = unquote(params.at(0));
        if (!isPhoneNumber(number) || (params.size() == 2 && !toNumber(params.at(1))))
            return error();
        serviceCentre_ = number;
        return okReply();
    }
    default:
        return error();
    }
}

// Handles the first half of sending: it checks the command, notes it in pendingSend_ and answers
// with the prompt. The message body comes afterwards and is judged by acceptBody().
QByteArray ModemCore::sendCommand(const AtCommand& command, const QByteArray& line)
{
    if (command.kind == AtKind::Test)
        return okReply();
    if (command.kind != AtKind::Set)
        return error();
    if (simLocked())
        return cms(SimPinRequired);

    SentMessage message;
    message.textMode = textMode_;
    // The whole command line is kept with the message, so that a test can see exactly what was
    // sent.
    message.command = line;
    if (textMode_) {
        const QList<QByteArray> params = command.params();
        if (params.isEmpty() || params.size() > 2 || unquote(params.at(0)).isEmpty())
            return error();
        // The destination only has to be non-empty; unlike the service centre it is not checked
        // for digits. Without a second parameter typeOfAddress keeps its default.
        message.destination = unquote(params.at(0));
        if (params.size() == 2) {
            const std::optional<int> type = toNumber(params.at(1));
            if (!type)
                return error();
            message.typeOfAddress = *type;
        }
    } else {
        // In PDU mode the parameter is the length of the TPDU in octets, which leaves out the
        // service-centre part. It is kept so that acceptBody() can compare it with the PDU that
        // follows.
        const std::optional<int> length = toNumber(command.value);
        if (!length || *length < 1 || *length > MaxTpduLength)
            return error();
        message.declaredLength = *length;
    }

    // A scripted failure is used up only here, after the parameters and the PIN have passed, so a
    // malformed command does not spend one.
    if (sendFailure_.count > 0) {
        --sendFailure_.count;
        // A failure at the command stage gives no prompt and leaves state_ alone, yet the attempt
        // is recorded in sent_. An empty result means that the modem does not answer at all.
        if (sendFailure_.stage == SendFailStage::Command) {
            message.outcome = SentMessage::Outcome::Refused;
            sent_.append(message);
            return sendFailure_.result.isEmpty() ? QByteArray() : resultReply(sendFailure_.result);
        }
        // At a later stage the prompt still goes out as usual, and the result is put aside for
        // when the body has come.
        failBody_ = true;
        failBodyResult_ = sendFailure_.result;
    }
    pendingSend_ = message;
    // Bytes left from an earlier body would otherwise become the start of this one.
    body_.clear();
    state_ = State::Prompt;
    return prompt_;
}

QByteArray ModemCore::characterSetCommand(const AtCommand& command)
{
    // No character sets means that the modem does not know the command, so the test form fails
    // too.
    if (characterSets_.isEmpty())
        return error();
    switch (command.kind) {
    case AtKind::Test: {
        QList<QByteArray> names;
        for (const QByteArray& name : characterSets_)
            names.append(quoted(name));
        return infoReply({"+CSCS: (" + names.join(',') + ")"});
    }
    case AtKind::Query:
        return infoReply({"+CSCS: " + quoted(characterSet_)});
    case AtKind::Set: {
        // The name is matched in upper case, so "gsm" selects GSM, and names in characterSets_
        // must be upper case to be selectable. A name without quotes is refused.
        const QByteArray name = unquote(command.value).toUpper();
        if (!isQuoted(command.value) || !characterSets_.contains(name))
            return error();
        characterSet_ = name;
        return okReply();
    }
    default:
        return error();
    }
}

// Takes Latin-1 text to the bytes of the chosen set. Under IRA each byte above 0x7F becomes '?',
// so 0xE9 is lost, while under a set other than GSM and IRA the bytes pass unchanged.
QByteArray ModemCore::toCharacterSet(const QByteArray& text) const
{
    if (characterSet_ == "GSM")
        return modemix::TextToSeptets(QString::fromLatin1(text));
    if (characterSet_ != "IRA")
        return text;
    QByteArray ascii = text;
    for (char& c : ascii) {
        if (static_cast<unsigned char>(c) > 0x7F)
            c = '?';
    }
    return ascii;
}

QByteArray ModemCore::fromCharacterSet(const QByteArray& bytes) const
{
    // The result is Latin-1 again, so characters of the GSM alphabet outside it, such as the Greek
    // capitals, do not survive.
    if (characterSet_ == "GSM")
        return modemix::SeptetsToText(bytes).toLatin1();
    return toCharacterSet(bytes);
}

// Decides on a body received after the prompt, fills in the message's outcome and returns the
// final answer. Text is converted and accepted as it is; only a PDU can be refused here.
QByteArray ModemCore::acceptBody(SentMessage& message)
{
    if (message.textMode)
        message.text = fromCharacterSet(message.body);
    if (!message.textMode) {
        // the modem checks the PDU against the length it was announced with
        const std::optional<int> length = tpduLength(message.body);
        const std::optional<int> firstOctet = tpduFirstOctet(message.body);
        // The low two bits of the first octet give the message type, and 01 is SMS-SUBMIT, the one
        // a client sends: 0x11 & 0x03 is 1 and passes, 0x04 & 0x03 is 0 and is refused. A PDU
        // whose length or first octet cannot be read is refused as well.
        if (!length || *length != message.declaredLength || !firstOctet || (*firstOctet & 0x03) != 0x01) {
            message.outcome = SentMessage::Outcome::Refused;
            return cms(InvalidPduParameter);
        }
    }
    message.outcome = SentMessage::Outcome::Accepted;
    message.reference = nextReference_;
    // The reference is one octet, so 255 is followed by 0. A refused message has returned earlier
    // and uses up no number.
    nextReference_ = (nextReference_ + 1) % 256;
    return cmgsReply(message.reference, sendAnswerExtra_);
}

QByteArray ModemCore::ackCommand(const AtCommand& command)
{
    if (command.kind == AtKind::Test)
        return infoReply({"+CNMA: (0-2)"});
    if (command.kind != AtKind::Exec && command.kind != AtKind::Set)
        return error();
    expireAck();
    if (!awaitingAck_)
        return cms(NoAckExpected);
    // One acknowledgement settles the wait, so a second +CNMA straight after it gets 340. The
    // parameter of the set form is not looked at.
    awaitingAck_ = false;
    ++acknowledged_;
    return okReply();
}

// Lists the messages of the first memory, the one readCommand() and deleteCommand() also work on.
// Listing has a side effect: unread messages that are shown become read, so the same unread
// listing sent twice does not show them again.
QByteArray ModemCore::listCommand(const AtCommand& command)
{
    if (command.kind == AtKind::Test) {
        if (textMode_)
            return infoReply({R"(+CMGL: ("REC UNREAD","REC READ","STO UNSENT","STO SENT","ALL"))"});
        return infoReply({"+CMGL: (0-4)"});
    }
    if (command.kind != AtKind::Set && command.kind != AtKind::Exec)
        return error();
    if (simLocked())
        return cms(SimPinRequired);

    // without a status the listing holds the unread messages
    bool everyStatus = false;
    MessageStatus wanted = MessageStatus::RecUnread;
    if (!command.value.isEmpty()) {
        if (textMode_) {
            if (!isQuoted(command.value))
                return error();
            const QByteArray status = unquote(command.value);
            // "ALL" is not a status of its own, so it is tested before the result of the lookup is
            // used.
            const std::optional<MessageStatus> named = statusFromText(status);
            if (status == "ALL")
                everyStatus = true;
            else if (named)
                wanted = *named;
            else
                return error();
        } else {
            const std::optional<int> status = toNumber(command.value);
            if (!status || *status > 4)
                return error();
            // In PDU mode 4 stands for all messages. The numbers 0 to 3 are cast directly, which
            // relies on MessageStatus keeping the numbering of the standard.
            everyStatus = *status == 4;
            if (!everyStatus)
                wanted = static_cast<MessageStatus>(*status);
        }
    }

    const QByteArray& memory = memories_[0];
    QList<QByteArray> lines;
    for (int index : store_.indexes(memory)) {
        StoredMessage* message = store_.find(memory, index);
        if (!everyStatus && message->status != wanted)
            continue;
        const QList<QByteArray> entry = cmglEntry(index, shownText(*message), textMode_, showsDetails());
        if (entry.isEmpty())
            continue; // kept in the other mode's form only
        lines += entry;
        // The blanks must be added before the empty line below; after it they would land on that
        // line instead of the entry's last one.
        if (listingTrailingBlanks_ && !textMode_)
            lines.last() += "  ";
        if (listingBlankLines_)
            lines.append(QByteArray());
        // Changed only after the entry has been built, so this listing still shows the message as
        // unread. A message skipped for lack of a form in this mode keeps its status.
        if (message->status == MessageStatus::RecUnread)
            message->status = MessageStatus::RecRead;
    }
    return infoReply(lines);
}

QByteArray ModemCore::readCommand(const AtCommand& command)
{
    if (command.kind == AtKind::Test)
        return okReply();
    if (command.kind != AtKind::Set)
        return error();
    if (simLocked())
        return cms(SimPinRequired);
    const std::optional<int> index = toNumber(command.value);
    if (!index)
        return error();
    const QByteArray& memory = memories_[0];
    StoredMessage* message = store_.find(memory, *index);
    // An index without a message is answered with 321, whether the slot is empty or does not
    // exist.
    if (!message)
        return cms(InvalidIndex);
    const QList<QByteArray> entry = cmgrEntry(shownText(*message), textMode_, showsDetails());
    if (entry.isEmpty())
        return cms(UnknownError); // kept in the other mode's form only
    if (message->status == MessageStatus::RecUnread)
        message->status = MessageStatus::RecRead;
    return infoReply(entry);
}

QByteArray ModemCore::deleteCommand(const AtCommand& command)
{
    const QByteArray& memory = memories_[0];
    // The test form has three answers, tried in this order: the whole index range, a scripted
    // number of empty lists, and the indexes really in use. All of them come before the PIN check,
    // so they are given with a locked SIM too.
    if (command.kind == AtKind::Test && deleteTestRange_) {
        return infoReply({"+CMGD: (" + QByteArray::number(store_.firstIndex()) + "-"
                          + QByteArray::number(store_.capacity(memory)) + "),(0-4)"});
    }
    if (command.kind == AtKind::Test && emptyUsedLists_ > 0) {
        --emptyUsedLists_;
        return infoReply({"+CMGD: (),(0-4)"});
    }
    if (command.kind == AtKind::Test) {
        QList<QByteArray> used;
        for (int index : store_.indexes(memory))
            used.append(QByteArray::number(index));
        return infoReply({"+CMGD: (" + used.join(',') + "),(0-4)"});
    }
    if (command.kind != AtKind::Set)
        return error();
    if (simLocked())
        return cms(SimPinRequired);
    const QList<QByteArray> params = command.params();
    if (params.isEmpty() || params.size() > 2)
        return error();
    const std::optional<int> index = toNumber(params.at(0));
    // A missing flag counts as 0, which deletes the one message at the index. With flags 1 to 4
    // the index must still be a number, but its value is ignored.
    const std::optional<int> flag = params.size() == 2 ? toNumber(params.at(1)) : std::optional<int>(0);
    if (!index || !flag || *flag > 4)
        return error();
    if (*flag == 0) {
        // Only the range is checked, not whether the slot holds a message: deleting an empty slot
        // inside the range is answered with OK.
        if (*index < store_.firstIndex() || *index > store_.capacity(memory))
            return cms(InvalidIndex);
        store_.remove(memory, *index);
        return okReply();
    }
    for (int slot : store_.indexes(memory)) {
        const MessageStatus status = store_.find(memory, slot)->status;
        // The flags build on each other: 1 deletes read messages, 2 also sent ones, 3 also unsent
        // ones, and 4 everything. Unread messages therefore go with 4 only; flag 2 keeps both
        // unread and unsent ones.
        const bool remove = *flag == 4 || status == MessageStatus::RecRead
                            || (*flag >= 2 && status == MessageStatus::StoSent)
                            || (*flag >= 3 && status == MessageStatus::StoUnsent);
        if (remove)
            store_.remove(memory, slot);
    }
    return okReply();
}

} // namespace tessel::modemsim
