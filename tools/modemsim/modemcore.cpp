/*
 * Plays the modem's end of the serial line. feed() sorts each incoming byte into a command line
 * or, while the send prompt is open, a message text. A finished line passes the late-start,
 * validity, SIM and rule checks before execute() builds an answer; reply() then adds notices,
 * shapes, frames and splits it, and write() queues the chunks for takeOutput(). Echo is gathered
 * apart and flushed ahead of any other output. Time moves only when the caller passes it to feed()
 * or setNow(), and commandCount_ drives the limits that are given in commands.
 */
#include "modemsim/modemcore.h"

#include "modemsim/atreply.h"

#include <utility>

namespace tessel::modemsim {

namespace {

// A real modem's line buffer is small; longer input is thrown away and
// answered with ERROR rather than kept without bound.
constexpr qsizetype MaxLine = 2048;
constexpr char CtrlZ = 0x1A;
constexpr char Esc = 0x1B;
// Stands in for a message text while a reply is framed.
constexpr char HeldTextMark = 0x01;

// Only a trailing OK is taken off. A reply that ends in anything else is kept whole and the result
// is added after it.
QByteArray replaceFinalResult(QByteArray reply, const QByteArray& result)
{
    const QByteArray ok = okReply();
    if (reply.endsWith(ok))
        reply.chop(ok.size());
    return reply + resultReply(result);
}

} // namespace

// Case and outer blanks do not matter. A trailing '*' asks for a prefix only, so "AT+CMGL*"
// matches "at+cmgl=4", and a lone "*" matches every line.
bool Rule::matches(const QByteArray& line) const
{
    const QByteArray text = line.trimmed().toUpper();
    if (pattern.endsWith('*'))
        return text.startsWith(pattern.chopped(1).trimmed().toUpper());
    return text == pattern.trimmed().toUpper();
}

ModemCore::ModemCore()
{
    store_.setStorage("SM", 20);
    store_.setStorage("ME", 30);
}

void ModemCore::requirePin(const QByteArray& pin)
{
    pin_ = pin;
    // An empty PIN means that the SIM asks for none.
    pinState_ = pin.isEmpty() ? PinState::Ready : PinState::SimPin;
    wrongPins_ = 0;
}

void ModemCore::setLateReady(int commands, qint64 ms, bool silent)
{
    // The limit is stored as an absolute count: 3 more commands after 5 have been counted gives 8.
    // The time is compared with now_ as it stands.
    lateReady_ = {commandCount_ + qMax(0, commands), ms, silent};
}

void ModemCore::setCharacterSets(const QList<QByteArray>& offered, const QByteArray& initial)
{
    characterSets_ = offered;
    initialCharacterSet_ = initial;
    characterSet_ = initial;
}

void ModemCore::setSupportedModes(bool pdu, bool text)
{
    pduSupported_ = pdu;
    textSupported_ = text;
}

bool ModemCore::setMemories(const QList<QByteArray>& names)
{
    if (names.isEmpty() || names.size() > 3)
        return false;
    // All names are checked before the first is assigned, so an unknown one leaves memories_
    // untouched. With fewer than three names, the remaining entries keep their values.
    for (const QByteArray& name : names) {
        if (!store_.hasStorage(name))
            return false;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        memories_[i] = names.at(i).toUpper();
    return true;
}

void ModemCore::setServiceCentre(const QByteArray& number)
{
    serviceCentre_ = number;
}

void ModemCore::failNextSends(int count, SendFailStage stage, const QByteArray& result)
{
    sendFailure_ = {qMax(0, count), stage, result};
}

void ModemCore::setSplit(int bytes, int gapMs)
{
    splitBytes_ = qMax(0, bytes);
    splitGapMs_ = qMax(0, gapMs);
}

void ModemCore::setReplyNotices(const QByteArray& before, const QByteArray& after)
{
    noticesBefore_ = before;
    noticesAfter_ = after;
}

void ModemCore::setNumericResults(bool on)
{
    numericProfile_ = on;
    // Applies at once; numericProfile_ is what lets reset() choose the same form again.
    verbose_ = !on;
}

void ModemCore::setUsedCountQuirk(int shortBy, int zeroQueries)
{
    usedShortBy_ = qMax(0, shortBy);
    usedZeroQueries_ = qMax(0, zeroQueries);
}

void ModemCore::requireAcks(int timeoutMs)
{
    ackTimeoutMs_ = qMax(0, timeoutMs);
    // deliver() waits for acknowledgements only while service_ is 1 and the timeout is above 0, so
    // both are set together here.
    service_ = ackTimeoutMs_ > 0 ? 1 : 0;
    awaitingAck_ = false;
}

void ModemCore::setListingQuirks(bool blankLines, bool trailingBlanks)
{
    listingBlankLines_ = blankLines;
    listingTrailingBlanks_ = trailingBlanks;
}

void ModemCore::setNow(qint64 nowMs)
{
    now_ = nowMs;
    expireAck();
}

void ModemCore::expireAck()
{
    // The deadline itself counts as too late: a wait begun at 1000 with a timeout of 500 ends once
    // now_ is 1500.
    if (!awaitingAck_ || now_ < ackDeadline_)
        return;
    // The network timed out waiting: the modem stops routing messages to the terminal.
    awaitingAck_ = false;
    ++missedAcks_;
    // With this at 0, deliver() refuses further messages in acknowledged service until the value
    // is 2 or 3 again.
    cnmi_[1] = 0;
    cnmi_[3] = 0;
}

void ModemCore::rebootAfterNextSend(const QByteArray& banner, int delayMs)
{
    // Stays armed until a message text is accepted; a refused or cancelled send does not use it
    // up.
    rebootOnSend_ = std::make_pair(banner, qMax(0, delayMs));
}

void ModemCore::reboot(const QByteArray& banner)
{
    reset();
    // An open prompt is closed and a half-received line or text is dropped, without an entry in
    // received_ or sent_.
    state_ = State::Command;
    line_.clear();
    body_.clear();
    if (!quiet())
        write(banner);
}

bool ModemCore::needsSim(const AtCommand& command) const
{
    static const QList<QByteArray> names{"+CPMS", "+CMGL", "+CMGR", "+CMGD", "+CSCA", "+CMGS", "+CPIN"};
    // Test forms and entering the PIN are exempt, so they are answered normally and do not use up
    // simBusy_.
    return names.contains(command.name) && command.kind != AtKind::Test
           && !(command.name == "+CPIN" && command.kind == AtKind::Set);
}

void ModemCore::goSilentAfter(int commands)
{
    // Counted from now: 0 silences the modem at once, and a negative number lifts the limit.
    silentAfter_ = commands < 0 ? -1 : commandCount_ + commands;
}

int ModemCore::storeMessage(const StoredMessage& message, bool notify, const QByteArray& storage)
{
    const QByteArray name = storage.isEmpty() ? memories_[2] : storage.toUpper();
    const int index = store_.add(name, message);
    // The message is already stored at this point; only its notice depends on what AT+CNMI asked
    // for.
    if (indicationsHonoured_ && cnmi_[1] == 0)
        notify = false;
    if (index > 0 && notify && !quiet())
        write(framed(cmtiNotice(name, index)));
    return index;
}

void ModemCore::sendNotices(const QByteArray& storage, const QList<int>& indexes)
{
    if (quiet() || indexes.isEmpty())
        return;
    QByteArray notices;
    for (int index : indexes)
        notices += cmtiNotice(storage.toUpper(), index);
    write(framed(notices));
}

bool ModemCore::deliver(const StoredMessage& message)
{
    // Tried with inMode() rather than shownText(), which would leave a text in heldTexts_ that
    // nobody frames. A message with no form for the present mode is turned away without being
    // counted as undelivered.
    if (cmtNotice(inMode(message), textMode_).isEmpty())
        return false;
    if (indicationsHonoured_ && cnmi_[1] != 2 && cnmi_[1] != 3) {
        ++undelivered_;
        return false;
    }
    if (service_ == 1 && ackTimeoutMs_ > 0) {
        // Must come before the test below: an overdue wait is cleared here, but cnmi_[1] then
        // drops to 0. The message that finds the wait overdue is therefore refused too, which is
        // why cnmi_[1] is tested again.
        expireAck();
        if (awaitingAck_ || (cnmi_[1] != 2 && cnmi_[1] != 3)) {
            ++undelivered_;
            return false;
        }
        awaitingAck_ = true;
        ackDeadline_ = now_ + ackTimeoutMs_;
    }
    if (!quiet())
        write(framed(cmtNotice(shownText(message), textMode_,
                               showsDetails() && textLengths_ != TextLengths::OmittedInDeliveries)));
    return true;
}

bool ModemCore::receive(const StoredMessage& message)
{
    // The route follows cnmi_[1] whatever indicationsHonoured_ says: 2 or 3 writes the message
    // straight out, 1 stores it and sends a notice, and other values store it quietly. The flag is
    // raised for the one deliver() call and then put back.
    if (cnmi_[1] == 2 || cnmi_[1] == 3) {
        const bool honoured = std::exchange(indicationsHonoured_, true);
        const bool delivered = deliver(message);
        indicationsHonoured_ = honoured;
        return delivered;
    }
    const QByteArray name = memories_[2];
    const int index = store_.add(name, message);
    if (index < 0)
        return false;
    if (cnmi_[1] == 1 && !quiet())
        write(framed(cmtiNotice(name, index)));
    return true;
}

void ModemCore::writeRaw(const QByteArray& bytes, int delayMs)
{
    write(bytes, delayMs);
}

void ModemCore::feed(const QByteArray& bytes, qint64 nowMs)
{
    now_ = nowMs;
    expireAck();
    rawReceived_ += bytes;
    // The state is looked at anew for each byte because a byte can change it: what follows Ctrl-Z
    // in the same chunk is read as a command again.
    for (char c : bytes) {
        if (state_ == State::Prompt)
            promptByte(c);
        else
            commandByte(c);
    }
    // Echo not yet pushed out by a reply leaves as one chunk, instead of one chunk per byte.
    flushEcho();
}

QList<OutputChunk> ModemCore::takeOutput()
{
    flushEcho();
    return std::exchange(output_, {});
}

QList<QByteArray> ModemCore::commandLines() const
{
    QList<QByteArray> lines;
    for (const Received& unit : received_) {
        if (unit.kind == Received::Kind::Command)
            lines.append(unit.bytes);
    }
    return lines;
}

bool ModemCore::quiet() const
{
    return silent_ || (silentAfter_ >= 0 && commandCount_ >= silentAfter_);
}

bool ModemCore::lateReadyActive() const
{
    // Both limits must be passed before the modem is ready: with 3 commands and 5000 ms, a fourth
    // command at 4000 ms still comes too early.
    return commandCount_ < lateReady_.commands || now_ < lateReady_.untilMs;
}

void ModemCore::commandByte(char c)
{
    // A silent late start withholds the echo as well; a late start that answers ERROR still
    // echoes.
    if (echo_ && !quiet() && !(lateReady_.silent && lateReadyActive()))
        echoByte(c);
    if (c == '\r') {
        lineComplete();
        return;
    }
    if (c == '\n')
        return; // a LF after the CR belongs to no line
    if (line_.size() >= MaxLine) {
        // The line is still read up to its CR, and the part that was kept is recorded and parsed;
        // the flag makes lineComplete() answer ERROR.
        lineOverflow_ = true;
        return;
    }
    line_.append(c);
}

void ModemCore::promptByte(char c)
{
    if (echo_ && !quiet())
        echoByte(c);
    if (c == CtrlZ) {
        submitBody();
        return;
    }
    if (c == Esc) {
        cancelBody();
        return;
    }
    if (body_.size() >= MaxLine) {
        // Ctrl-Z and Esc are tested above, so a full text can still be ended. submitBody() then
        // refuses it.
        bodyOverflow_ = true;
        return;
    }
    body_.append(c);
    // in text mode every line of the message gets its own prompt
    if (c == '\r' && pendingSend_.textMode && !quiet())
        reply(prompt_);
}

void ModemCore::lineComplete()
{
    // Line and flag are emptied here, before the many early returns, so that nothing leaks into
    // the next command.
    const QByteArray line = std::exchange(line_, {});
    const bool overflow = std::exchange(lineOverflow_, false);
    if (!line.isEmpty())
        record(Received::Kind::Command, line);
    const std::optional<AtCommand> command = parseAtCommand(line);
    // A line that does not parse as a command has been recorded, but it gets no answer and is not
    // counted.
    if (!command)
        return;
    // Both are read before the count goes up, so a command is judged by those before it: with a
    // silence limit of 2, the second command is still answered and the third is not. Commands met
    // with silence or a late-start error count as well, which brings the late start to its end.
    const bool silentNow = quiet();
    const bool late = lateReadyActive();
    ++commandCount_;
    if (silentNow)
        return;
    if (late) {
        if (!lateReady_.silent)
            reply(resultReply("ERROR"));
        return;
    }
    // This and the SIM checks come before the rules, so a command refused here uses up no rule's
    // counters.
    if (overflow || command->kind == AtKind::Invalid) {
        reply(resultReply("ERROR"));
        return;
    }
    if (simBusy_ > 0 && needsSim(*command)) {
        --simBusy_;
        reply(resultReply(cmeError(14)));
        return;
    }
    if (simAbsent_ && needsSim(*command)) {
        reply(resultReply(cmeError(10)));
        return;
    }
    for (Rule& rule : rules_) {
        // The first rule that applies decides, so their order matters. A count of 0 means used up;
        // a negative one is never lowered and so has no limit.
        if (rule.times == 0 || !rule.matches(line))
            continue;
        // Each matching line lowers this first and moves on to later rules: with 2, the first two
        // matches pass this rule by and the third triggers it.
        if (rule.after > 0) {
            --rule.after;
            continue;
        }
        if (rule.times > 0)
            --rule.times;
        switch (rule.action) {
        case Rule::Action::Silent:
            return;
        case Rule::Action::Reply:
            if (rule.raw.isEmpty()) {
                reply(resultReply(rule.result));
            } else {
                // Raw chunks go directly to write(), so notices, line-end changes and splitting do
                // not touch them.
                for (const OutputChunk& chunk : rule.raw)
                    write(chunk.bytes, chunk.delayMs);
            }
            return;
        case Rule::Action::Midway: {
            // The command is really carried out and its effects stay; only the final result is
            // exchanged.
            const QByteArray normal = execute(*command, line);
            if (state_ == State::Prompt) {
                // the error ends the send before any text was taken
                state_ = State::Command;
                // The send is still listed in sent_, as refused, and failBody_ is cleared so that
                // it cannot spoil a later send.
                pendingSend_.outcome = SentMessage::Outcome::Refused;
                sent_.append(pendingSend_);
                failBody_ = false;
            }
            reply(replaceFinalResult(normal, rule.result));
            return;
        }
        case Rule::Action::Late:
            reply(execute(*command, line), rule.delayMs);
            return;
        case Rule::Action::Reboot:
            // The command itself is not executed; the settings fall back and the banner is the
            // only answer.
            reset();
            write(rule.result, rule.delayMs);
            return;
        }
    }
    reply(execute(*command, line));
}

void ModemCore::submitBody()
{
    state_ = State::Command;
    // Works on a copy of what the send command prepared; the text, and on refusal the outcome, are
    // filled in here.
    SentMessage message = pendingSend_;
    message.body = std::exchange(body_, {});
    const bool overflow = std::exchange(bodyOverflow_, false);
    record(Received::Kind::Body, message.body);
    const bool fail = std::exchange(failBody_, false);
    // In silence the text is still recorded and the send listed as refused, but nothing is
    // written.
    if (quiet() || fail || overflow) {
        message.outcome = SentMessage::Outcome::Refused;
        sent_.append(message);
        if (quiet())
            return;
        // A scripted failure wins over an overlong text, which gets CMS error 304. An empty
        // scripted result leaves the terminal without an answer.
        const QByteArray result = fail ? failBodyResult_ : cmsError(304);
        if (!result.isEmpty())
            reply(resultReply(result));
        return;
    }
    const QByteArray answer = acceptBody(message);
    sent_.append(message);
    // The exchange disarms the restart, so it happens once. The message is already in sent_,
    // though the terminal sees only the banner.
    if (const auto restart = std::exchange(rebootOnSend_, std::nullopt)) {
        // Gone before the network's answer could be written.
        reset();
        write(restart->first, restart->second);
        return;
    }
    reply(answer, sendAnswerDelayMs_);
}

void ModemCore::cancelBody()
{
    state_ = State::Command;
    failBody_ = false;
    bodyOverflow_ = false;
    SentMessage message = pendingSend_;
    message.body = std::exchange(body_, {});
    message.outcome = SentMessage::Outcome::Cancelled;
    record(Received::Kind::Cancelled, message.body);
    sent_.append(message);
    if (!quiet())
        reply(okReply());
}

void ModemCore::echoByte(char c)
{
    echoPending_.append(c);
}

void ModemCore::flushEcho()
{
    if (echoPending_.isEmpty())
        return;
    const QByteArray echo = std::exchange(echoPending_, {});
    output_.append({echo, 0});
    if (sink_)
        sink_("TX", echo);
}

void ModemCore::write(const QByteArray& bytes, int delayMs)
{
    // Runs even when there is nothing to write, and before the new chunk is queued, so a command's
    // echo always precedes its answer.
    flushEcho();
    if (bytes.isEmpty())
        return;
    output_.append({bytes, qMax(0, delayMs)});
    if (sink_)
        sink_("TX", bytes);
}

void ModemCore::reply(const QByteArray& bytes, int delayMs)
{
    QByteArray out = bytes;
    // The prompt is recognised by its bytes. It has no final result to shape and gets its own
    // surrounding notices.
    if (out == prompt_)
        out = noticeBeforePrompt_ + out + noticeAfterPrompt_;
    else
        out = noticesBefore_ + shapeReply(out) + noticesAfter_;
    // Framing comes after the notices are added, so they get the configured line end too, and
    // before the split, so the chunk sizes count the bytes really sent.
    out = framed(out);
    if (splitBytes_ <= 0) {
        write(out, delayMs);
        return;
    }
    // Ten bytes split by 4 go out as 4, 4 and 2. The caller's delay applies to the first piece and
    // the gap to each later one.
    for (qsizetype pos = 0; pos < out.size(); pos += splitBytes_)
        write(out.mid(pos, splitBytes_), pos == 0 ? delayMs : splitGapMs_);
}

// In PDU mode a text message that also carries a PDU is rebuilt from it, keeping its status;
// others are returned as they are.
StoredMessage ModemCore::inMode(const StoredMessage& message) const
{
    if (textMode_ || message.form != StoredMessage::Form::Text || message.pdu.isEmpty())
        return message;
    return StoredMessage::fromPdu(message.pdu, message.status);
}

// Moves the text into heldTexts_ and leaves a numbered mark, so that CR LF or a word such as OK
// inside a message is not mistaken for part of the reply's frame. The outcome must go through
// framed(), which puts the text back.
StoredMessage ModemCore::shownText(const StoredMessage& message)
{
    StoredMessage shown = inMode(message);
    // A message with reportFields keeps its content in place, with no mark.
    if (shown.form == StoredMessage::Form::Text && message.reportFields.isEmpty()) {
        shown.listedLength = listedLength(message);
        heldTexts_.append(textIsHex(message) ? message.text : toCharacterSet(message.text));
        // No line end in the stand-in, so that framing passes it by.
        shown.text = QByteArray(1, HeldTextMark) + QByteArray::number(heldTexts_.size() - 1) + HeldTextMark;
    }
    return shown;
}

QByteArray ModemCore::framed(const QByteArray& bytes)
{
    QByteArray out = bytes;
    // Line ends are replaced while the texts are still held aside, so a CR LF within a message
    // survives unchanged.
    if (lineEnd_ != "\r\n")
        out.replace("\r\n", lineEnd_);
    if (heldTexts_.isEmpty())
        return out;
    // Each stand-in once, in order, never looked for inside a text put back.
    QByteArray restored;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < heldTexts_.size(); ++i) {
        const QByteArray mark = QByteArray(1, HeldTextMark) + QByteArray::number(i) + HeldTextMark;
        const qsizetype at = out.indexOf(mark, pos);
        // A text whose mark did not reach the output is skipped and the search goes on from the
        // same place.
        if (at < 0)
            continue;
        restored += out.mid(pos, at - pos) + heldTexts_.at(i);
        pos = at + mark.size();
    }
    // Emptying the list makes the next reply number its marks from 0 again.
    heldTexts_.clear();
    return restored + out.mid(pos);
}

QByteArray ModemCore::shapeReply(const QByteArray& reply)
{
    // A framed reply ends in CR LF, its final result code, CR LF.
    if (!reply.endsWith("\r\n") || reply.size() < 4)
        return reply;
    // Starting three bytes from the end passes over the closing CR LF. In "\r\nOK\r\n", 6 bytes
    // long, the search starts at 3 and finds the pair at 0, which leaves "OK" as the result.
    const qsizetype lead = reply.lastIndexOf("\r\n", reply.size() - 3);
    if (lead < 0)
        return reply;
    const QByteArray result = reply.mid(lead + 2, reply.size() - 2 - (lead + 2));
    const bool final = result == "OK" || result == "ERROR" || result.startsWith("+CMS ERROR:")
                       || result.startsWith("+CME ERROR:");
    // Replies without a known final result go out unchanged, even with numeric results on.
    if (!final)
        return reply;
    QByteArray information = reply.left(lead);
    // A bare result leaves arrivingInside_ waiting for the next reply that has information lines.
    if (!information.isEmpty()) {
        information += noticeInside_;
        // Taking the list out first stores each arriving message once; one that finds no free slot
        // gets no notice.
        for (const StoredMessage& message : std::exchange(arrivingInside_, {})) {
            const int index = store_.add(memories_[2], message);
            if (index >= 0)
                information += cmtiNotice(memories_[2], index);
        }
    }
    if (verbose_)
        return information + "\r\n" + result + "\r\n";
    // ATV0: information lines and notices without the CR LF in front, the
    // result as its number
    information.replace("\r\n\r\n+CMTI:", "\r\n+CMTI:");
    // With ATV0, "\r\n+CSQ: 20,0\r\n\r\nOK\r\n" becomes "+CSQ: 20,0\r\n0\r".
    if (information.startsWith("\r\n"))
        information.remove(0, 2);
    if (!information.isEmpty() && !information.endsWith("\r\n"))
        information += "\r\n";
    // Only OK and ERROR turn into numbers here; +CMS and +CME errors keep their words.
    const QByteArray code = result == "OK" ? QByteArray("0") : result == "ERROR" ? QByteArray("4") : result;
    return information + code + "\r";
}

void ModemCore::record(Received::Kind kind, const QByteArray& bytes)
{
    received_.append({kind, bytes});
    if (!sink_)
        return;
    switch (kind) {
    case Received::Kind::Command:
        sink_("RX", bytes);
        break;
    case Received::Kind::Body:
        sink_("RX-BODY", bytes);
        break;
    case Received::Kind::Cancelled:
        sink_("RX-ESC", bytes);
        break;
    }
}

QByteArray ModemCore::execute(const AtCommand& command, const QByteArray& line)
{
    const QByteArray& name = command.name;
    // A bare AT has no name and is simply confirmed.
    if (name.isEmpty())
        return okReply();
    if (!name.startsWith('+'))
        return basicCommand(command);
    if (name == "+CGMI" || name == "+GMI")
        return identityCommand(command, identity_.manufacturer);
    if (name == "+CGMM" || name == "+GMM")
        return identityCommand(command, identity_.model);
    if (name == "+CGMR" || name == "+GMR")
        return identityCommand(command, identity_.revision);
    if (name == "+CGSN" || name == "+GSN")
        return identityCommand(command, identity_.serial);
    if (name == "+CPIN")
        return pinCommand(command);
    if (name == "+CSQ")
        return signalCommand(command);
    if (name == "+CBC")
        return batteryCommand(command);
    // The flag separates a command that smsCommand() dealt with, whatever its answer, from an
    // unknown name, which gets ERROR.
    bool handled = false;
    const QByteArray answer = smsCommand(command, line, &handled);
    return handled ? answer : resultReply("ERROR");
}

QByteArray ModemCore::basicCommand(const AtCommand& command)
{
    // A missing value counts as 0, so ATE switches echo off just as ATE0 does.
    const bool noValue = command.value.isEmpty() || command.value == "0";
    if (command.name == "E") {
        if (noValue || command.value == "1") {
            // With echoKept_ set, ATE0 is confirmed but the echo stays on.
            echo_ = echoKept_ || command.value == "1";
            return okReply();
        }
    } else if (command.name == "Z" || command.name == "&F") {
        if (noValue) {
            reset();
            return okReply();
        }
    } else if (command.name == "V") {
        if (noValue || command.value == "1") {
            // The answer is shaped after this, so the OK to ATV0 already goes out as a number.
            verbose_ = command.value == "1";
            return okReply();
        }
    } else if (command.name == "I") {
        if (noValue)
            return infoReply({identity_.manufacturer, identity_.model, identity_.revision});
    }
    return resultReply("ERROR");
}

QByteArray ModemCore::identityCommand(const AtCommand& command, const QByteArray& value)
{
    // The value is sent bare, without the command's name in front.
    if (command.kind == AtKind::Exec)
        return infoReply({value});
    if (command.kind == AtKind::Test)
        return okReply();
    return resultReply("ERROR");
}

QByteArray ModemCore::pinCommand(const AtCommand& command)
{
    switch (command.kind) {
    case AtKind::Query: {
        const char* state = pinState_ == PinState::Ready ? "READY"
                            : pinState_ == PinState::SimPin ? "SIM PIN"
                                                            : "SIM PUK";
        return infoReply({QByteArray("+CPIN: ") + state});
    }
    case AtKind::Test:
        return okReply();
    case AtKind::Set: {
        if (pinState_ == PinState::Ready)
            return resultReply(cmeError(3)); // operation not allowed
        // Once the SIM is blocked, even the right PIN is refused.
        if (pinState_ == PinState::SimPuk)
            return resultReply(cmeError(16));
        const QList<QByteArray> params = command.params();
        // The PIN may come with or without quotes. Anything else, a wrong number of parameters
        // included, counts as a wrong try, while a right one clears the count: after two misses
        // and a hit, three new misses are needed to block.
        if (params.size() == 1 && unquote(params.at(0)) == pin_) {
            pinState_ = PinState::Ready;
            wrongPins_ = 0;
            return okReply();
        }
        // three wrong PINs block the SIM, as a real one does
        if (++wrongPins_ >= 3)
            pinState_ = PinState::SimPuk;
        return resultReply(cmeError(16)); // incorrect password
    }
    default:
        return resultReply("ERROR");
    }
}

QByteArray ModemCore::signalCommand(const AtCommand& command)
{
    if (command.kind == AtKind::Exec)
        return infoReply({"+CSQ: " + QByteArray::number(signal_.rssi) + "," + QByteArray::number(signal_.ber)});
    if (command.kind == AtKind::Test)
        return infoReply({"+CSQ: (0-31,99),(0-7,99)"});
    return resultReply("ERROR");
}

QByteArray ModemCore::batteryCommand(const AtCommand& command)
{
    if (command.kind == AtKind::Exec)
        return infoReply(
            {"+CBC: " + QByteArray::number(battery_.chargerState) + "," + QByteArray::number(battery_.level)});
    if (command.kind == AtKind::Test)
        return infoReply({"+CBC: (0-3),(0-100)"});
    return resultReply("ERROR");
}

// Brings back the session settings a terminal can change. The PIN state, stored messages, rules
// and command count are left alone, so scripted limits carry on across ATZ and reboots.
void ModemCore::reset()
{
    echo_ = true;
    // Keeps a modem set up for numeric results numeric after a restart.
    verbose_ = !numericProfile_;
    service_ = ackTimeoutMs_ > 0 ? 1 : 0;
    awaitingAck_ = false;
    textMode_ = false;
    headerDetails_ = false;
    characterSet_ = initialCharacterSet_;
    cnmi_ = {};
}

} // namespace tessel::modemsim
