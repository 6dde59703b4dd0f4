#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace tessel {
class DataHandler;
}

// What the bodies of the access and content rules need of the rule class
// around them: the class's data-access object, its exception list, the
// address book and the queue item. Keeping the bodies behind this small
// interface lets the plug-in classes stay thin and the bodies testable.
namespace tessel::pallor {

class RuleContext {
public:
    virtual ~RuleContext() = default;

    virtual DataHandler& Data() = 0;
    virtual void AddException(qint32 number, const QString& description, qint32 type, const QString& source) = 0;

    // The address book handed in through Contacto.
    virtual qint32 LoadSMSUsers() = 0;
    virtual bool LookupSMSUser(QString& emailAddress, QString& mobileNumber, QString& userName,
                               QString& department) = 0;
    virtual bool LookupEmailUser(const QString& emailAddress, QString& userName, QString& department) = 0;
};

// The queue item handed to the rule: fields by name, some written back.
class MessageFields {
public:
    virtual ~MessageFields() = default;
    // A field's value as text; a missing or Null field reads as empty.
    virtual QString Text(const QString& name) const = 0;
    virtual void SetText(const QString& name, const QString& value) = 0;
};

// What a rule body decided about one item. HaltProc is changed only when set.
struct Verdict {
    bool remove = false;
    std::optional<bool> haltProc;
    qint32 errorNum = 0;
};

// Exception numbers the rules use.
namespace exnum {
inline constexpr qint32 RefusedSender = 21;
inline constexpr qint32 NoticeUndeliverable = 22;
inline constexpr qint32 ExcludedContent = 24;
// A setting or row that cannot be read as the rule needs it, as the type
// mismatch it would have been; and a list that could not be loaded.
inline constexpr qint32 TypeMismatch = 13;
inline constexpr qint32 ListNotLoaded = 91;
} // namespace exnum

} // namespace tessel::pallor
