// The settings models on both databases: defaults when nothing is stored,
// saving and loading again, encrypted passwords, and the configured flag
// that is recorded only when every setting was saved.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/settings/globalsettings.h"
#include "linkwell/settings/settingsfields.h"
#include "platform/home/installhome.h"
#include "transportfixture.h"

#include <QRegularExpression>

namespace tessel::test {
namespace {

using linkwell::settings::GlobalSettings;
using linkwell::settings::MailCarrierSettings;
using linkwell::settings::SecondXmlCarrierSettings;
using linkwell::settings::XmlCarrierSettings;

// Fixture for tests that write through a settings model and then look at the stored result by
// another route. Values live in two places, the Configuration table and the registry, so conf()
// and reg() read each one directly, without going through Load. A mistake that Save and Load share
// therefore still shows up.
class SettingsModels : public TransportTest {
protected:
    // The name is pasted into the SQL text unescaped, so pass only plain setting names without
    // quotes. A null value and an empty one both come back as an empty string.
    QString conf(const QString& name)
    {
        return scalar(QStringLiteral("SELECT ConfValue FROM Configuration WHERE ConfCat = 'Linkwell' AND ConfName = "
                                     "'%1'")
                          .arg(name))
            .toString();
    }
    QString reg(const QString& name)
    {
        QVariant value;
        RegLib().ReadRegValue(RegHive::LocalMachine, linkwell::settings::ServiceKey(), name, RegValueType::String,
                              QStringLiteral("<none>"), value);
        return value.toString();
    }
    // Passed to the models' Load and Save. The helpers and tests also create RegLib objects of
    // their own, and rely on each instance seeing what another has written.
    RegLib registry;
};

// The range checks must return no notes here, which shows that the built-in defaults lie within
// the limits they enforce.
TEST_P(SettingsModels, GlobalDefaultsWithNothingStored)
{
    auto data = makeHandler();
    GlobalSettings global;
    global.Load(*data, registry);
    EXPECT_EQ(global.PollingOut, "20");
    EXPECT_EQ(global.QueuePath, home::queueDir() + "/");
    EXPECT_TRUE(global.IncludeSeqNums);
    EXPECT_FALSE(global.DisableSegCache);
    EXPECT_EQ(global.FileQChkInterval, "5");
    EXPECT_EQ(global.ConvertCRLFs, GlobalSettings::ConvertCrLf);
    EXPECT_EQ(global.CnvtCRLFTo, GlobalSettings::LineFeed);
    EXPECT_TRUE(global.ApplyStoredRangeChecks().isEmpty());
}

// Each value set here differs from its default, so the second half cannot pass merely because Load
// fell back to defaults.
TEST_P(SettingsModels, GlobalSaveWritesEverySettingAndLoadsBack)
{
    auto data = makeHandler();
    GlobalSettings global;
    global.PollingOut = "30";
    global.QueuePath = "/var/spool/q/";
    global.IncludeSeqNums = false;
    global.DisableSegCache = true;
    global.FileQChkInterval = "7";
    global.ConvertCRLFs = GlobalSettings::SpaceSaver;
    global.CnvtCRLFTo = GlobalSettings::CarriageReturn;
    ASSERT_TRUE(global.Save(*data, registry));
    // The settings are split between the stores: the outgoing polling interval goes to the
    // database, the three below to the registry. Booleans and choices are stored as numeric text,
    // so false becomes "0" and SpaceSaver becomes "1".
    EXPECT_EQ(conf("G_PollingOut"), "30");
    EXPECT_EQ(reg("IncludeSeqNums"), "0");
    EXPECT_EQ(reg("ConvertCRLFs"), "1");
    EXPECT_EQ(reg("CnvtCRLFTo"), "1");

    GlobalSettings again;
    again.Load(*data, registry);
    EXPECT_EQ(again.PollingOut, "30");
    EXPECT_EQ(again.QueuePath, "/var/spool/q/");
    EXPECT_FALSE(again.IncludeSeqNums);
    EXPECT_TRUE(again.DisableSegCache);
    EXPECT_EQ(again.FileQChkInterval, "7");
    EXPECT_EQ(again.ConvertCRLFs, GlobalSettings::SpaceSaver);
    // With SpaceSaver the line break choice is disabled, yet the stored choice must still be
    // loaded and kept, as the next check shows.
    EXPECT_FALSE(again.LineBreakChoiceEnabled());
    EXPECT_EQ(again.CnvtCRLFTo, GlobalSettings::CarriageReturn);
}

// Save must refuse as a whole when Validate returns a message. The second part plants bad values
// behind the model's back, since they have to reach Load without passing Validate.
TEST_P(SettingsModels, GlobalRefusesAnEmptyQueuePathAndChecksStoredValues)
{
    auto data = makeHandler();
    GlobalSettings global;
    global.QueuePath.clear();
    EXPECT_EQ(global.Validate(), "Please enter a valid file queue path");
    EXPECT_FALSE(global.Save(*data, registry));
    EXPECT_EQ(reg("QueuePath"), "<none>") << "nothing is written";

    writeConf("G_PollingOut", "0");
    RegLib().WriteRegValue(RegHive::LocalMachine, linkwell::settings::ServiceKey(), "FileQChkInterval",
                           RegValueType::String, "500");
    RegLib().WriteRegValue(RegHive::LocalMachine, linkwell::settings::ServiceKey(), "ConvertCRLFs",
                           RegValueType::String, "7");
    GlobalSettings stored;
    stored.Load(*data, registry);
    // An unknown choice is already replaced by Load, before the range checks run. That is why
    // three bad values give only two notes below: one for "0" and one for "500".
    EXPECT_EQ(stored.ConvertCRLFs, GlobalSettings::ConvertCrLf);
    const QStringList notes = stored.ApplyStoredRangeChecks();
    EXPECT_EQ(notes.size(), 2) << notes.join("\n").toStdString();
    EXPECT_EQ(stored.PollingOut, "20");
    EXPECT_EQ(stored.FileQChkInterval, "5");
}

TEST_P(SettingsModels, CarrierDefaultsAndConfiguredAfterSave)
{
    auto data = makeHandler();
    XmlCarrierSettings tc1;
    tc1.Load(*data, registry);
    EXPECT_FALSE(tc1.Configured);
    EXPECT_TRUE(tc1.XMLSrv.isEmpty());
    EXPECT_EQ(tc1.TemplatePath, home::root() + "/TCPost1.xml");

    MailCarrierSettings vf1;
    vf1.Load(*data, registry);
    EXPECT_EQ(vf1.PortIn, "110");
    EXPECT_EQ(vf1.PortOut, "25");
    EXPECT_EQ(vf1.PollingIn, "60");
    EXPECT_FALSE(vf1.LeaveMsg);
    EXPECT_FALSE(vf1.Configured);

    // Saving untouched defaults, with the server still empty, is enough to count as configured.
    // The flag is checked in the table and again through a fresh model.
    ASSERT_TRUE(tc1.Save(*data, registry));
    EXPECT_EQ(conf("TC1_Configured"), "1");
    XmlCarrierSettings again;
    again.Load(*data, registry);
    EXPECT_TRUE(again.Configured);
}

TEST_P(SettingsModels, PasswordsAreStoredEncryptedAndLoadedInTheClear)
{
    auto data = makeHandler();
    SecondXmlCarrierSettings vf2;
    vf2.XMLPassword = "s3cret";
    vf2.XMLUserName = "user";
    ASSERT_TRUE(vf2.Save(*data, registry));
    const QString stored = conf("VF2_XMLPassword");
    // The stored form is uppercase hex, two digits for each byte: the six characters of "s3cret"
    // give twelve digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{12}$").match(stored).hasMatch()) << stored.toStdString();
    SecondXmlCarrierSettings again;
    again.Load(*data, registry);
    EXPECT_EQ(again.XMLPassword, "s3cret");
    EXPECT_TRUE(again.Configured);

    // An empty password is stored as empty text, not as the encryption of an empty string.
    MailCarrierSettings vf1;
    vf1.POP3Password.clear();
    ASSERT_TRUE(vf1.Save(*data, registry));
    EXPECT_EQ(conf("VF1_POP3Password"), "");
}

TEST_P(SettingsModels, PasswordsStoredUnderTheBuiltInKeyAreEncryptedAgainOnceUnderTheInstallationsKey)
{
    // An installation from before it had a key of its own: the passwords
    // in the database are under the built-in key.
    const QString builtIn = QStringLiteral("FA126481E682A391323F6752CD6F7149");
    // Removing the installation's key makes the first load below start without one. The rows are
    // then inserted directly, because Save would not encrypt under the built-in key.
    RegLib().DeleteRegValue(RegHive::LocalMachine, cryptosettings::settingsKey(),
                            QString::fromLatin1(cryptosettings::StorageKeyValue));
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Linkwell', "
                        "'TC1_XMLPassword', '%1'), ('Linkwell', 'VF1_POP3Password', '%2')")
             .arg(modCryptoFunctions::EncryptString(QStringLiteral("xml secret"), builtIn),
                  modCryptoFunctions::EncryptString(QStringLiteral("pop secret"), builtIn)));

