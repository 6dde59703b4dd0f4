#pragma once

#include "pallor/1/rulecontext.h"
#include "pallor/contract/ruleframe.h"

#include <functional>

namespace tessel {
class Contacto;
class RuleMessage;
} // namespace tessel

namespace tessel::pallor {

// A rule body's view of its class frame: the frame's data-access object,
// its exception list and the address book the host handed in.
class FrameContext : public RuleContext {
public:
    using AddFn = std::function<void(qint32, const QString&, qint32, const QString&)>;
    using BookFn = std::function<Contacto&()>;

    FrameContext(DataHandler& data, AddFn add, BookFn book);

    DataHandler& Data() override { return data_; }
    void AddException(qint32 number, const QString& description, qint32 type, const QString& source) override;
    qint32 LoadSMSUsers() override;
    bool LookupSMSUser(QString& emailAddress, QString& mobileNumber, QString& userName, QString& department) override;
    bool LookupEmailUser(const QString& emailAddress, QString& userName, QString& department) override;

private:
    DataHandler& data_;
    AddFn add_;
    BookFn book_;
};

// The host's queue item as a rule body reads it: a Null field reads as the
// empty text; a written field is marked for the host.
class FrameMessage : public MessageFields {
public:
    explicit FrameMessage(RuleMessage& message) : message_(message) {}
    QString Text(const QString& name) const override;
    void SetText(const QString& name, const QString& value) override;

private:
    RuleMessage& message_;
};

// A rule class of the access and content libraries: the shared frame around
// one rule body (Load and Process).
template <typename Body>
class BodyRule : public RuleFrame {
public:
    explicit BodyRule(RuleClassInfo info) : RuleFrame(std::move(info)) {}

protected:
    void LoadSettings() override
    {
        FrameContext context = makeContext();
        body_.Load(context);
    }

    void Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                 bool&) override
    {
        FrameContext context = makeContext();
        FrameMessage message(Fields);
        const Verdict verdict = body_.Process(context, message);
        Remove = verdict.remove;
        if (verdict.haltProc)
            HaltProc = *verdict.haltProc;
        ErrorNum = verdict.errorNum;
        Exceptions = HasExceptions();
    }

private:
    FrameContext makeContext()
    {
        return FrameContext(
            Data(),
            [this](qint32 number, const QString& description, qint32 type, const QString& source) {
                AddException(number, description, type, source);
            },
            [this]() -> Contacto& { return Book(); });
    }

    Body body_;
};

} // namespace tessel::pallor
