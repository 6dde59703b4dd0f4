// The entry points of libpallor_2.so: the content rules.
#include "pallor/2/contentrule.h"
#include "pallor/2/keywordrule.h"
#include "pallor/2/window/contentwindows.h"
#include "pallor/2/window/keywordwindows.h"
#include "pallor/contract/pluginexport.h"
#include "pallor/window/windowedrule.h"
#include "ui/messageboxes.h"
#include "ui/userlists/userpicklists.h"

#include <cstring>

namespace {

using tessel::RuleClassInfo;

// The static is built on the first call and outlives the windows, which matters because
// ContentSettingsWindow keeps only a reference to it.
tessel::ui::MessageBoxes& windowBoxes()
{
    static tessel::ui::QtMessageBoxes boxes;
    return boxes;
}

// The keyword rule keeps no address book; Configure shows its keyword list.
class KeywordRuleClass : public tessel::pallor::WindowedBodyRule<tessel::pallor2::KeywordRule> {
public:
    // The base gets a function that makes the window rather than a window, so creating it is left
    // to the base.
    KeywordRuleClass()
        : WindowedBodyRule(RuleClassInfo{QString::fromLatin1(tessel::pallor2::KeywordRule::Name),
                                         QStringLiteral("E-mail Exception Control List handler"),
                                         QStringLiteral("Pallor2"),
                                         QStringLiteral("E-mail Exception Control List Configuration"), false, true},
                           [] { return new tessel::pallor2::KeywordListWindow(windowBoxes()); })
    {
    }
    // The pointer is dropped on return, so the rule takes no share in the object's lifetime.
    void SetContacto(std::shared_ptr<tessel::Contacto>) override {}
};

// Names are compared exactly, with case, and className must not be null. The new rule is not kept
// here, so deleting it falls to the caller.
tessel::BusinessRule* createPallor2Rule(const char* className)
{
    using namespace tessel::pallor2;
    if (std::strcmp(className, "Inbound") == 0)
        // Configure shows the hand-off settings and the criteria.
        return new tessel::pallor::WindowedBodyRule<ContentRule>(
            RuleClassInfo{QString::fromLatin1(ContentRule::Name), QStringLiteral("SMS Exception Control List handler"),
                          QStringLiteral("Pallor2"), QStringLiteral("SMS Exception Control List Configuration"), false,
                          true},
            [] {
                // The pickers are fetched when the window is made, not when the rule is.
                return new ContentSettingsWindow(windowBoxes(), tessel::ui::smsUserPicker(),
                                                 tessel::ui::emailUserPicker());
            });
    if (std::strcmp(className, "Outbound") == 0)
        return new KeywordRuleClass();
    // An unknown name is answered with null, not an exception.
    return nullptr;
}

} // namespace

// The function has internal linkage, so it is reached from outside through this macro and not by
// its own name.
TESSEL_EXPORT_RULES(createPallor2Rule)
