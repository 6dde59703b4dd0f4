/*
 * Decides whether an alias can stand before the @ of a mail address, and returns the first refusal
 * or nullopt.
 */
#include "manager/directory/aliascheck.h"

#include "common/text/utils.h"

#include <algorithm>

namespace tessel::directory {

installsettings::Check checkAlias(const QString& alias)
{
    const QString title = QStringLiteral("Please enter a different alias");
    const QString field = QStringLiteral("txtAlias");
    if (alias.isEmpty())
        return std::nullopt;
    // Runs before the wider check so that a blank gets its own message. isSpace also covers tabs
    // and line breaks, which are therefore reported here and not as control characters.
    for (QChar c : alias) {
        if (c.isSpace())
            return installsettings::Refusal{title, QStringLiteral("An alias must be one word and cannot contain spaces"),
                                            field};
    }
    // Checked as the mail server checks the address the alias stands in.
    QString address = alias + QStringLiteral("@example.org");
    const bool control = std::any_of(alias.begin(), alias.end(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    // The length is that of the alias alone, without the domain added for the address check: 64
    // characters pass, 65 are refused.
    if (control || alias.size() > kMaxAliasLength || !modUtils::ValidateEmailAddress(address))
        return installsettings::Refusal{
            title,
            QStringLiteral("An alias is the name before the @ of a mail address: at most %1 characters, without @ < > "
                           "; : , \\ \" ( ) [ ] or control characters")
                .arg(kMaxAliasLength),
            field};
    return std::nullopt;
}

} // namespace tessel::directory
