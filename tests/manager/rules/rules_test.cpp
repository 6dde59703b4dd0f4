// The business-rule list: which plug-ins show, in which order, their switches
// in the settings store, the information pane, and Configure opening a
// plug-in's settings window.
#include "manager/images.h"
#include "common/settings/reglib.h"
#include "manager/fakeshell.h"
#include "manager/rules/rulesview.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/guienv.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>

namespace tessel::test {
namespace {

using manager::rules::RulesModel;
using manager::rules::RulesView;

// Checks the rule list twice: RulesModel over made-up plug-ins, and RulesView over the plug-ins in
// the build's lib directory. The model asks a Creator callback for names such as
// SMS_Pallor_1.Inbound and gets a rule object or null. Whether a rule is on is kept apart from the
// plug-in, as a value in the settings store for each number and direction; the helpers here read
// and write that store directly. A switch must be stored before refresh(), which builds the rows.
// Rule type 1 stands for inbound and 2 for outbound.
const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");

// Number and direction both go into the key, so the two directions of one rule have separate
// switches: (2, "Inbound") ends in \Pallor\BusObject_2\Inbound.
QString switchKey(int number, const char* direction)
{
    return kRoot + QStringLiteral("\\Pallor\\BusObject_%1\\").arg(number) + QString::fromLatin1(direction);
}

// The default "<absent>" tells a switch that was never written from one written as "0".
QString storedSwitch(int number, const char* direction)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, switchKey(number, direction), QStringLiteral("Enabled"),
                          RegValueType::String, QStringLiteral("<absent>"), value);
    return value.toString();
}

void storeSwitch(int number, const char* direction, const char* value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, switchKey(number, direction), QStringLiteral("Enabled"),
                           RegValueType::String, QString::fromLatin1(value));
}

// A rule that tells what it is given; only GetRuleInfo and Configure are used.
class InfoRule : public BusinessRule {
public:
    InfoRule(QStringList names, QStringList values) : names_(std::move(names)), values_(std::move(values)) {}
    void SetContacto(std::shared_ptr<Contacto>) override {}
    void Init() override {}
    // The two lists run in parallel: the value at an index belongs to the name at the same index.
    QString GetRuleInfo(QStringList& NameInfo, QStringList& ValueInfo) override
    {
        NameInfo = names_;
        ValueInfo = values_;
        return QString();
    }
    // value(0) gives an empty string when the list is empty, where an index would be out of range.
    QString Configure() override { return QStringLiteral("Caption ") + values_.value(0); }
    void ProccessData(RuleMessage&, bool&, bool&, bool&, qint32&, bool&) override {}
    void QueryExceptions(QString&, QList<qint16>&, QStringList&, QList<qint32>&, QStringList&) override {}
    void SetDataAccessFactory(DataAccessFactory) override {}

private:
    QStringList names_;
    QStringList values_;
};

// Plug-ins by creation name; every name asked for is kept.
struct FakePlugins {
    // Creation name to the rule's info names and values; a name not in the map is a plug-in that
    // does not exist.
    std::map<QString, std::pair<QStringList, QStringList>> classes;
    QStringList asked;

    // The texts are derived from the name, so add(1, "Inbound", "SMS ACL") makes
    // SMS_Pallor_1.Inbound with the function "Does SMS ACL" and the info "About SMS ACL". Adding
    // the same number and direction again replaces the entry. Number 0 is the one listed as Last.
    void add(int number, const char* direction, const QString& name, const QString& customised = QString())
    {
        classes[QStringLiteral("SMS_Pallor_%1.%2").arg(number).arg(QString::fromLatin1(direction))] = {
            {"ObjectID", "Name", "Function", "Version", "Customised", "Info"},
            {QString::number(number), name, QStringLiteral("Does ") + name, QStringLiteral("1.0.0."), customised,
             QStringLiteral("About ") + name}};
    }
    // The callback keeps a pointer to this object, which must therefore outlive the model. It does
    // so as a fixture member, the models being local to the tests.
    RulesModel::Creator creator()
    {
        return [this](const QString& name) -> std::shared_ptr<BusinessRule> {
            // Noted before the lookup, so names without a class are counted as well.
            asked << name;
            const auto it = classes.find(name);
            if (it == classes.end())
                return nullptr;
            return std::make_shared<InfoRule>(it->second.first, it->second.second);
        };
    }
};

class RulesModelTest : public ::testing::Test {
protected:
    GuiHome home;
    FakePlugins plugins;
};

// One short text for each row, such as "1=Enabled", so that order and status are compared
// together.
QStringList orders(const RulesModel& model)
{
    QStringList result;
    for (const auto& row : model.rows())
        result << row.order + QLatin1Char('=') + row.status;
    return result;
}

