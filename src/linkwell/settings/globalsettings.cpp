/*
 * Loads, checks and saves the settings that apply to the whole service, with the poll interval in
 * the configuration items and the rest in the registry. Load fills the fields and remembers the
 * poll interval text it read, which later stands in for input that is no number.
 * ApplyStoredRangeChecks then puts defaults in place of unusable values, whereas the Corrected
 * functions move a number to the nearest limit. Save refuses to write anything while Validate has
 * a message.
 */
#include "linkwell/settings/globalsettings.h"

#include "linkwell/settings/settingsfields.h"
#include "platform/home/installhome.h"

namespace tessel::linkwell::settings {

namespace {

const Bounds kPollingOut{15, 60, QStringLiteral("60"), QStringLiteral("15"), QString()};
const Bounds kFileQChkInterval{1, 60, QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("5")};

// "0" or "1" selects that option; anything else leaves the first.
int Option(const QString& text)
{
    return text == QLatin1String("1") ? 1 : 0;
}

} // namespace

GlobalSettings::GlobalSettings() : QueuePath(DefaultQueuePath()) {}

QString GlobalSettings::DefaultQueuePath()
{
    return home::queueDir() + QLatin1Char('/');
}

void GlobalSettings::Load(DataHandler& data, const RegLib& registry)
{
    SettingsIO io(data, registry);
    loadedPollingOut_ = io.ReadItem(QStringLiteral("G_PollingOut"), PollingOut);
    // An empty stored text leaves the default of 20 in the field.
    if (!loadedPollingOut_.isEmpty())
        PollingOut = loadedPollingOut_;
    QueuePath = io.ReadRegistry(QStringLiteral("QueuePath"), QueuePath);
    const QString seqNums = io.ReadRegistry(QStringLiteral("IncludeSeqNums"), IncludeSeqNums ? "1" : "0");
    // Only the numbers 0 and 1 are taken; a 2, or text that is no number, leaves the field as it
    // was. A bare test for 1 would switch sequence numbers off on such text.
    if (WholeNumber(seqNums) == 1 || WholeNumber(seqNums) == 0)
        IncludeSeqNums = WholeNumber(seqNums) == 1;
    const QString segCache = io.ReadRegistry(QStringLiteral("DisableSegCache"), DisableSegCache ? "1" : "0");
    if (WholeNumber(segCache) == 1 || WholeNumber(segCache) == 0)
        DisableSegCache = WholeNumber(segCache) == 1;
    FileQChkInterval = io.ReadRegistry(QStringLiteral("FileQChkInterval"), FileQChkInterval);
    ConvertCRLFs = Option(io.ReadRegistry(QStringLiteral("ConvertCRLFs"), QStringLiteral("0")));
    CnvtCRLFTo = Option(io.ReadRegistry(QStringLiteral("CnvtCRLFTo"), QStringLiteral("0")));
}

QStringList GlobalSettings::ApplyStoredRangeChecks()
{
    QStringList notes;
    // An interval of 90 becomes 20 here, the default, and not the 60 that CorrectedPollingOut
    // gives.
    if (!WithinBounds(PollingOut, kPollingOut)) {
        notes.append(QStringLiteral("The stored polling interval '%1' is outside 15 to 60 seconds; 20 is used")
                         .arg(PollingOut));
        PollingOut = QStringLiteral("20");
    }
    if (!WithinBounds(FileQChkInterval, kFileQChkInterval)) {
        notes.append(QStringLiteral("The stored file check interval '%1' is outside 1 to 60 minutes; 5 is used")
                         .arg(FileQChkInterval));
        FileQChkInterval = QStringLiteral("5");
    }
    if (QueuePath.isEmpty()) {
        notes.append(QStringLiteral("The stored file queue path is empty; %1 is used").arg(DefaultQueuePath()));
        QueuePath = DefaultQueuePath();
    }
    return notes;
}

QString GlobalSettings::CorrectedPollingOut(const QString& text, const QString& loaded)
{
    Bounds bounds = kPollingOut;
    // The shared bounds have no text for input that is no number, so a copy gets the loaded one.
    // With 20 loaded, abc gives 20, 5 gives 15 and 90 gives 60.
    bounds.notNumber = loaded;
    return Correct(text, bounds);
}

QString GlobalSettings::CorrectedFileQChkInterval(const QString& text)
{
    return Correct(text, kFileQChkInterval);
}

QString GlobalSettings::Validate() const
{
    if (QueuePath.isEmpty())
        return QStringLiteral("Please enter a valid file queue path");
    return {};
}

bool GlobalSettings::Save(DataHandler& data, const RegLib& registry)
{
    // Cleared before the check, so false with an empty list means that Validate refused the
    // fields, not that a write failed.
    failures_.clear();
    if (!Validate().isEmpty())
        return false;
    SettingsIO io(data, registry);
    io.WriteItem(QStringLiteral("G_PollingOut"), PollingOut);
    io.WriteRegistry(QStringLiteral("QueuePath"), QueuePath);
    io.WriteRegistry(QStringLiteral("IncludeSeqNums"), IncludeSeqNums ? "1" : "0");
    io.WriteRegistry(QStringLiteral("DisableSegCache"), DisableSegCache ? "1" : "0");
    io.WriteRegistry(QStringLiteral("FileQChkInterval"), FileQChkInterval);
    // Any value other than SpaceSaver is stored as 0, which matches how Option reads it back.
    io.WriteRegistry(QStringLiteral("ConvertCRLFs"), QString::number(ConvertCRLFs == SpaceSaver ? 1 : 0));
    io.WriteRegistry(QStringLiteral("CnvtCRLFTo"), QString::number(CnvtCRLFTo == CarriageReturn ? 1 : 0));
    failures_ = io.failures();
    return failures_.isEmpty();
}

} // namespace tessel::linkwell::settings
