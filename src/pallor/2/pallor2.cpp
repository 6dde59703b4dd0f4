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

using tessel::SettingsWindowSlot;

// A rule class whose Configure shows its window in `slot`; the window goes
// with the object that opened it.
template <typename Body>
class WindowedRule : public tessel::pallor::BodyRule<Body> {
public:
    WindowedRule(RuleClassInfo info, SettingsWindowSlot& slot, SettingsWindowSlot::Maker make)
        : tessel::pallor::BodyRule<Body>(std::move(info)), slot_(slot), make_(std::move(make))
    {
    }
    ~WindowedRule() override { slot_.CloseOpenedBy(this); }

protected:
    void OpenSettingsWindow() override { slot_.Show(this, make_); }

private:
    SettingsWindowSlot& slot_;
    SettingsWindowSlot::Maker make_;
};

tessel::ui::MessageBoxes& windowBoxes()
{
    static tessel::ui::QtMessageBoxes boxes;
    return boxes;
}

// Configure of the SMS content rule shows its hand-off settings and criteria.
// The user pick lists are handed in by whoever provides them; until then
// their "..." buttons stay disabled.
tessel::BusinessRule* newContentRule()
{
    static SettingsWindowSlot slot;
    return new WindowedRule<tessel::pallor2::ContentRule>(
        RuleClassInfo{QString::fromLatin1(tessel::pallor2::ContentRule::Name),
                      QStringLiteral("SMS Exception Control List handler"), QStringLiteral("Pallor2"),
                      QStringLiteral("SMS Exception Control List Configuration"), false, true},
        slot, [] {
            return new tessel::pallor2::ContentSettingsWindow(windowBoxes(), tessel::ui::UserPicker(),
                                                              tessel::ui::UserPicker());
        });
}

// The keyword rule keeps no address book; Configure shows its keyword list.
class KeywordRuleClass : public WindowedRule<tessel::pallor2::KeywordRule> {
public:
    using WindowedRule::WindowedRule;
    void SetContacto(std::shared_ptr<tessel::Contacto>) override {}
};

tessel::BusinessRule* newKeywordRule()
{
    static SettingsWindowSlot slot;
    return new KeywordRuleClass(
        RuleClassInfo{QString::fromLatin1(tessel::pallor2::KeywordRule::Name),
                      QStringLiteral("E-mail Exception Control List handler"), QStringLiteral("Pallor2"),
                      QStringLiteral("E-mail Exception Control List Configuration"), false, true},
        slot, [] { return new tessel::pallor2::KeywordListWindow(windowBoxes()); });
}

tessel::BusinessRule* createPallor2Rule(const char* className)
{
    if (std::strcmp(className, "Inbound") == 0)
        return newContentRule();
    if (std::strcmp(className, "Outbound") == 0)
        return newKeywordRule();
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor2Rule)
