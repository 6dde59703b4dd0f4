#include "pallor/contract/ruleframe.h"

#include "common/data/datahandler.h"
#include "pallor/contract/ruleerrors.h"
#include "platform/settings/filestamp.h"
#include "platform/settings/settingsstore.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <exception>

namespace tessel {

namespace {

// An address inside the module that holds this code, for dladdr.
void moduleAnchor() {}

constexpr qint32 kObjectNotSet = 91;
constexpr qsizetype kMaxExceptions = 32767;

} // namespace

RuleFrame::RuleFrame(RuleClassInfo info) : info_(std::move(info)) {}

RuleFrame::~RuleFrame()
{
    // The data-access object goes first, so that no event arrives during the
    // rest of the end.
    oDataHandler_.reset();
    contacto_.reset();
}

void RuleFrame::SetContacto(std::shared_ptr<Contacto> book)
{
    contacto_ = std::move(book);
}

void RuleFrame::SetDataAccessFactory(DataAccessFactory factory)
{
    dataAccessFactory_ = std::move(factory);
    // The next Init makes a data handler over it.
    loadedStamp_.reset();
}

void RuleFrame::Init()
{
    // A library has its own settings code: its reads look at the settings
    // file once here, not once a value.
    const settings::HeldStamps settingsAtInit;
    initialised_ = false;
    ClearExceptions();
    // Reading the settings costs as much as a rule's work on an item: those
    // loaded, and the data handler that keeps a few of its own, serve on
    // while the file has not changed since.
    const QString path = settings::hiveFilePath(settings::Hive::LocalMachine);
    const std::optional<settings::FileStamp> stamp =
        SettingsInFileAlone() ? settings::settledStamp(path) : std::nullopt;
    if (oDataHandler_ && stamp && stamp == loadedStamp_ && path == loadedFrom_) {
        initialised_ = true;
        return;
    }
    loadedStamp_.reset();
    oDataHandler_.reset();
    oDataHandler_ = dataAccessFactory_ ? std::make_unique<DataHandler>(dataAccessFactory_)
                                       : std::make_unique<DataHandler>();
    QObject::connect(oDataHandler_.get(), &DataHandler::EventLog, oDataHandler_.get(),
                     [this](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                         OnDataEvent(DateTime, MessageType, Source, Message);
                     });
    LoadSettings();
    loadedStamp_ = stamp;
    loadedFrom_ = path;
    initialised_ = true;
}

QString RuleFrame::ObjectIdOf(const QString& fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    const qsizetype first = base.indexOf(QLatin1Char('_'));
    if (first < 0)
        return QString();
    const qsizetype next = base.indexOf(QLatin1Char('_'), first + 1);
    return next < 0 ? base.mid(first + 1) : base.mid(first + 1, next - first - 1);
}

QString RuleFrame::VersionText()
{
    return QStringLiteral("%1.%2.%3.").arg(TESSEL_RULE_VERSION_MAJOR).arg(TESSEL_RULE_VERSION_MINOR).arg(
        TESSEL_RULE_VERSION_PATCH);
}

QString RuleFrame::LibraryFileName() const
{
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &where) == 0 || !where.dli_fname)
        return QString();
    return QString::fromLocal8Bit(where.dli_fname);
}

QString RuleFrame::GetRuleInfo(QStringList& NameInfo, QStringList& ValueInfo)
{
    NameInfo = {QStringLiteral("ObjectID"), QStringLiteral("Name"),       QStringLiteral("Function"),
                QStringLiteral("Version"),  QStringLiteral("Customised"), QStringLiteral("Info")};
    ValueInfo = QStringList(6, QString());
    // Each pair on its own: one that fails leaves its value empty.
    try {
        ValueInfo[0] = ObjectIdOf(LibraryFileName());
    } catch (...) {
    }
    ValueInfo[1] = info_.Name;
    ValueInfo[2] = info_.Function;
    ValueInfo[3] = VersionText();
    ValueInfo[4] = QString();
    ValueInfo[5] = QStringLiteral("None");
    return QString();
}

