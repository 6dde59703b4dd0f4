#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// `tessel-modemix --query` runs the driver once in query mode with trial
// global values given on its command line (the stored ones stand in for any
// left out) and writes what the driver reports to standard output, one record
// per line: fields separated by TAB, backslash, TAB, CR and LF escaped as
// \\ \t \r \n, UTF-8, LF at the end.
//
//   log     DateTime  MessageType  Source  Message
//   port    COMPortNum
//   device  Manufacturer  Model  Revision  SerialNo  COMPort
//   done    1 when Init opened and initialised its devices, else 0
//
// "done" comes last, after the devices have been shut down again.
namespace tessel::modemix::query {

inline constexpr char kQuerySwitch[] = "--query";

inline const QString kLogRecord = QStringLiteral("log");
inline const QString kPortRecord = QStringLiteral("port");
inline const QString kDeviceRecord = QStringLiteral("device");
inline const QString kDoneRecord = QStringLiteral("done");

// The trial global values of a run; a value left empty is read from the store.
struct QueryChoices {
    std::optional<qint16> CommsMode;      // --comms-mode 0|1
    std::optional<qint16> DSRCheck;       // --dsr-check 0|1
    std::optional<qint16> COMPortLogging; // --com-port-logging 0|1

    bool operator==(const QueryChoices&) const = default;
};

// The command line of a run, "--query" first.
QStringList QueryArguments(const QueryChoices& choices);

// Reads the arguments after "--query". False, with the reason, for an unknown
// switch, a missing value or a value other than 0 or 1.
bool ParseQueryArguments(const QStringList& arguments, QueryChoices& choices, QString& error);

// One record as a line, LF included.
QByteArray EncodeRecord(const QStringList& fields);

// The fields of one line (its LF or CR LF already removed or not). An escape
// that is not one of the four stands for the character after the backslash.
QStringList DecodeRecord(const QByteArray& line);

} // namespace tessel::modemix::query
