#pragma once

#include "common/addressbook/contacto.h"
#include "pallor/contract/rulemessage.h"
#include "platform/data/dataaccess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tessel {

// One entry of a rule's exception list.
struct RuleException {
    qint16 ExType = 0; // severity, 0 the most severe .. 7 the least
    QString ExSource;
    qint32 ExNum = 0;
    QString ExDescription;
};

// The five results of ProccessData, for hosts that keep them together.
struct RuleOutcome {
    bool Remove = false;     // the item is dealt with and leaves its queue
    bool Exceptions = false; // fetch the exceptions with QueryExceptions
    bool HaltProc = false;   // no later rule runs on the item
    qint32 ErrorNum = 0;     // the run-time error that ended the call, or 0
    bool bAbort = false;     // the rule cannot work; processing stops
};

// The business-rule plug-in contract: every rule class (Inbound and
// Outbound of each Pallor library) presents these members. Classes are
// created by name ("SMS_Pallor_0.Inbound") through RuleLibrary.
//
// The host: Contacto, Init, then ProccessData once per queue item and
// QueryExceptions after a call that returned Exceptions True.
//
// Queue items: Inbound classes get an inbound SMS item (SMSQID, FromAddress,
// ToAddress, DTReceived, MessageID, ParentID, Segment, Content, DataCoding,
// Source, Subject, Body, Status, ...), Outbound classes a user's e-mail
// (GWQID, FromAddress, FromName, ToAddress, DTReceived, Subject, Body,
// Content, Source, ...). A rule that hands an SMS item off writes its Status
// (and ToAddress); the host stores those two fields of an item that stays in
// the queue when Status was written, and no other written field.
class BusinessRule {
public:
    using DataAccessFactory = std::function<std::unique_ptr<DataAccess>()>;

    virtual ~BusinessRule() = default;

    // The address book; the rule keeps the reference until its end.
    virtual void SetContacto(std::shared_ptr<Contacto> book) = 0;
    // Clears the exceptions, makes a new data-access object and loads the
    // rule's settings. A failure is thrown (ComError) and leaves the rule
    // uninitialised.
    virtual void Init() = 0;
    // Fills six name/value pairs (ObjectID, Name, Function, Version,
    // Customised, Info); returns the empty text.
    virtual QString GetRuleInfo(QStringList& NameInfo, QStringList& ValueInfo) = 0;
    // Opens the rule's settings window when one is available and returns
    // its caption.
    virtual QString Configure() = 0;
    virtual void ProccessData(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc,
                              qint32& ErrorNum, bool& bAbort) = 0;
    // The exception list, element 0 an empty placeholder; the list is then
    // emptied.
    virtual void QueryExceptions(QString& SrcObject, QList<qint16>& ExType, QStringList& ExSource,
                                 QList<qint32>& ExNum, QStringList& ExDescription) = 0;

    // Host hook: the data access under the rule's DataHandler from its next
    // Init on, so that the rule's reads and writes share the host's
    // connection and transaction. Without it the rule opens its own.
    virtual void SetDataAccessFactory(DataAccessFactory factory) = 0;
};

} // namespace tessel