    // Each call uses a new handler and new models, so the passwords it returns come from storage
    // and not from an earlier load.
    auto load = [&] {
        auto data = makeHandler();
        XmlCarrierSettings tc1;
        tc1.Load(*data, registry);
        MailCarrierSettings vf1;
        vf1.Load(*data, registry);
        return std::pair{tc1.XMLPassword, vf1.POP3Password};
    };
    EXPECT_EQ(load(), (std::pair<QString, QString>{"xml secret", "pop secret"}));
    // Read only after the first load. Decrypting the rows with this key proves that the database
    // itself was changed, not just the values in memory.
    const QString key = cryptosettings::StorageKey();
    const QString xml = conf("TC1_XMLPassword");
    EXPECT_EQ(modCryptoFunctions::DecryptString(xml, key), "xml secret");
    EXPECT_EQ(modCryptoFunctions::DecryptString(conf("VF1_POP3Password"), key), "pop secret");

    // Never encrypted twice: not on the next load, nor after a crash that
    // left the hive saying it still had to be done.
    EXPECT_EQ(load(), (std::pair<QString, QString>{"xml secret", "pop secret"}));
    // Sets the marker by hand although the passwords are already converted. The load must notice
    // this, leave the ciphertext exactly as it was, and clear the marker.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, cryptosettings::settingsKey(),
                                     QString::fromLatin1(cryptosettings::DatabaseSecretsValue), RegValueType::String,
                                     QStringLiteral("1")),
              RegStatus::Success);
    EXPECT_EQ(load(), (std::pair<QString, QString>{"xml secret", "pop secret"}));
    EXPECT_EQ(conf("TC1_XMLPassword"), xml);
    EXPECT_FALSE(cryptosettings::DatabaseSecretsUnderBuiltInKey());

    // A password saved now is under the installation's key and reads back.
    MailCarrierSettings vf1;
    vf1.POP3Password = "new secret";
    auto data = makeHandler();
    ASSERT_TRUE(vf1.Save(*data, registry));
    EXPECT_EQ(modCryptoFunctions::DecryptString(conf("VF1_POP3Password"), key), "new secret");
}