QString RuleFrame::Configure()
{
    OpenSettingsWindow();
    return info_.Caption;
}

void RuleFrame::AddException(qint32 ExNum, const QString& ExDescription, qint32 ExType, const QString& ExSource)
{
    hasExceptions_ = true;
    if (ExceptionCount() >= kMaxExceptions)
        throw ComError(ruleerror::Overflow, ruleerror::kRuntimeSource, QStringLiteral("Overflow"));
    exType_.append(qint16(ExType));
    exSource_.append(ExSource);
    exNum_.append(ExNum);
    exDescription_.append(ExDescription);
}

void RuleFrame::ClearExceptions()
{
    // Cleared at every call and item: an empty list is kept, not made anew.
    if (exType_.size() == 1 && exSource_.size() == 1 && exNum_.size() == 1 && exDescription_.size() == 1)
        return;
    exType_ = {0};
    exSource_ = {QString()};
    exNum_ = {0};
    exDescription_ = {QString()};
}

void RuleFrame::RecordRunTimeError(const ComError& failure)
{
    const qint32 type = failure.number() == error::GenericFailure ? 4 : 3;
    AddException(failure.number(), failure.description(), type, failure.source());
}

void RuleFrame::QueryExceptions(QString& SrcObject, QList<qint16>& ExType, QStringList& ExSource,
                                QList<qint32>& ExNum, QStringList& ExDescription)
{
    SrcObject = info_.SourceWord + QStringLiteral(": (") + info_.Name + QStringLiteral(")");
    ExType = exType_;
    ExSource = exSource_;
    ExNum = exNum_;
    ExDescription = exDescription_;
    ClearExceptions();
}

void RuleFrame::OnDataEvent(const QString&, int MessageType, const QString& Source, const QString& Message)
{
    try {
        AddException(30, Message, MessageType, Source);
    } catch (const ComError&) {
        // A full list cannot take the report; the method's failure result
        // still reaches the rule.
    }
}

DataHandler& RuleFrame::Data() const
{
    if (!oDataHandler_)
        throw ComError(kObjectNotSet, ruleerror::kRuntimeSource,
                       QStringLiteral("Object variable or With block variable not set"));
    return *oDataHandler_;
}

Contacto& RuleFrame::Book() const
{
    if (!contacto_)
        throw ComError(kObjectNotSet, ruleerror::kRuntimeSource,
                       QStringLiteral("Object variable or With block variable not set"));
    return *contacto_;
}

void RuleFrame::ProccessData(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc,
                             qint32& ErrorNum, bool& bAbort)
{
    if (!initialised_) {
        AddException(0, QStringLiteral("Object has not been initialised correctly"), 3, info_.Name);
        Exceptions = true;
        bAbort = true;
        return;
    }
    ErrorNum = 0;
    Exceptions = false;
    Remove = false;
    if (info_.ClearsOnEntry)
        ClearExceptions();
    const settings::HeldStamps settingsAtItem;
    try {
        Process(Fields, Remove, Exceptions, HaltProc, ErrorNum, bAbort);
    } catch (const ComError& failure) {
        EndWithError(failure, ErrorNum, Exceptions);
    } catch (const std::exception& failure) {
        EndWithError(ComError(ruleerror::InternalError, ruleerror::kRuntimeSource, QString::fromLocal8Bit(failure.what())),
                     ErrorNum, Exceptions);
    }
}

void RuleFrame::EndWithError(const ComError& failure, qint32& ErrorNum, bool& Exceptions)
{
    ErrorNum = failure.number();
    try {
        RecordRunTimeError(failure);
    } catch (const ComError&) {
        // A full list cannot take it; ErrorNum still tells the host.
    }
    Exceptions = hasExceptions_;
}

} // namespace tessel
