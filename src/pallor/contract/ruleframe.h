#pragma once

#include "pallor/contract/businessrule.h"
#include "platform/com/comerror.h"
#include "platform/settings/filestamp.h"

#include <QString>

#include <memory>
#include <optional>

namespace tessel {

class DataHandler;

// What distinguishes one rule class: its name, function, the source word of
// its exceptions and the caption of its settings window.
struct RuleClassInfo {
    QString Name;     // "SMS-2-Email"
    QString Function; // "SMS to E-mail rules handler"
    QString SourceWord; // "Pallor0"
    QString Caption;  // "SMS to E-mail Rules Configuration"
    // Pallor_0 empties the exception list at the start of each call; the
    // other libraries keep entries not fetched yet.
    bool ClearsOnEntry = false;
    // The Inbound classes (and Pallor_2 Outbound) skip a statement that used
    // a Null value instead of ending the call; see SkipNull.
    bool SkipsNullErrors = false;
};

// The class frame shared by every rule class: the exception list, the
// data-access object and its error relay, initialisation, the rule
// information, and ProccessData's entry checks and error trap. A rule class
// derives from it and supplies LoadSettings and Process.
class RuleFrame : public BusinessRule {
public:
    explicit RuleFrame(RuleClassInfo info);
    ~RuleFrame() override;

    void SetContacto(std::shared_ptr<Contacto> book) override;
    void Init() override;
    QString GetRuleInfo(QStringList& NameInfo, QStringList& ValueInfo) override;
    QString Configure() override;
    void ProccessData(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                      bool& bAbort) final;
    void QueryExceptions(QString& SrcObject, QList<qint16>& ExType, QStringList& ExSource, QList<qint32>& ExNum,
                         QStringList& ExDescription) override;
    void SetDataAccessFactory(DataAccessFactory factory) override;

    const RuleClassInfo& Info() const { return info_; }
    bool IsInitialised() const { return initialised_; }

    // The library's number in a file name: the part of the base name after
    // the first underscore, up to the next one ("libpallor_2.so" gives "2");
    // empty without an underscore.
    static QString ObjectIdOf(const QString& fileName);
    // "major.minor.revision." of the library.
    static QString VersionText();

protected:
    // Loads the class's settings; called by Init. May throw.
    virtual void LoadSettings() = 0;
    // True for a class whose settings all come from the machine's settings
    // file: Init then keeps those it loaded while the file is unchanged.
    virtual bool SettingsInFileAlone() const { return false; }
    // The rule's own steps, after the frame's entry checks. Run-time errors
    // are thrown as ComError and end in the frame's trap.
    virtual void Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                         bool& bAbort) = 0;
    // Shows the class's settings window, when the library has one.
    virtual void OpenSettingsWindow() {}
    // The file of the library that holds the class (for the ObjectID).
    virtual QString LibraryFileName() const;

    // Appends an exception; a full list (32767 entries) throws the overflow
    // error.
    void AddException(qint32 ExNum, const QString& ExDescription, qint32 ExType, const QString& ExSource);
    void ClearExceptions();
    // Turns a run-time error into an exception: type 4 for the generic
    // failure code, else 3.
    void RecordRunTimeError(const ComError& failure);
    bool HasExceptions() const { return hasExceptions_; }
    qsizetype ExceptionCount() const { return exNum_.size() - 1; }
    // Whether the list holds a data failure (30): the host then undoes the
    // item, with everything the rule wrote for it.
    bool HasDataFailure() const { return exNum_.contains(30); }

    // Runs one statement of a class that skips Null errors: a use of a Null
    // value abandons the statement and the call goes on. In other classes
    // the error ends the call like any other.
    template <typename Statement>
    void SkipNull(Statement&& statement)
    {
        try {
            statement();
        } catch (const ComError& failure) {
            if (!info_.SkipsNullErrors || failure.number() != 94)
                throw;
        }
    }

    DataHandler& Data() const;
    // The address book; throws the "object not set" run-time error when the
    // host gave none.
    Contacto& Book() const;

private:
    void EndWithError(const ComError& failure, qint32& ErrorNum, bool& Exceptions);
    void OnDataEvent(const QString& DateTime, int MessageType, const QString& Source, const QString& Message);

    RuleClassInfo info_;
    std::shared_ptr<Contacto> contacto_;
    std::unique_ptr<DataHandler> oDataHandler_;
    DataAccessFactory dataAccessFactory_;
    bool initialised_ = false;
    // The settings file as it was when the loaded settings were read and the
    // data handler made.
    QString loadedFrom_;
    std::optional<settings::FileStamp> loadedStamp_;
    bool hasExceptions_ = false;
    QList<qint16> exType_{0};
    QStringList exSource_{QString()};
    QList<qint32> exNum_{0};
    QStringList exDescription_{QString()};
};

} // namespace tessel
