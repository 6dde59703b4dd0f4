// A rule library for the rules host's tests: an Outbound rule that keeps to
// a data access of its own, never the one the host offers, and passes every
// item on to the next rule. The host cannot see what such a rule writes.
#include "pallor/contract/pluginexport.h"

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
