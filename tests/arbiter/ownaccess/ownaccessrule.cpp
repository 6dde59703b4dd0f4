// A rule library for the rules host's tests: an Outbound rule that keeps to
// a data access of its own, never the one the host offers, and passes every
// item on to the next rule. The host cannot see what such a rule writes.
// While the home holds the file rule-hold, the rule holds as a slow one
// would: it makes the file rule-held beside it and waits for rule-go.
#include "pallor/contract/pluginexport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstring>

namespace {

class OwnAccessRule : public tessel::BusinessRule {
public:
    void SetContacto(std::shared_ptr<tessel::Contacto>) override {}
    void Init() override {}
    QString GetRuleInfo(QStringList& NameInfo, QStringList& ValueInfo) override
    {
        NameInfo.clear();
        ValueInfo.clear();
        return QString();
    }
    QString Configure() override { return QString(); }
    void ProccessData(tessel::RuleMessage&, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                      bool& bAbort) override
    {
        const QString home = qEnvironmentVariable("TESSEL_HOME");
        if (QFile::exists(home + QStringLiteral("/rule-hold"))) {
            QFile held(home + QStringLiteral("/rule-held"));
            (void)held.open(QIODevice::WriteOnly);
            const QDeadlineTimer deadline(20000);
            while (!QFile::exists(home + QStringLiteral("/rule-go")) && !deadline.hasExpired())
                QThread::msleep(5);
        }
        Remove = false;
        Exceptions = false;
        HaltProc = false;
        ErrorNum = 0;
        bAbort = false;
    }
    void QueryExceptions(QString& SrcObject, QList<qint16>& ExType, QStringList& ExSource, QList<qint32>& ExNum,
                         QStringList& ExDescription) override
    {
        SrcObject.clear();
        ExType = {0};
        ExSource = {QString()};
        ExNum = {0};
        ExDescription = {QString()};
    }
    void SetDataAccessFactory(DataAccessFactory) override {}
};

tessel::BusinessRule* createRule(const char* className)
{
    return std::strcmp(className, "Outbound") == 0 ? new OwnAccessRule() : nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createRule)
