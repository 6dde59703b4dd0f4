/*
 * Reads script lines that configure a simulated modem or make it act, and applies them to a
 * ModemCore. applyDirective splits a line into unescaped words, looks the first one up in a table
 * of handlers and passes it the rest. Handlers check their words before they call the modem, and
 * report a problem by setting the error text and returning false. Rules and stored messages have
 * parsers of their own because their words vary in number and order. The help texts live in a
 * separate table that the lookup does not use.
 */
#include "modemsim/directives.h"

#include "modemsim/deliverpdu.h"
#include "modemsim/transcript.h"

#include <functional>
#include <map>

namespace tessel::modemsim {

namespace {

using Args = QList<QByteArray>;
using Handler = std::function<bool(ModemCore&, const Args&, QString*)>;

// Returning false lets a handler report and leave in one statement. A null error pointer is
// accepted and drops the reason.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The count covers the words behind the directive's name, both bounds included.
bool wantCount(const Args& args, qsizetype least, qsizetype most, QString* error)
{
    if (args.size() < least || args.size() > most)
        return fail(error, QStringLiteral("wrong number of words"));
    return true;
}

// Sets the error itself, so callers only pass the failure on. Since toNumber takes digits only, a
// negative number is refused and never reaches a setter.
std::optional<int> number(const QByteArray& word, QString* error)
{
    const std::optional<int> value = toNumber(word);
    if (!value)
        fail(error, QStringLiteral("'%1' is not a number").arg(QString::fromLatin1(word)));
    return value;
}

// The words are compared exactly, so "ON" is an error like any other word.
std::optional<bool> onOff(const QByteArray& word, QString* error)
{
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    fail(error, QStringLiteral("expected on or off, not '%1'").arg(QString::fromLatin1(word)));
    return std::nullopt;
}

// A directive of one "on" or "off" word for a setting of the modem.
Handler onOffSetting(void (ModemCore::*set)(bool))
{
    // The member pointer is captured by value because the handler outlives this call in the static
    // table. The setter runs only after the word has been understood, so a bad line leaves the
    // setting as it was.
    return [set](ModemCore& m, const Args& a, QString* e) {
        if (!wantCount(a, 1, 1, e))
            return false;
        const std::optional<bool> on = onOff(a.at(0), e);
        if (on)
            (m.*set)(*on);
        return on.has_value();
    };
}

// A directive of one word (bytes, escapes allowed) for a setting of the modem.
Handler oneWordSetting(void (ModemCore::*set)(const QByteArray&))
{
    // The word arrives already unescaped by tokenizeDirective, and an empty one, written as "", is
    // passed on like any other.
    return [set](ModemCore& m, const Args& a, QString* e) {
        if (!wantCount(a, 1, 1, e))
            return false;
        (m.*set)(a.at(0));
        return true;
    };
}

// A directive of one number for a setting of the modem.
Handler numberSetting(void (ModemCore::*set)(int))
{
    return [set](ModemCore& m, const Args& a, QString* e) {
        if (!wantCount(a, 1, 1, e))
            return false;
        const std::optional<int> n = number(a.at(0), e);
        if (n)
            (m.*set)(*n);
        return n.has_value();
    };
}

// A directive of two numbers for a setting of the modem.
Handler twoNumberSetting(void (ModemCore::*set)(int, int))
{
    return [set](ModemCore& m, const Args& a, QString* e) {
        if (!wantCount(a, 2, 2, e))
            return false;
        const std::optional<int> first = number(a.at(0), e);
        // The second word is read only after a valid first one; otherwise a second failure would
        // overwrite the message about the first.
        const std::optional<int> second = first ? number(a.at(1), e) : std::nullopt;
        if (second)
            (m.*set)(*first, *second);
        return second.has_value();
    };
}

// Fills a local rule word by word and hands it to the modem at the very end, so a mistake anywhere
// in the line adds no partial rule.
bool parseRule(ModemCore& modem, const Args& args, QString* error)
{
    if (args.size() < 2)
        return fail(error, QStringLiteral("a rule needs a pattern and an action"));
    Rule rule;
    rule.pattern = args.at(0);
    // pos walks over the optional part. In "rule AT+CMGS* times 1 reply X" the pattern is word 0,
    // "times" is found at 1, pos moves to 3 for "reply", and rest holds just X.
    qsizetype pos = 1;
    if (args.at(pos) == "times") {
        if (pos + 1 >= args.size())
            return fail(error, QStringLiteral("times needs a count"));
        const std::optional<int> times = number(args.at(pos + 1), error);
        if (!times)
            return false;
        rule.times = *times;
        pos += 2;
    }
    // Catches a line that ends behind the count, such as "rule AT times 2", before the action is
    // read.
    if (pos >= args.size())
        return fail(error, QStringLiteral("a rule needs an action"));
    const QByteArray action = args.at(pos++);
    const Args rest = args.mid(pos);
    if (action == "silent") {
        if (!rest.isEmpty())
            return fail(error, QStringLiteral("silent takes no words"));
        rule.action = Rule::Action::Silent;
    } else if (action == "reply" || action == "midway") {
        if (rest.size() != 1)
            return fail(error, QStringLiteral("%1 needs one result").arg(QString::fromLatin1(action)));
        // Both actions carry one result and differ only in the action value stored with it.
        rule.action = action == "reply" ? Rule::Action::Reply : Rule::Action::Midway;
        rule.result = rest.at(0);
    } else if (action == "raw") {
        // raw BYTES [after MS BYTES]...
        if (rest.isEmpty() || rest.size() % 3 != 1)
            return fail(error, QStringLiteral("raw needs BYTES [after MS BYTES]..."));
        // The first piece has no delay of its own. The size check above admits 1, 4, 7 and so on:
        // one piece plus whole groups of three.
        rule.raw.append({rest.at(0), 0});
        // i stands on "after", with the delay and the bytes behind it. "raw A after 50 B" gives
        // the pieces A with 0 and B with 50, and the size check keeps i + 2 in range.
        for (qsizetype i = 1; i < rest.size(); i += 3) {
            if (rest.at(i) != "after")
                return fail(error, QStringLiteral("expected 'after'"));
            const std::optional<int> delay = number(rest.at(i + 1), error);
            if (!delay)
                return false;
            rule.raw.append({rest.at(i + 2), *delay});
        }
    } else {
        return fail(error, QStringLiteral("unknown rule action '%1'").arg(QString::fromLatin1(action)));
    }
    modem.addRule(rule);
    return true;
}

// Stores the message with the options that follow it: status N, storage
// NAME, index N, length N (the length listings and reads show), notify.
bool storeWithOptions(ModemCore& modem, StoredMessage message, const Args& options, QString* error)
{
    // Options may come in any order, and a repeated one replaces the earlier value. Nothing is
    // stored until all of them have been read.
    QByteArray storage;
    std::optional<int> index;
    bool notify = false;
    qsizetype pos = 0;
    while (pos < options.size()) {
        const QByteArray option = options.at(pos++);
        // notify is the one option without a value, so it has to be handled before the next word
        // is taken as one.
        if (option == "notify") {
            notify = true;
            continue;
        }
        if (pos >= options.size())
            return fail(error, QStringLiteral("%1 needs a value").arg(QString::fromLatin1(option)));
        const QByteArray value = options.at(pos++);
        // A storage name is text and must be taken before the conversion below, which would refuse
        // it as a number.
        if (option == "storage") {
            storage = value;
            continue;
        }
        const std::optional<int> n = number(value, error);
        if (!n)
            return false;
        // A status above 3 fails this test and the ones after it, so "status 4" ends as a bad
        // option instead of being cast to a value outside the enum.
        if (option == "status" && *n <= 3)
            message.status = static_cast<MessageStatus>(*n);
        else if (option == "index")
            index = *n;
        else if (option == "length")
            message.listedLength = *n;
        else
            return fail(error, QStringLiteral("bad option '%1'").arg(QString::fromLatin1(option)));
    }
    // The default is the third of the modem's memories, so a memories directive has to come before
    // the store or sms lines that count on it. An explicitly empty storage name ends here too.
    if (storage.isEmpty())
        storage = modem.memories().at(2);
    if (index) {
        // A given index bypasses storeMessage and writes to exactly that slot, which is why the
        // notice has to be sent here by hand.
        if (!modem.store().put(storage, *index, message))
            return fail(error, QStringLiteral("no slot %1 in storage %2").arg(*index).arg(QString::fromLatin1(storage)));
        if (notify)
            modem.sendNotices(storage, {*index});
        return true;
    }
    // Here the modem chooses the slot and handles the notice itself; a negative result means that
    // nothing was stored.
    if (modem.storeMessage(message, notify, storage) < 0)
        return fail(error, QStringLiteral("storage %1 is full or unknown").arg(QString::fromLatin1(storage)));
    return true;
}

bool parseStore(ModemCore& modem, const Args& args, QString* error)
{
    // The counts are minimums because options may follow; they start at word 2 for a PDU and at
    // word 4 for a text.
    if (args.size() >= 2 && args.at(0) == "pdu")
        return storeWithOptions(modem, StoredMessage::fromPdu(args.at(1)), args.mid(2), error);
    if (args.size() >= 4 && args.at(0) == "text")
        return storeWithOptions(modem, StoredMessage::fromText(args.at(1), args.at(2), args.at(3)), args.mid(4), error);
    return fail(error, QStringLiteral("store pdu HEX or store text SENDER TIMESTAMP TEXT"));
}

// An SMS from a number, its PDU built here, stored like `store pdu`.
bool parseSms(ModemCore& modem, const Args& args, QString* error)
{
    if (args.size() < 2)
        return fail(error, QStringLiteral("sms NUMBER TEXT [OPTION]..."));
    // The PDU takes the modem's service centre and the clock at this moment, so a sca directive
    // affects only the sms lines after it. The reason for a refused number or text is already in
    // error.
    const std::optional<QByteArray> pdu =
        buildDeliverPdu(QString::fromUtf8(args.at(0)), QString::fromUtf8(args.at(1)),
                        QString::fromLatin1(modem.serviceCentre()), QDateTime::currentDateTimeUtc(), error);
    if (!pdu)
        return false;
    return storeWithOptions(modem, StoredMessage::fromPdu(*pdu), args.mid(2), error);
}

bool parseDeliver(ModemCore& modem, const Args& args, QString* error)
{
    StoredMessage message;
    // The counts are exact here, unlike in parseStore, since a direct delivery takes no options.
    if (args.size() == 2 && args.at(0) == "pdu")
        message = StoredMessage::fromPdu(args.at(1));
    else if (args.size() == 4 && args.at(0) == "text")
        message = StoredMessage::fromText(args.at(1), args.at(2), args.at(3));
    else
        return fail(error, QStringLiteral("deliver pdu HEX or deliver text SENDER TIMESTAMP TEXT"));
    // Only the modem knows its current mode, so a form that does not fit it is found out by the
    // delivery itself.
    if (!modem.deliver(message))
        return fail(error, QStringLiteral("the message is not in the form of the modem's current mode"));
    return true;
}

// The table is built on the first call and shared afterwards. Names are matched exactly, and the
// map's sorted order is also the order of directiveNames.
const std::map<QByteArray, Handler>& handlers()
{
    static const std::map<QByteArray, Handler> table{
        {"identity",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 4, 4, e))
                 return false;
             m.setIdentity({a.at(0), a.at(1), a.at(2), a.at(3)});
             return true;
         }},
        {"pin",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             // An empty PIN is how the modem is told to ask for none, so an empty word in quotes
             // has the same effect as "none".
             m.requirePin(a.at(0) == "none" ? QByteArray() : a.at(0));
             return true;
         }},
        {"late-ready",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 2, 3, e))
                 return false;
             const std::optional<int> n = number(a.at(0), e);
             if (!n)
                 return false;
             // Without a third word the modem is set up with "error" rather than "silent".
             const QByteArray how = a.size() == 3 ? a.at(2) : QByteArray("error");
             if ((a.at(1) != "commands" && a.at(1) != "ms") || (how != "error" && how != "silent"))
                 return fail(e, QStringLiteral("late-ready N commands|ms [error|silent]"));
             // One of the two limits is set and the other is zero: "late-ready 3 commands silent"
             // becomes setLateReady(3, 0, true), and "late-ready 500 ms" becomes setLateReady(0,
             // 500, false).
             if (a.at(1) == "commands")
                 m.setLateReady(*n, 0, how == "silent");
             else
                 m.setLateReady(0, *n, how == "silent");
             return true;
         }},
        {"echo", onOffSetting(&ModemCore::setEcho)},
        {"echo-kept", onOffSetting(&ModemCore::setEchoKept)},
        {"modes",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             if (a.at(0) != "pdu" && a.at(0) != "text" && a.at(0) != "both")
                 return fail(e, QStringLiteral("modes pdu|text|both"));
             // The arguments are PDU and text support. Each is on unless the other mode was named
             // alone, so "both" gives true and true.
             m.setSupportedModes(a.at(0) != "text", a.at(0) != "pdu");
             return true;
         }},
        {"text-lengths",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             if (a.at(0) == "shown")
                 m.setTextLengths(ModemCore::TextLengths::AsAsked);
             else if (a.at(0) == "omitted")
                 m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
             else if (a.at(0) == "refused")
                 m.setTextLengths(ModemCore::TextLengths::CommandRefused);
             else
                 return fail(e, QStringLiteral("text-lengths shown|omitted|refused"));
             return true;
         }},
        {"charsets",
         [](ModemCore& m, const Args& a, QString* e) {
             if (a.size() == 1 && a.at(0) == "none") {
                 // No sets are offered, but the modem still needs a current one, which is GSM.
                 m.setCharacterSets({}, "GSM");
                 return true;
             }
             // The initial set must be repeated in the offered list: "charsets GSM GSM IRA" starts
             // with GSM and offers GSM and IRA. A single name other than "none" is refused.
             if (a.size() < 2 || !a.mid(1).contains(a.at(0)))
                 return fail(e, QStringLiteral("charsets none | charsets INITIAL OFFERED... (INITIAL among them)"));
             m.setCharacterSets(a.mid(1), a.at(0));
             return true;
         }},
        {"storage",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 2, 2, e))
                 return false;
             const std::optional<int> n = number(a.at(1), e);
             if (n)
                 m.setStorage(a.at(0), *n);
             return n.has_value();
         }},
        {"memories",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 3, e))
                 return false;
             // The setter's own result decides; the error text is written only when it returns
             // false.
             return m.setMemories(a) || fail(e, QStringLiteral("unknown storage"));
         }},
        {"sca",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             m.setServiceCentre(a.at(0));
             return true;
         }},
        {"signal", twoNumberSetting(&ModemCore::setSignal)},
        {"battery", twoNumberSetting(&ModemCore::setBattery)},
        {"reference", numberSetting(&ModemCore::setNextReference)},
        {"rule", parseRule},
        {"fail-sends",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 2, 3, e))
                 return false;
             const std::optional<int> n = number(a.at(0), e);
             if (!n)
                 return false;
             if (a.at(1) != "command" && a.at(1) != "body")
                 return fail(e, QStringLiteral("fail-sends N command|body [RESULT]"));
             // A missing result becomes ERROR, while an explicitly empty one is passed on as
             // empty, so the test is on the word count and not on the content.
             m.failNextSends(*n, a.at(1) == "command" ? ModemCore::SendFailStage::Command
                                                      : ModemCore::SendFailStage::Body,
                             a.size() == 3 ? a.at(2) : QByteArray("ERROR"));
             return true;
         }},
        {"split", twoNumberSetting(&ModemCore::setSplit)},
        {"notices",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 2, 2, e))
                 return false;
             // Both words are required, so a notice on one side only needs "" for the other.
             m.setReplyNotices(a.at(0), a.at(1));
             return true;
         }},
        {"line-end",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             m.setLineEnd(a.at(0));
             return true;
         }},
        {"send-delay", numberSetting(&ModemCore::setSendAnswerDelay)},
        {"sim-busy", numberSetting(&ModemCore::setSimBusy)},
        {"reboot",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 0, 1, e))
                 return false;
             // The default banner applies only when no word is given; an empty word in quotes is
             // passed on as an empty banner.
             m.reboot(a.isEmpty() ? QByteArray("\r\nRDY\r\n") : a.at(0));
             return true;
         }},
        {"numeric-results", onOffSetting(&ModemCore::setNumericResults)},
        {"notice-inside", oneWordSetting(&ModemCore::setNoticeInsideReply)},
        {"notice-after-prompt", oneWordSetting(&ModemCore::setNoticeAfterPrompt)},
        {"prompt", oneWordSetting(&ModemCore::setPrompt)},
        {"ack-required",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             // "off" is translated to 0, which makes "ack-required 0" the same request.
             if (a.at(0) == "off") {
                 m.requireAcks(0);
                 return true;
             }
             const std::optional<int> ms = number(a.at(0), e);
             if (ms)
                 m.requireAcks(*ms);
             return ms.has_value();
         }},
        {"listing-quirks",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 2, 2, e))
                 return false;
             const std::optional<bool> blankLines = onOff(a.at(0), e);
             // Both words are understood before the modem is called, so a wrong second word does
             // not leave the first quirk switched on.
             const std::optional<bool> trailing = blankLines ? onOff(a.at(1), e) : std::nullopt;
             if (trailing)
                 m.setListingQuirks(*blankLines, *trailing);
             return trailing.has_value();
         }},
        {"sim-absent", onOffSetting(&ModemCore::setSimAbsent)},
        {"honour-indications", onOffSetting(&ModemCore::setIndicationsHonoured)},
        {"silent", onOffSetting(&ModemCore::setSilent)},
        {"silent-after",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             if (a.at(0) == "off") {
                 // -1 cannot be typed as a number here, so it is free to mean "off", while
                 // "silent-after 0" remains a count of its own.
                 m.goSilentAfter(-1);
                 return true;
             }
             const std::optional<int> n = number(a.at(0), e);
             if (n)
                 m.goSilentAfter(*n);
             return n.has_value();
         }},
        {"store", parseStore},
        {"sms", parseSms},
        {"notify",
         [](ModemCore& m, const Args& a, QString* e) {
             if (a.size() < 2)
                 return fail(e, QStringLiteral("notify STORAGE INDEX..."));
             // All indexes are collected first, so a bad one sends nothing and the good ones go to
             // the modem in a single call.
             QList<int> indexes;
             for (const QByteArray& word : a.mid(1)) {
                 const std::optional<int> n = number(word, e);
                 if (!n)
                     return false;
                 indexes.append(*n);
             }
             m.sendNotices(a.at(0), indexes);
             return true;
         }},
        {"deliver", parseDeliver},
        {"write",
         [](ModemCore& m, const Args& a, QString* e) {
             if (!wantCount(a, 1, 1, e))
                 return false;
             m.writeRaw(a.at(0));
             return true;
         }},
    };
    return table;
}


