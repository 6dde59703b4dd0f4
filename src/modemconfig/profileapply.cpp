/*
 * Turns a chosen modem profile into the contents of the device form. applyProfile() starts from
 * resetToDefaults() and then overwrites a field where the profile gives a usable value, so an
 * absent or unusable one leaves what the reset set. Profile values are found by position through
 * ProfileField, which ties this code to the key order of profileKeys().
 */
#include "modemconfig/profileapply.h"

#include "modemix/serial/linesettings.h"

#include <iterator>

namespace tessel::modemconfig {

namespace {

// Positions of the values in ModemProfile::values (the order of profileKeys()).
enum ProfileField {
    // applyProfile() reaches MI to BFR as MI + i, so those five must stay adjacent and in this
    // order. FieldCount comes to 18 and must stay last.
    Port, BaudRate, Parity, DataBits, StopBits, HandShaking, TransmitPacing, SendDelay, Mode, UserInit,
    MI, MT, BM, DS, BFR, Mem1, Mem2, Mem3, FieldCount
};

std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString handshakingCode(const QString& text)
{
    // The code is the position in this list, so "RTS/CTS" gives "2". The match is exact, case
    // included, and an unknown text gives an empty code.
    static const QStringList names{"None", "XOn/XOff", "RTS/CTS", "RTS-XOn/XOff"};
    const qsizetype i = names.indexOf(text);
    return i < 0 ? QString() : QString::number(i);
}

} // namespace

const QStringList& baudRateTexts()
{
    static const QStringList rates = [] {
        QStringList texts;
        for (int rate : modemix::SupportedBaudRates())
            texts << QString::number(rate);
        return texts;
    }();
    return rates;
}

DeviceForm resetToDefaults(const DeviceForm& current)
{
    DeviceForm f;
    f.deviceName = current.deviceName;
    f.enabled = current.enabled;
    f.transmitPacing = current.transmitPacing;
    f.scAddress = current.scAddress;
    f.pin = current.pin;
    f.sendDelay = current.sendDelay;
    return f;
}

QString clampDigit(const QString& text, int maximum)
{
    bool ok = false;
    // The number itself is dropped; ok alone matters. With maximum 3, "12" gives "1", "7" gives
    // "3", and "-1" passes as a number but starts with no digit, so it gives "0".
    text.trimmed().toDouble(&ok);
    QString t = ok ? text : QStringLiteral("0");
    if (t.size() > 1)
        t = t.left(1);
    // t is never empty here, because an empty text is no number and has become "0". The second
    // test refuses digits of other scripts, which isDigit() accepts.
    if (!t.at(0).isDigit() || t.at(0).unicode() > 0x7f)
        return QStringLiteral("0");
    return QString::number(std::min(t.toInt(), maximum));
}

QString storageName(const QString& text) { return text.left(2).toUpper(); }

DeviceForm applyProfile(const DeviceForm& current, const ModemProfile& profile)
{
    // Starting from the defaults keeps settings of an earlier profile from lingering. Transmit
    // pacing and send delay are the exceptions: they stay as they were unless this profile sets
    // them.
    DeviceForm f = resetToDefaults(current);
    // Guards the at() calls below, which need all positions to be there.
    if (profile.values.size() < FieldCount)
        return f;
    auto value = [&](ProfileField field) { return profile.values.at(field); };
    auto fromList = [&](ProfileField field, const QStringList& items, QString& target) {
        if (items.contains(value(field)))
            target = value(field);
    };
    fromList(BaudRate, baudRateTexts(), f.baudRate);
    fromList(Parity, modemix::ParityLetters(), f.parity);
    fromList(DataBits, modemix::DataBitsTexts(), f.dataBits);
    fromList(StopBits, modemix::StopBitsTexts(), f.stopBits);
    if (const QString code = handshakingCode(value(HandShaking)); !code.isEmpty())
        f.handshaking = code;
    // An empty optional equals neither 0 nor 1, so text that is no number is passed over.
    if (const auto pacing = wholeNumber(value(TransmitPacing)); pacing == 0 || pacing == 1)
        f.transmitPacing = QString::number(*pacing);
    if (const auto delay = wholeNumber(value(SendDelay)); delay && *delay >= 0)
        f.sendDelay = QString::number(*delay);
    if (const auto mode = wholeNumber(value(Mode)); mode == 0 || mode == 1) {
        f.mode = QString::number(*mode);
        // Mode 1 switches concatenation off, whatever the default was.
        if (*mode == 1)
            f.concatenate = QStringLiteral("0");
    }
    if (!value(UserInit).isEmpty())
        f.userInit = value(UserInit).toUpper();
    QString* const digits[] = {&f.mi, &f.mt, &f.bm, &f.ds, &f.bfr};
    // Entry i of kIndicationDigits supplies the limit for digits[i], so both must keep the same
    // order.
    for (int i = 0; i < int(std::size(digits)); ++i)
        if (const QString given = value(ProfileField(MI + i)); !given.isEmpty())
            *digits[i] = clampDigit(given, kIndicationDigits[i].maximum);
    const std::pair<ProfileField, QString*> memories[] = {{Mem1, &f.memory1}, {Mem2, &f.memory2}, {Mem3, &f.memory3}};
    for (const auto& [field, target] : memories)
        if (!value(field).isEmpty())
            *target = storageName(value(field));
    return f;
}

} // namespace tessel::modemconfig
