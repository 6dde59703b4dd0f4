#pragma once

#include <QString>

#include <optional>

// The connection tests of the directory sources' settings dialogs. Each
// answers nothing on success, or the reason in the server's words.
namespace tessel::accounts {

// Binds to SERVER (a host, host:port, or an ldap:// or ldaps:// address)
// with NAME and PASSWORD and reads the entry at BASE, which must exist.
std::optional<QString> testDirectoryBind(const QString& server, const QString& base, const QString& name,
                                         const QString& password);

// Binds to SERVER (anonymously when NAME is empty) and asks every naming
// context of the server for people, through the whole subtree.
std::optional<QString> testDirectoryQuery(const QString& server, const QString& name, const QString& password);

} // namespace tessel::accounts
