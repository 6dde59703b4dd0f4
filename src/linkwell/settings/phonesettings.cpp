/*
 * Reads the phone adaptor's settings, judges whether they can be used, and turns them into the
 * form the phone library takes. Load comes first, then Problem, and LibrarySettings is meant for
 * fields in which Problem found nothing, since it makes no checks of its own. RefusalText covers
 * what shows only when the library tries the settings, and turns its refusal into a line for the
 * user.
 */
#include "linkwell/settings/phonesettings.h"

#include "common/data/datahandler.h"
#include "linkwell/settings/settingsfields.h"
#include "platform/home/installhome.h"

namespace tessel::linkwell::settings {

namespace {

const QString kGammu = QStringLiteral("gammu");

// Trimming makes an item of blanks equal to an absent one, so the isEmpty tests in Problem catch
// both. A failed read ends here as empty text and does not reach the caller of Load.
QString read(DataHandler& data, const char* item)
{
    try {
        return data.ReadConfItem(kCategory, QLatin1String(item), QString()).trimmed();
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

void PhoneAdaptorSettings::Load(DataHandler& data)
{
    Backend = read(data, "Hlnk_Backend");
    Device = read(data, "Hlnk_Device");
    Connection = read(data, "Hlnk_Connection");
    Model = read(data, "Hlnk_Model");
    SentFolder = read(data, "Hlnk_SentFolder");
}

// The checks run in order and the first that fails gives the text, so a user with several wrong
// settings sees them one at a time.
QString PhoneAdaptorSettings::Problem() const
{
    if (Backend.isEmpty())
        return QStringLiteral(
            "No phone library is configured (configuration row "
            "Linkwell, Hlnk_Backend; none when missing). For a phone on a USB cable: tessel-setting item set "
            "Linkwell Hlnk_Backend gammu, with Hlnk_Device, Hlnk_Connection and Hlnk_Model as the README shows, "
            "and the Router starts the service again at its next check.");
    if (Backend.compare(kGammu, Qt::CaseInsensitive) != 0)
        return QStringLiteral("The phone library '%1' (configuration row Linkwell, Hlnk_Backend) is not known; the "
                              "one there is: gammu.")
            .arg(Backend);
    if (Device.isEmpty())
        return QStringLiteral("No phone device is configured (configuration row Linkwell, Hlnk_Device), e.g. "
                              "/dev/ttyUSB0.");
    // Empty text stands for folder 0, which keeps no copies. 3 and 255 pass; 256, -1 and abc are
    // refused.
    const std::optional<qint64> folder = SentFolder.isEmpty() ? qint64(0) : WholeNumber(SentFolder);
    if (!folder || *folder < 0 || *folder > 255)
        return QStringLiteral("The sent-message folder '%1' (configuration row Linkwell, Hlnk_SentFolder) is no "
                              "folder number; leave it empty to keep no copies.")
            .arg(SentFolder);
    return QString();
}

phoneadaptor::PhoneLibrarySettings PhoneAdaptorSettings::LibrarySettings() const
{
    phoneadaptor::PhoneLibrarySettings library;
    library.device = Device;
    library.connection = Connection;
    library.model = Model;
    // Empty text gives 0. The cast to int relies on the range of 0 to 255 that Problem checks.
    library.sentFolder = int(WholeNumber(SentFolder).value_or(0));
    // The transport service and the Manager's phone information share it.
    library.lockFile = home::runDir() + QStringLiteral("/phone.lock");
    return library;
}

QString PhoneAdaptorSettings::RefusalText(phoneadaptor::RefusedSetting refused) const
{
    switch (refused) {
    case phoneadaptor::RefusedSetting::Connection:
        // An empty Connection is shown as at, so that the message does not quote an empty name.
        return QStringLiteral("The phone library does not know the connection '%1' (configuration row Linkwell, "
                              "Hlnk_Connection); it takes e.g. at, fbus, bluephonet, or none for its dummy phone.")
            .arg(Connection.isEmpty() ? QStringLiteral("at") : Connection);
    case phoneadaptor::RefusedSetting::Model:
        return QStringLiteral("The phone library does not know the model '%1' (configuration row Linkwell, "
                              "Hlnk_Model); leave it empty to let the library find the model.")
            .arg(Model);
    case phoneadaptor::RefusedSetting::Device:
        return QStringLiteral("The phone library cannot open the device '%1' (configuration row Linkwell, "
                              "Hlnk_Device): check that it is there and that the service's user may open it.")
            .arg(Device);
    case phoneadaptor::RefusedSetting::None:
        break;
    }
    return QString();
}

} // namespace tessel::linkwell::settings
