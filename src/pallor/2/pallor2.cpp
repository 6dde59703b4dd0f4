// The entry points of libpallor_2.so: the content rules.
#include "pallor/1/framecontext.h"
#include "pallor/2/contentrule.h"
#include "pallor/2/keywordrule.h"
#include "pallor/2/window/contentwindows.h"
#include "pallor/2/window/keywordwindows.h"
#include "pallor/contract/pluginexport.h"
#include "pallor/window/settingswindowslot.h"
#include "ui/messageboxes.h"

#include <cstring>

namespace {

using tessel::RuleClassInfo;

tessel::SettingsWindowSlot& keywordWindow()
{
    static tessel::SettingsWindowSlot slot;
    return slot;
}

tessel::SettingsWindowSlot& contentWindow()
{
    static tessel::SettingsWindowSlot slot;
    return slot;
}

// Configure of the SMS content rule shows its hand-off settings and criteria.
// The user pick lists are handed in by whoever provides them; until then
// their "..." buttons stay disabled.
class ContentRuleClass : public tessel::pallor::BodyRule<tessel::pallor2::ContentRule> {
public:
    ContentRuleClass()
        : BodyRule(RuleClassInfo{QString::fromLatin1(tessel::pallor2::ContentRule::Name),
                                 QStringLiteral("SMS Exception Control List handler"), QStringLiteral("Pallor2"),
                                 QStringLiteral("SMS Exception Control List Configuration"), false, true})
    {
    }
    ~ContentRuleClass() override { contentWindow().CloseOpenedBy(this); }

protected:
    void OpenSettingsWindow() override
    {
        contentWindow().Show(this, [] {
            static tessel::ui::QtMessageBoxes boxes;
            return new tessel::pallor2::ContentSettingsWindow(boxes, tessel::ui::UserPicker(),
                                                              tessel::ui::UserPicker());
        });
    }
};

// The keyword rule keeps no address book; Configure shows its keyword list.
class KeywordRuleClass : public tessel::pallor::BodyRule<tessel::pallor2::KeywordRule> {
public:
    KeywordRuleClass()
        : BodyRule(RuleClassInfo{QString::fromLatin1(tessel::pallor2::KeywordRule::Name),
                                 QStringLiteral("E-mail Exception Control List handler"), QStringLiteral("Pallor2"),
                                 QStringLiteral("E-mail Exception Control List Configuration"), false, true})
    {
    }
    ~KeywordRuleClass() override { keywordWindow().CloseOpenedBy(this); }
    void SetContacto(std::shared_ptr<tessel::Contacto>) override {}

protected:
    void OpenSettingsWindow() override
    {
        keywordWindow().Show(this, [] {
            static tessel::ui::QtMessageBoxes boxes;
            return new tessel::pallor2::KeywordListWindow(boxes);
        });
    }
};

tessel::BusinessRule* createPallor2Rule(const char* className)
{
    using namespace tessel::pallor2;
    if (std::strcmp(className, "Inbound") == 0)
        return new ContentRuleClass();
    if (std::strcmp(className, "Outbound") == 0)
        return new KeywordRuleClass();
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor2Rule)