TEST_P(SettingsModels, ConfiguredIsNotRecordedWhenAWriteFails)
{
    // The procedure has to be named before the handler is used, so that the configuration write
    // fails during Save.
    dbSwitch->procedures.insert("SMS_WriteConfItem");
    auto failing = fastOptions().dataHandlers();
    MailCarrierSettings vf1;
    vf1.SMTPSrv = "smtp.example";
    EXPECT_FALSE(vf1.Save(*failing, registry));
    EXPECT_TRUE(vf1.failures().contains("VF1_SMTPSrv"));
    EXPECT_FALSE(vf1.Configured);
    auto data = makeHandler();
    // Counts rows rather than reading the value, so a Configured row holding "0" or empty text
    // would fail too.
    EXPECT_EQ(scalar("SELECT count(*) FROM Configuration WHERE ConfName = 'VF1_Configured'").toInt(), 0);
    MailCarrierSettings loaded;
    loaded.Load(*data, registry);
    EXPECT_FALSE(loaded.Configured);
}

// "70000" is above the highest port, 65535, and "abc" is no number, so each gives a note and its
// default. "0995" reads as 995, which is in range, so its text is kept with the leading zero.
TEST_P(SettingsModels, StoredValuesOutOfRangeFallBackToDefaults)
{
    writeConf("VF1_PortOut", "70000");
    writeConf("VF1_PortIn", "0995");
    writeConf("VF1_PollingIn", "abc");
    auto data = makeHandler();
    MailCarrierSettings vf1;
    vf1.Load(*data, registry);
    const QStringList notes = vf1.ApplyStoredRangeChecks();
    EXPECT_EQ(notes.size(), 2) << notes.join("\n").toStdString();
    EXPECT_EQ(vf1.PortOut, "25");
    EXPECT_EQ(vf1.PortIn, "0995");
    EXPECT_EQ(vf1.PollingIn, "60");
}

// The TEST_P bodies above run only through this instantiation, once for each database.
TESSEL_ON_BOTH_DATABASES(SettingsModels);

} // namespace
} // namespace tessel::test
