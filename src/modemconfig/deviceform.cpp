/*
 * Checks and normalises the text of a device form before it is stored, and steps the number boxes.
 * The checks run in a fixed order and stop at the first refusal, which carries the message and the
 * name of the field to focus. The form is changed in place along the way, so after a refusal it
 * may already hold values normalised by earlier steps.
 */
#include "modemconfig/deviceform.h"

#include "modemix/settings/commandvalues.h"

#include <QRegularExpression>
#include <cmath>

namespace tessel::modemconfig {

namespace {

bool matches(const char* pattern, const QString& text)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

FormProblem problem(const char* title, const char* text, const char* field, bool critical)
{
    return {QLatin1String(title), QLatin1String(text), QLatin1String(field), critical};
}

} // namespace

std::optional<FormProblem> checkDeviceForm(DeviceForm& form, const QStringList& otherNames)
{
    if (form.deviceName.isEmpty())
        return problem("Cannot save data", "Please enter a GSM device name", "txtDeviceName", false);
    // The match is exact, case included. The edited device's own name must not be in the list, or
    // saving it unchanged would be refused.
    if (otherNames.contains(form.deviceName))
        return problem("Duplicate name exists", "Please enter another GSM device name", "txtDeviceName", false);
    // As the driver checks them before they go into a command.
    if (!form.pin.isEmpty() && !modemix::IsValidPIN(form.pin))
        return problem("Invalid entry", "The PIN number must be 4 to 8 digits", "txtPINNumber", true);
    if (!form.scAddress.isEmpty() && !modemix::IsValidServiceCentre(form.scAddress))
        return problem("Numeric values only", "Please enter a valid SC Address", "txtSCAddress", false);
    bool numeric = false;
    const double segments = form.maxSegments.trimmed().toDouble(&numeric);
    if (!numeric || !std::isfinite(segments))
        return problem("Invalid entry", "Please enter numeric values only", "txtMaxSegments", true);
    // Rounded first, then clamped, so that a whole number is stored: "0" becomes "1", "2.6"
    // becomes "3" and "250" becomes "99".
    form.maxSegments = QString::number(qBound(1.0, std::nearbyint(segments), 99.0));
    if (form.memory1.isEmpty())
        form.memory1 = QStringLiteral("SM");
    const struct {
        QString* value;
        const char* field;
    } memories[] = {{&form.memory1, "dtcMemory1"}, {&form.memory2, "dtcMemory2"}, {&form.memory3, "dtcMemory3"}};
    for (const auto& memory : memories) {
        *memory.value = memory.value->toUpper();
        if (!memory.value->isEmpty() && !matches("^[A-Z]{2}$", *memory.value))
            return FormProblem{QStringLiteral("Invalid entry"),
                               QStringLiteral("A message storage name is two letters, such as SM"),
                               QLatin1String(memory.field), true};
    }
    // Memory1 already has its default here, so the gap is a later one: with Memory2 empty and
    // Memory3 set the result is 2, the text names Memory2 and Memory3, and index 1 focuses
    // dtcMemory2.
    if (const int empty = modemix::EmptyStorageBeforeSet(form.memory1, form.memory2, form.memory3))
        return FormProblem{QStringLiteral("Invalid entry"),
                           QStringLiteral("Memory%1 cannot be empty while Memory%2 is set: the modem would take "
                                          "Memory%2's storage as Memory%1's")
                               .arg(empty)
                               .arg(empty + 1),
                           QLatin1String(memories[empty - 1].field), true};
    // Lines are checked one by one so the message can quote the refused one. An empty box splits
    // into a single empty line, which is skipped.
    for (const QString& line : form.userInit.split(QLatin1String("\r\n"))) {
        if (line.isEmpty())
            continue;
        if (const QString why = modemix::InitLineProblem(line); !why.isEmpty())
            return FormProblem{QStringLiteral("Invalid entry"),
                               QStringLiteral("The modem driver does not send the initialisation string '%1': %2.")
                                   .arg(line, why),
                               QStringLiteral("txtUserInit"), true};
    }
    return std::nullopt;
}

// The limit is inclusive: with limit 3, up turns "2" into "3" and leaves "3" alone. A number
// already past the limit is kept, not pulled back.
QString spinValue(const QString& text, bool up, int limit)
{
    bool numeric = false;
    const int value = text.trimmed().toInt(&numeric);
    const int from = numeric ? value : 0;
    if (up)
        return QString::number(from < limit ? from + 1 : from);
    return QString::number(from > limit ? from - 1 : from);
}

} // namespace tessel::modemconfig