TEST_F(RulesModelTest, ListsOneToNineThenTheLastRule)
{
    plugins.add(0, "Inbound", QStringLiteral("SMS-2-Email"));
    plugins.add(2, "Inbound", QStringLiteral("SMS ECL"));
    plugins.add(1, "Inbound", QStringLiteral("SMS ACL"));
    plugins.add(1, "Outbound", QStringLiteral("Email ACL"));
    plugins.add(0, "Outbound", QStringLiteral("Email-2-SMS"));
    storeSwitch(1, "Inbound", "1");
    storeSwitch(0, "Inbound", "0");
    storeSwitch(2, "Outbound", "1"); // the other direction's switch

    RulesModel model(plugins.creator());
    model.setRuleType(1);
    model.refresh();
    // Rule 2 is off because its stored "1" belongs to the outbound side. The last rule shows
    // Enabled in spite of the "0" stored for it.
    EXPECT_EQ(orders(model), (QStringList{"1=Enabled", "2=Disabled", "Last=Enabled"}));
    // Numbers 1 to 9 and then 0, for one direction only; a number without a class does not end the
    // search.
    EXPECT_EQ(plugins.asked.size(), 10);
    EXPECT_EQ(plugins.asked.last(), QStringLiteral("SMS_Pallor_0.Inbound"));
    EXPECT_FALSE(model.currentRule()) << "the refresh releases the rule object";

    model.setRuleType(2);
    model.refresh();
    // Rule 1 has its "1" on the inbound side and so is off here. Rule 2 has an outbound switch but
    // no class, and a switch alone makes no row.
    EXPECT_EQ(orders(model), (QStringList{"1=Disabled", "Last=Enabled"})) << "rule 2 has no outbound class";
}

TEST_F(RulesModelTest, RuleWithoutNameIsLeftOut)
{
    // The class exists and can be created, but its empty name keeps it off the list.
    plugins.add(3, "Inbound", QString());
    plugins.add(0, "Inbound", QStringLiteral("SMS-2-Email"));
    RulesModel model(plugins.creator());
    // No rule type was set: a new model lists the inbound rules.
    model.refresh();
    EXPECT_EQ(orders(model), (QStringList{"Last=Enabled"}));
}

TEST_F(RulesModelTest, EnableDisableWritesTheSwitchOfItsDirection)
{
    plugins.add(2, "Outbound", QStringLiteral("Email ECL"));
    plugins.add(0, "Outbound", QStringLiteral("Email-2-SMS"));
    RulesModel model(plugins.creator());
    model.setRuleType(2);
    model.refresh();

    // The argument is a row, not a rule number: row 0 is rule 2. It has no stored switch, which
    // counts as off, so the first toggle writes "1".
    EXPECT_EQ(model.toggleStatus(0), RulesModel::Toggle::Changed);
    EXPECT_EQ(storedSwitch(2, "Outbound"), QStringLiteral("1"));
    EXPECT_EQ(storedSwitch(2, "Inbound"), QStringLiteral("<absent>"));
    EXPECT_EQ(model.rows()[0].status, QStringLiteral("Enabled"));
    EXPECT_EQ(model.toggleStatus(0), RulesModel::Toggle::Changed);
    // Switching off writes "0"; the value is not deleted.
    EXPECT_EQ(storedSwitch(2, "Outbound"), QStringLiteral("0"));

    // Row 1 is the last rule. The refusal leaves the store untouched, as the next check shows.
    EXPECT_EQ(model.toggleStatus(1), RulesModel::Toggle::LastRule);
    EXPECT_EQ(storedSwitch(0, "Outbound"), QStringLiteral("<absent>"));
    EXPECT_EQ(model.toggleStatus(-1), RulesModel::Toggle::NoRow);
}

TEST_F(RulesModelTest, InformationPaneText)
{
    plugins.add(1, "Inbound", QStringLiteral("SMS ACL"));
    plugins.add(0, "Inbound", QStringLiteral("SMS-2-Email"), QStringLiteral("for Acme"));
    RulesModel model(plugins.creator());
    model.refresh();
    // An empty Customised value drops its whole line, so Version is followed directly by Other
    // Information. The second rule has a value and gets the line.
    EXPECT_EQ(model.infoText(0).value_or(QString()),
              QStringLiteral("Business Rule ID: 1\r\nName: SMS ACL\r\nFunction: Does SMS ACL\r\nVersion: 1.0.0.\r\n"
                             "Other Information: About SMS ACL"));
    EXPECT_TRUE(model.infoText(1).value_or(QString()).contains(QStringLiteral("\r\nCustomised: for Acme\r\n")));
    // Two rows only, so index 2 is past the end and gives no text at all.
    EXPECT_FALSE(model.infoText(2).has_value());
}