// Each directive's form and an example, for --help.
const struct {
    // Nothing ties these entries to handlers(), so a new directive needs its line here by hand.
    // Backslashes are doubled for C++ only; the help shows them as they are typed in a directive.
    const char* form;
    const char* example;
} kDirectiveHelp[] = {
    {"identity MANUFACTURER MODEL REVISION SERIAL", "identity ACME \"GSM Modem 2\" 1.2 356938035643809"},
    {"pin PIN | pin none   (the SIM asks for PIN; three wrong ones block it)", "pin 1234"},
    {"late-ready N commands|ms [error|silent]   (ERROR or nothing until then)", "late-ready 3 commands silent"},
    {"echo on|off", "echo off"},
    {"echo-kept on|off   (ATE0 answered OK, echo stays on)", "echo-kept on"},
    {"modes pdu|text|both", "modes both"},
    {"text-lengths shown|omitted|refused   (AT+CSDH=1 honoured, answered OK but no length shown, or refused)",
     "text-lengths omitted"},
    {"charsets none | charsets INITIAL OFFERED...   (AT+CSCS; GSM and IRA convert texts)", "charsets GSM GSM IRA 8859-1"},
    {"storage NAME CAPACITY", "storage SM 30"},
    {"memories MEM1 [MEM2 [MEM3]]", "memories SM SM SM"},
    {"sca NUMBER", "sca +447802000332"},
    {"signal RSSI BER", "signal 20 99"},
    {"battery CHARGER_STATE LEVEL", "battery 0 80"},
    {"reference N", "reference 42"},
    {"rule PATTERN [times N] reply RESULT | silent | midway RESULT | raw BYTES [after MS BYTES]...",
     "rule AT+CMGS* times 1 reply \"+CMS ERROR: 38\""},
    {"fail-sends N command|body [RESULT]   (\"\" answers nothing)", "fail-sends 1 body \"+CMS ERROR: 42\""},
    {"split BYTES GAP_MS   (replies in pieces; 0 writes them whole)", "split 4 10"},
    {"notices BEFORE AFTER   (around every reply, one write)", "notices \"\" \"\\r\\nRING\\r\\n\""},
    {"line-end BYTES   (instead of \\r\\n in replies and notices)", "line-end \\r"},
    {"send-delay MS   (before the answer to a sent text)", "send-delay 5000"},
    {"sim-busy N   (next N SIM commands: +CME ERROR: 14)", "sim-busy 2"},
    {"reboot [BANNER]   (echo on, notices off)", "reboot \"\\r\\nRDY\\r\\n\""},
    {"numeric-results on|off   (ATV0 from the start and after resets)", "numeric-results on"},
    {"notice-inside BYTES   (before the final result of replies with lines)", "notice-inside \"\\r\\n+CMTI: \\\"SM\\\",3\\r\\n\""},
    {"notice-after-prompt BYTES   (right after the send prompt)", "notice-after-prompt \"\\r\\n+CREG: 1\\r\\n\""},
    {"prompt BYTES   (instead of \\r\\n> )", "prompt \"\\r\\n>\""},
    {"ack-required MS | ack-required off   (+CMT must be acknowledged with AT+CNMA)", "ack-required 4000"},
    {"listing-quirks BLANK_LINES TRAILING_BLANKS", "listing-quirks on off"},
    {"sim-absent on|off   (SIM commands: +CME ERROR: 10)", "sim-absent on"},
    {"honour-indications on|off   (notices only as AT+CNMI asks)", "honour-indications on"},
    {"silent on|off   (reads and records, writes nothing)", "silent on"},
    {"silent-after N | silent-after off", "silent-after 5"},
    {"sms NUMBER TEXT [OPTION]...   (an SMS-DELIVER built from the number and the text)",
     "sms +447700900123 \"Hello there\" notify"},
    {"store pdu HEX [OPTION]...", "store pdu 0791448720003023040C9144770009103200007020720142308005E8329BFD06 notify"},
    {"store text SENDER TIMESTAMP TEXT [OPTION]...   (options: status N | storage NAME | index N | length N | notify)",
     "store text +447700900123 \"24/01/02,10:00:00+00\" \"two\\r\\nlines\" index 4"},
    {"notify STORAGE INDEX...   (all notices in one write)", "notify SM 1 2 3"},
    {"deliver pdu HEX | deliver text SENDER TIMESTAMP TEXT   (text in text mode only)",
     "deliver pdu 0791448720003023040C9144770009103200007020720142308005E8329BFD06"},
    {"write BYTES   (as they stand)", "write \"\\r\\n+CREG: 1\\r\\n\""},
};

} // namespace

