#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// Registry access of the conversion rules' settings models: string values
// under HKEY_LOCAL_MACHINE, a missing value giving the default; failures are
// skipped by the callers, value by value.
namespace tessel::pallor0 {

QString ReadString(const QString& key, const QString& name, const QString& fallback);
void WriteString(const QString& key, const QString& name, const QString& value);

// A check box's state from stored text: 0, 1 or 2, or `current` when the
// text is not one of those numbers.
int CheckStateOf(const QString& stored, int current);
// An option button's state from stored text ("True"/"False", or a number),
// or `current` when the text is neither.
bool OptionStateOf(const QString& stored, bool current);

// How a settings window tells its user something; it is called only while
// the window is visible.
enum class NoticeIcon { Information, Critical };
using NoticeFn = std::function<void(NoticeIcon icon, const QString& title, const QString& text)>;

const QString& RootKey();
QString RuleKey(const QString& direction); // "Inbound" or "Outbound"

} // namespace tessel::pallor0
