#pragma once

#include "modemsim/modemcore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tessel::modemsim {

// Control lines script the modem from a file or the command line, one
// directive per line. Words are separated by blanks; a word in double quotes
// may hold blanks; escapes (\r \n \t \e \" \\ \xHH) work in every word; a
// word starting with '#' outside quotes starts a comment.
//
//   identity MANUFACTURER MODEL REVISION SERIAL
//   pin PIN | pin none
//   late-ready N commands|ms [error|silent]
//   echo on|off
//   modes pdu|text|both
//   storage NAME CAPACITY
//   memories MEM1 [MEM2 [MEM3]]
//   sca NUMBER
//   signal RSSI BER
//   battery CHARGER_STATE LEVEL
//   reference N
//   rule PATTERN [times N] reply RESULT | silent | midway RESULT
//                          | raw BYTES [after MS BYTES]...
//   fail-sends N command|body [RESULT]      ("" answers nothing)
//   split BYTES GAP_MS                      (0 writes replies whole)
//   notices BEFORE AFTER                    (around every reply, one write)
//   line-end BYTES                          (instead of \r\n in replies)
//   send-delay MS                           (before the answer to a sent text)
//   sim-busy N                              (next N SIM commands: +CME ERROR: 14)
//   reboot [BANNER]                         (echo on, notices off; "\r\nRDY\r\n")
//   numeric-results on|off                  (ATV0 from the start and after resets)
//   notice-inside BYTES                     (before the final result of replies with lines)
//   notice-after-prompt BYTES               (right after the send prompt)
//   prompt BYTES                            (instead of "\r\n> ")
//   ack-required MS | ack-required off      (+CMT must be acknowledged with AT+CNMA)
//   listing-quirks BLANK_LINES TRAILING_BLANKS   (on|off each)
//   sim-absent on|off                       (SIM commands: +CME ERROR: 10)
//   honour-indications on|off               (notices only as AT+CNMI asks)
//   silent on|off
//   silent-after N | silent-after off
//   sms NUMBER TEXT [OPTION]...            (builds the SMS-DELIVER PDU)
//   store pdu HEX [OPTION]...
//   store text SENDER TIMESTAMP TEXT [OPTION]...
//        options: status N | storage NAME | index N | length N | notify
//   notify STORAGE INDEX...                 (all notices in one write)
//   deliver pdu HEX | deliver text SENDER TIMESTAMP TEXT
//   write BYTES

std::optional<QList<QByteArray>> tokenizeDirective(const QByteArray& line, QString* error);

// Every directive's form with an example of it ("      e.g. ..."), for --help.
QString directiveHelp();
QList<QByteArray> directiveNames();

// Runs one line; blank and comment lines do nothing. False, with the reason
// in `error`, when the line cannot be run.
bool applyDirective(ModemCore& modem, const QByteArray& line, QString* error);

} // namespace tessel::modemsim
