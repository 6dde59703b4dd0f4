#pragma once

#include <QtGlobal>

// The connectors enabled for the current run of the transport service. One
// value per process, shared by the service class and both halves; the same
// numbers name a connector in the Connector field of SMS items.
namespace tessel::linkwell {

namespace connector {
inline constexpr quint8 None = 0;
inline constexpr quint8 Modem = 1;        // GSM modem driver
inline constexpr quint8 PhoneAdaptor = 2; // phone-adaptor library
inline constexpr quint8 SecondXml = 4;    // second XML carrier (settings only, no send path)
inline constexpr quint8 Xml = 8;          // XML carrier
inline constexpr quint8 Mail = 16;        // e-mail carrier (SMTP out, POP3 in)
inline constexpr quint8 FileQueue = 32;   // item restored from the file queue
} // namespace connector

quint8 ConnectorMask();
void SetConnectorMask(quint8 mask);

inline bool HasConnector(quint8 mask, quint8 bit)
{
    return (mask & bit) != 0;
}

} // namespace tessel::linkwell
