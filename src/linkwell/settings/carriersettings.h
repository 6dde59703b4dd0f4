#pragma once

#include <QString>
#include <QStringList>

namespace tessel {
class DataHandler;
class RegLib;
}

// The settings of the three carrier connectors, configuration items of the
// category "Linkwell" named by the carrier's prefix. Configured turns true
// only once every setting has been saved; passwords are stored encrypted
// under the installation's storage key and held here in the clear.
namespace tessel::linkwell::settings {

class SettingsIO;

// Shared frame: the configured flag, the failure list of the last save.
class CarrierSettings {
public:
    virtual ~CarrierSettings() = default;

    bool Configured = false;

    virtual void Load(DataHandler& data, const RegLib& registry) = 0;
    // Writes every setting, then "1" to the configured item, but only when
    // every other write succeeded. False when any write failed; the names are
    // in failures().
    bool Save(DataHandler& data, const RegLib& registry);
    const QStringList& failures() const { return failures_; }

    // For the service: stored values out of their range are replaced by the
    // defaults; one sentence per replacement.
    virtual QStringList ApplyStoredRangeChecks() { return {}; }

protected:
    virtual QString Prefix() const = 0;
    virtual void SaveFields(SettingsIO& io) const = 0;
    QString Name(const char* setting) const { return Prefix() + QLatin1String(setting); }
    void LoadConfigured(SettingsIO& io);

private:
    QStringList failures_;
};

// XML carrier (prefix "TC1_").
class XmlCarrierSettings : public CarrierSettings {
public:
    QString XMLSrv;
    QString PartnerID;
    QString TemplatePath = DefaultTemplatePath();
    QString XMLUserName;
    QString XMLPassword;
    QString AcceptIPs; // kept in the registry under the service's key

    void Load(DataHandler& data, const RegLib& registry) override;
    QStringList ApplyStoredRangeChecks() override;
    void CorrectPartnerID() { PartnerID = CorrectedPartnerNumber(PartnerID); }
    // 1 to 999999, or empty.
    static QString CorrectedPartnerNumber(const QString& text);
    static QString DefaultTemplatePath();

protected:
    QString Prefix() const override { return QStringLiteral("TC1_"); }
    void SaveFields(SettingsIO& io) const override;
};

// E-mail carrier (prefix "VF1_").
class MailCarrierSettings : public CarrierSettings {
public:
    QString POP3Srv;
    QString PortIn = QStringLiteral("110");
    bool LeaveMsg = false;
    QString POP3UserName;
    QString POP3Password;
    QString PollingIn = QStringLiteral("60");
    QString SMTPSrv;
    QString PortOut = QStringLiteral("25");
    QString DomainName;
    QString SMTPUserName;

    void Load(DataHandler& data, const RegLib& registry) override;
    QStringList ApplyStoredRangeChecks() override;
    void CorrectPortIn() { PortIn = CorrectedPortIn(PortIn); }
    void CorrectPortOut() { PortOut = CorrectedPortOut(PortOut); }
    void CorrectPollingIn() { PollingIn = CorrectedPollingIn(PollingIn); }
    static QString CorrectedPortIn(const QString& text);
    static QString CorrectedPortOut(const QString& text);
    static QString CorrectedPollingIn(const QString& text);

    // The question OK asks while LeaveMsg is set.
    static QString LeaveMessagesQuestion();
    static QString LeaveMessagesTitle() { return QStringLiteral("Only intended for testing purposes"); }

protected:
    QString Prefix() const override { return QStringLiteral("VF1_"); }
    void SaveFields(SettingsIO& io) const override;
};

// Second XML carrier (prefix "VF2_"): settings only, no send path.
class SecondXmlCarrierSettings : public CarrierSettings {
public:
    QString XMLSrv;
    QString ShortCode;
    QString XMLUserName;
    QString XMLPassword;
    QString AcceptIPs;

    void Load(DataHandler& data, const RegLib& registry) override;
    void CorrectShortCode() { ShortCode = XmlCarrierSettings::CorrectedPartnerNumber(ShortCode); }

protected:
    QString Prefix() const override { return QStringLiteral("VF2_"); }
    void SaveFields(SettingsIO& io) const override;
};

} // namespace tessel::linkwell::settings