QList<QByteArray> directiveNames()
{
    QList<QByteArray> names;
    for (const auto& [name, handler] : handlers())
        names.append(name);
    return names;
}

QString directiveHelp()
{
    QString text;
    // Both strings go into one arg call, so a percent sign with a digit in the first could not be
    // mistaken for a place to fill.
    for (const auto& entry : kDirectiveHelp)
        text += QStringLiteral("  %1\n      e.g. %2\n").arg(QLatin1String(entry.form), QLatin1String(entry.example));
    return text;
}

// Splits a line at blanks and unescapes each word afterwards. An empty list is a valid result for
// a blank line or a comment; no value means a quoting or escape error, with the reason in error.
std::optional<QList<QByteArray>> tokenizeDirective(const QByteArray& line, QString* error)
{
    QList<QByteArray> words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line.at(i) == ' ' || line.at(i) == '\t' || line.at(i) == '\r' || line.at(i) == '\n'))
            ++i;
        // '#' starts a comment only where a word would begin, so "write a#b" keeps it and "write a
        // #b" drops "#b".
        if (i >= n || line.at(i) == '#')
            break;
        QByteArray raw;
        // A quote opens a quoted word only at its start; in a"b it is an ordinary character. Text
        // directly behind a closing quote begins a new word, so "a"b gives two.
        if (line.at(i) == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                // The backslash and the character behind it are copied as a pair, so an escaped
                // quote does not end the word and an escaped backslash does not hide a closing
                // quote. They are decoded later, in one place.
                if (line.at(i) == '\\' && i + 1 < n) {
                    raw += line.mid(i, 2);
                    i += 2;
                    continue;
                }
                if (line.at(i) == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                raw += line.at(i++);
            }
            if (!closed) {
                fail(error, QStringLiteral("unclosed double quote"));
                return std::nullopt;
            }
        } else {
            while (i < n && line.at(i) != ' ' && line.at(i) != '\t' && line.at(i) != '\r' && line.at(i) != '\n')
                raw += line.at(i++);
        }
        // Unquoted words are unescaped too, which lets "line-end \r" work without quotes.
        const std::optional<QByteArray> word = unescapeBytes(raw);
        if (!word) {
            fail(error, QStringLiteral("bad escape in '%1'").arg(QString::fromLatin1(raw)));
            return std::nullopt;
        }
        // An empty quoted word is kept, because several directives take it as a value of its own.
        words.append(*word);
    }
    return words;
}

bool applyDirective(ModemCore& modem, const QByteArray& line, QString* error)
{
    const std::optional<QList<QByteArray>> words = tokenizeDirective(line, error);
    if (!words)
        return false;
    // Blank lines and pure comments succeed without touching the modem. Past this point the first
    // word exists.
    if (words->isEmpty())
        return true;
    const auto it = handlers().find(words->at(0));
    if (it == handlers().end())
        return fail(error, QStringLiteral("unknown directive '%1'").arg(QString::fromLatin1(words->at(0))));
    // The handler sees only the words behind the name, so its word 0 is the first argument.
    return it->second(modem, words->mid(1), error);
}

} // namespace tessel::modemsim
