// The entry points of libpallor_1.so: the sender access lists.
#include "pallor/1/emailaccessrule.h"
#include "pallor/1/smsaccessrule.h"
#include "pallor/1/window/emailaclwindow.h"
#include "pallor/1/window/smsaclwindow.h"
#include "pallor/contract/pluginexport.h"
#include "pallor/window/windowedrule.h"
#include "ui/messageboxes.h"
#include "ui/userlists/userpicklists.h"

#include <cstring>

namespace {

using tessel::RuleClassInfo;

tessel::ui::MessageBoxes& messageBoxes()
{
    // Built on the first call and kept until the program ends, because the window factories below
    // run later and both hand out this one object.
    static tessel::ui::QtMessageBoxes boxes;
    return boxes;
}

// Maps a class name to a new rule object; the match is exact and case-sensitive, and an unknown
// name gives null. Nothing here keeps the pointer, so it is the caller's to manage.
tessel::BusinessRule* createPallor1Rule(const char* className)
{
    using namespace tessel::pallor1;
    using tessel::pallor::WindowedBodyRule;
    // The window is made only when the lambda is called, so creating the rule opens none.
    if (std::strcmp(className, "Inbound") == 0)
        return new WindowedBodyRule<SmsAccessRule>(
            RuleClassInfo{QString::fromLatin1(SmsAccessRule::Name), QStringLiteral("SMS Access Control List handler"),
                          QStringLiteral("Pallor1"), QStringLiteral("SMS Access Control List Configuration"), false,
                          true},
            [] { return new SmsAccessListWindow(messageBoxes(), tessel::ui::smsUserPicker()); });
    // The name given here is the same constant the rule body uses as the source of its setting and
    // list exceptions.
    if (std::strcmp(className, "Outbound") == 0)
        return new WindowedBodyRule<EmailAccessRule>(
            RuleClassInfo{QString::fromLatin1(EmailAccessRule::Name), QStringLiteral("E-mail Access Control List handler"),
                          QStringLiteral("Pallor1"), QStringLiteral("E-mail Access Control List Configuration"), false,
                          false},
            [] { return new EmailAccessListWindow(messageBoxes(), tessel::ui::emailUserPicker()); });
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor1Rule)
