/*
 * Turns a creation name such as "SMS_Pallor_0.Inbound" into a rule object made by a shared
 * library. Create splits the name, maps its project part to a file in the plug-in folder, loads or
 * reuses that library, checks its contract version and calls its factory. The returned pointer's
 * deleter holds a reference to the library, which keeps the code loaded for as long as the object
 * lives.
 */
#include "pallor/contract/rulelibrary.h"

#include "pallor/contract/pluginexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QMutex>

namespace tessel {

namespace {

QString& pluginDirOverride()
{
    static QString dir;
    return dir;
}

QMutex& librariesMutex()
{
    static QMutex mutex;
    return mutex;
}

// Libraries stay loaded while an object of theirs lives; a weak entry lets a
// second object share the loaded library.
QHash<QString, std::weak_ptr<QLibrary>>& loadedLibraries()
{
    static QHash<QString, std::weak_ptr<QLibrary>> libraries;
    return libraries;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The lock is held across the load, so two threads asking for one path cannot both load it. An
// expired entry yields null from lock(), and the new library then replaces it under the same key.
std::shared_ptr<QLibrary> loadLibrary(const QString& path, QString* error)
{
    QMutexLocker lock(&librariesMutex());
    if (auto kept = loadedLibraries().value(path).lock())
        return kept;
    // Destroying a QLibrary does not unload it, hence the explicit unload() when the last
    // reference goes.
    auto library = std::shared_ptr<QLibrary>(new QLibrary(path), [](QLibrary* lib) {
        lib->unload();
        delete lib;
    });
    if (!library->load()) {
        setError(error, QStringLiteral("The rule library '%1' cannot be loaded: %2").arg(path, library->errorString()));
        return nullptr;
    }
    loadedLibraries().insert(path, library);
    return library;
}

} // namespace

// The first non-empty source wins: the override, then the environment variable, then the lib
// folder beside the executable's own, so a program in /opt/x/bin uses /opt/x/lib.
QString RuleLibrary::PluginDir()
{
    if (!pluginDirOverride().isEmpty())
        return pluginDirOverride();
    const QByteArray fromEnvironment = qgetenv("TESSEL_PLUGIN_DIR");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lib"));
}

// An empty dir cancels the override. Libraries already loaded are unaffected.
void RuleLibrary::SetPluginDir(const QString& dir)
{
    pluginDirOverride() = dir;
}

// "SMS_Pallor_0" loses its prefix, in whatever case, and becomes "libpallor_0.so".
QString RuleLibrary::FileNameOf(const QString& libraryName)
{
    QString name = libraryName;
    if (name.startsWith(QStringLiteral("SMS_"), Qt::CaseInsensitive))
        name = name.mid(4);
    return QStringLiteral("lib") + name.toLower() + QStringLiteral(".so");
}

std::shared_ptr<BusinessRule> RuleLibrary::Create(const QString& creationName, QString* error)
{
    const qsizetype dot = creationName.lastIndexOf(QLatin1Char('.'));
    // Rejects a missing or leading dot (-1 or 0) and an empty class name after a trailing one.
    // With "A.B.Inbound" the project is "A.B", which the character check below refuses for its
    // dot.
    if (dot <= 0 || dot == creationName.size() - 1) {
        setError(error, QStringLiteral("'%1' is not a rule creation name.").arg(creationName));
        return nullptr;
    }
    const QString project = creationName.left(dot);
    const QString className = creationName.mid(dot + 1);
    // Only plain library names: the name must never lead out of the folder.
    for (const QChar c : project)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_')) {
            setError(error, QStringLiteral("'%1' is not a rule library name.").arg(project));
            return nullptr;
        }

    const QString path = QDir(PluginDir()).absoluteFilePath(FileNameOf(project));
    std::shared_ptr<QLibrary> library = loadLibrary(path, error);
    if (!library)
        return nullptr;
    auto contract = reinterpret_cast<TesselRuleContractFn>(library->resolve("tessel_rule_contract_version"));
    auto create = reinterpret_cast<TesselCreateRuleFn>(library->resolve("tessel_create_rule"));
    // resolve() gives null for an absent symbol, so both pointers are tested before contract() is
    // called. The version must match before an object is made, because its virtual calls rely on
    // the same BusinessRule layout.
    if (!contract || !create || contract() != TESSEL_RULE_CONTRACT_VERSION) {
        setError(error, QStringLiteral("'%1' is not a rule library of this version.").arg(path));
        return nullptr;
    }
    // The UTF-8 buffer lives only until this statement ends, so the factory must not keep the
    // pointer.
    BusinessRule* rule = create(className.toUtf8().constData());
    if (!rule) {
        setError(error, QStringLiteral("The rule library '%1' has no class '%2'.").arg(path, className));
        return nullptr;
    }
    // The object is destroyed by its library's code, before the library may
    // go.
    return std::shared_ptr<BusinessRule>(rule, [library](BusinessRule* object) { delete object; });
}

} // namespace tessel
