// The entry points of libpallor_1.so: the sender access lists.
#include "pallor/1/emailaccessrule.h"
#include "pallor/1/framecontext.h"
#include "pallor/1/smsaccessrule.h"
#include "pallor/contract/pluginexport.h"

#include <cstring>

namespace {

using tessel::RuleClassInfo;

tessel::BusinessRule* createPallor1Rule(const char* className)
{
    using namespace tessel::pallor1;
    if (std::strcmp(className, "Inbound") == 0)
        return new tessel::pallor::BodyRule<SmsAccessRule>(
            RuleClassInfo{QString::fromLatin1(SmsAccessRule::Name), QStringLiteral("SMS Access Control List handler"),
                          QStringLiteral("Pallor1"), QStringLiteral("SMS Access Control List Configuration"), false,
                          true});
    if (std::strcmp(className, "Outbound") == 0)
        return new tessel::pallor::BodyRule<EmailAccessRule>(RuleClassInfo{
            QString::fromLatin1(EmailAccessRule::Name), QStringLiteral("E-mail Access Control List handler"),
            QStringLiteral("Pallor1"), QStringLiteral("E-mail Access Control List Configuration"), false, false});
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor1Rule)
