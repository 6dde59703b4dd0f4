#pragma once

#include <QByteArray>

// SMS-DELIVER PDUs for the receive tests: service centre +447802000332,
// sender +447700900123, time stamp 07/02/27,10:24:03+08.
namespace tessel::modemix::test {

inline QByteArray DeliverPdu(const char* firstOctet, const char* scheme, const char* udl, const char* ud)
{
    return QByteArray("0791448720003023") + firstOctet + "0C91447700091032" + "00" + scheme + "70207201423080" + udl
           + ud;
}

inline const QByteArray kHelloPdu = DeliverPdu("04", "00", "05", "E8329BFD06");              // "hello"
inline const QByteArray kLettersPdu = DeliverPdu("04", "00", "08", "61F1985C369FD1");         // "abcdefgh"
inline const QByteArray kDigitsPdu = DeliverPdu("04", "00", "0A", "31D98C56B3DD36283C");      // "1234567{x"
inline const QByteArray kPartOnePdu = DeliverPdu("44", "00", "0F", "0500032A0301A061391DF4769701"); // "Part one", ref 2A, 1 of 3
inline const QByteArray kSixteenPdu = DeliverPdu("44", "00", "0F", "06080412340301D3349E5E2EBB01"); // "Sixteen", ref 1234
inline const char* const kFrom = "447700900123";
inline const char* const kCentre = "447802000332";
inline const char* const kStamp = "07/02/27,10:24:03+08";

} // namespace tessel::modemix::test
