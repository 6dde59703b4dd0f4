/*
 * Picks the address book by the registry value AcctSource, read anew at each call. "0" gives a
 * book over the local tables; any other value ends in a ComError that names the source, so the
 * caller gets a working book or an exception, never null.
 */
#include "common/addressbook/activeaddressbook.h"

#include "common/addressbook/addressbook.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"

namespace tessel {

namespace {

// The book owns the data handler it reads through.
struct DataHandlerHolder {
    DataHandler data;
};

// The holder comes first among the bases: data then exists before AddressBook takes a reference to
// it, and is destroyed after it.
class LocalAddressBook : private DataHandlerHolder, public AddressBook {
public:
    LocalAddressBook() : AddressBook(data) {}
};

QString activeSource()
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Accounts"),
                          QStringLiteral("AcctSource"), RegValueType::String, QStringLiteral("0"), value);
    return value.toString().trimmed();
}

} // namespace

std::unique_ptr<Contacto> OpenActiveAddressBook()
{
    const QString source = activeSource();
    if (source == QLatin1String("0"))
        return std::make_unique<LocalAddressBook>();
    static const char* const names[] = {"Local Database", "Exchange 5.5", "Exchange 2000/2003", "Lotus Notes/Domino"};
    bool ok = false;
    // "2" gives "Exchange 2000/2003", while "7" or text gives "number " and the value.
    const int index = source.toInt(&ok);
    const QString name = ok && index >= 1 && index <= 3 ? QString::fromLatin1(names[index])
                                                        : QStringLiteral("number ") + source;
    throw ComError(error::CannotCreateObject, QStringLiteral("Address Book"),
                   QStringLiteral("The address book of the account source %1 cannot be read on this installation.")
                       .arg(name));
}

} // namespace tessel