TEST_F(RulesModelTest, LaterOfTwoEqualKeysWinsWithoutRegardToCase)
{
    auto& entry = plugins.classes[QStringLiteral("SMS_Pallor_4.Inbound")];
    // "NAME" and "Name" count as one key and the second value replaces the first. The lower-case
    // "objectid" still supplies the order, 4.
    entry = {{"objectid", "NAME", "Name"}, {"4", "first", "second"}};
    RulesModel model(plugins.creator());
    model.refresh();
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_EQ(model.rows()[0].name, QStringLiteral("second"));
    EXPECT_EQ(model.rows()[0].order, QStringLiteral("4"));
}

// The view over the real plug-ins.
class RulesViewTest : public ::testing::Test {
protected:
    GuiHome home;
    FakeShell shell;
    // The directory is set before a view is built, since the views here load their rules from it.
    void SetUp() override { RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib")); }

    // The row must exist: topLevelItem() gives null outside the list, and the second line calls
    // through that pointer.
    static void select(RulesView& view, int row)
    {
        view.list()->setCurrentItem(view.list()->topLevelItem(row));
        view.list()->topLevelItem(row)->setSelected(true);
    }
};

TEST_F(RulesViewTest, InboundRulesOfTheInstalledPlugins)
{
    storeSwitch(1, "Inbound", "1");
    RulesView view(shell);
    view.resize(700, 400);
    view.setKind(1);
    view.refresh();
    view.show();
    QTreeWidget* list = view.list();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Order, name and status of each row. Only rule 1 was given a switch, so rule 2 is off, and
    // the last rule is on without one.
    const char* expected[][3] = {{"1", "SMS ACL", "Enabled"}, {"2", "SMS ECL", "Disabled"}, {"Last", "SMS-2-Email", "Enabled"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(list->topLevelItem(row)->text(column), QString::fromLatin1(expected[row][column]));

    select(view, 1);
    // Button 6 shows the information pane, and the same button hides it again below.
    view.buttonClicked(6);
    EXPECT_TRUE(view.infoPane()->isVisible());
    // The model's text breaks lines with \r\n, but the text widget hands them back as \n.
    EXPECT_TRUE(view.infoPane()->toPlainText().startsWith(QStringLiteral("Business Rule ID: 2\nName: SMS ECL\n")));
    saveSnapshot(&view, QStringLiteral("manager_frmRules_inbound"));
    view.buttonClicked(6);
    EXPECT_FALSE(view.infoPane()->isVisible());

    select(view, 2);
    // Button 8 changes the status. For the last rule it brings a message through the shell
    // instead.
    view.buttonClicked(8);
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].title, QStringLiteral("Unable to change status"));
    EXPECT_EQ(shell.recorded.shown[0].text, QStringLiteral("Please Note: The last rule cannot be disabled"));

    select(view, 1);
    view.buttonClicked(8);
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("Enabled"));
    EXPECT_EQ(storedSwitch(2, "Inbound"), QStringLiteral("1"));
    // The state's picture changes with its word, without a reload.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their images
    // compared.
    EXPECT_EQ(picture(list->topLevelItem(1)->icon(2)), picture(manager::managerIcon(manager::Image::Enabled)));
    view.buttonClicked(8);
    EXPECT_EQ(picture(list->topLevelItem(1)->icon(2)), picture(manager::managerIcon(manager::Image::Disabled)));
}

TEST_F(RulesViewTest, PropertiesOpensTheRuleWindowThatOutlivesTheList)
{
    // Held by pointer so that the view can be destroyed in the middle of the test.
    auto view = std::make_unique<RulesView>(shell);
    view->setKind(2);
    view->refresh();
    ASSERT_GE(view->list()->topLevelItemCount(), 1);
    const int last = view->list()->topLevelItemCount() - 1;
    select(*view, last);
    view->buttonClicked(4);
    const QString caption = QStringLiteral("E-mail to SMS Rules Configuration");
    // The window belongs to the plug-in, so it is looked up among the top-level windows by its
    // caption.
    QWidget* window = manager::rules::findTopLevelWindow(caption);
    ASSERT_NE(window, nullptr) << "Properties shows the plug-in's window";
    saveSnapshot(window, QStringLiteral("manager_frmRules_configure"));

    // A refresh releases the model's rule object and the reset destroys the view; the settings
    // window must survive both.
    view->refresh();
    view.reset(); // the list goes; the window stays
    QApplication::processEvents();
    EXPECT_EQ(manager::rules::findTopLevelWindow(caption), window);

    window->close();
    EXPECT_TRUE(waitUntil([&] { return manager::rules::findTopLevelWindow(caption) == nullptr; }, 5000));
    QApplication::processEvents(); // the kept rule object goes after its window
}

} // namespace
} // namespace tessel::test
