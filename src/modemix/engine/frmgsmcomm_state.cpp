// The periodic state check: signal level and battery, reported as events and
// logged once when they change for the worse and once when they recover.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/settings/wholenumber.h"

#include <QTimer>

namespace tessel::modemix {

namespace {

const QString kTagState = QStringLiteral("+CSQ");
constexpr int kDeviceWaitSeconds = 5;

// The fields of a reply's value, such as "15,99" of "+CSQ: 15,99".
QStringList ValueFields(const QString& reply, const QString& prefix)
{
    qint16 start = 0;
    qint16 length = 0;
    const QString value = GetATValue(reply, prefix, start, length, 1, false);
    return value.isEmpty() ? QStringList() : value.split(u',');
}

} // namespace

void frmGSMComm::OnStateTimer()
{
    StopStateTimer();
    if (InsideWork()) {
        // Checked soon after the work under way, not a whole period later.
        if (globalSettings_->StateChkInterval() != 0)
            tmrStateCheck->start(options_.clock->Scale(1000));
        return;
    }
    const WorkScope work(*this);
    ++StateTicks;
    if (StateTicks < globalSettings_->StateChkInterval()) {
        StartStateTimer();
        return;
    }
    StateTicks = 0;
    try {
        const qint64 start = options_.clock->Now();
        bool ready = false;
        while (options_.clock->SecondsSince(start) <= kDeviceWaitSeconds && PortReady) {
            if ((ready = IsReady()))
                break;
            PumpEvents(PumpSliceMs());
        }
        // A busy, closed or sending device is skipped until the next check,
        // and so is one reading its storage or being set up.
        if (ready && IsReady() && !Sending && !StoreProcessing && !Initialising) {
            StateCheckActive = true;
            CheckSignal();
            if (globalSettings_->BatteryLevelCheck() != 0)
                CheckBattery();
        }
        ReadUnreadableAgain();
        // A modem that echoes whatever ATE0 said shows no restart by its echo,
        // and one that restarts without a banner shows none at all: its
        // set-up is looked at once a check, at the next quiet send step.
        if (echoKept_ && Initialised)
            restartSuspected_ = true;
    } catch (...) {
        ReportError(3, std::current_exception());
    }
    StateCheckActive = false;
    if (!bShutdown)
        StartStateTimer();
}

void frmGSMComm::CheckSignal()
{
    const QString reply = SendATCommand(QStringLiteral("AT+CSQ"), QString(), kTagState, true);
    const QStringList fields = ValueFields(reply, QStringLiteral("+CSQ"));
    if (!IsOK(reply) || fields.size() < 2) {
        if (!(bDEVICESTATE & dsSignalWarned)) {
            LogEvent(4, QStringLiteral("Unable to determine RF signal level"));
            SetStateFlag(dsSignalWarned);
        }
        return;
    }
    const qint16 level = ConvertInt16(fields.at(0), QStringLiteral("Com Port Driver"));
    if (events_) {
        QString port = mySettings_->COMPort();
        events_->SignalQuality(mySettings_->DeviceName(), port, level);
    }
    if (level >= 1 && level <= 9) {
        if (!(bDEVICESTATE & dsSignalWarned)) {
            LogEvent(4, QStringLiteral("RF signal is low"));
            SetStateFlag(dsSignalWarned);
        }
    } else if (level == 0) {
        if (!(bDEVICESTATE & dsServiceLost)) {
            LogEvent(2, QStringLiteral("Service has been lost"));
            SetStateFlag(dsServiceLost);
        }
    } else if (level > 10) {
        if (bDEVICESTATE & dsServiceLost) {
            LogEvent(5, QStringLiteral("Service has been restored"));
            ClearStateFlag(dsServiceLost);
        }
        if (bDEVICESTATE & dsSignalWarned) {
            LogEvent(5, QStringLiteral("RF signal has been regained"));
            ClearStateFlag(dsSignalWarned);
        }
    }
}

void frmGSMComm::CheckBattery()
{
    const QString reply = SendATCommand(QStringLiteral("AT+CBC"), QString(), kTagState, true);
    const QStringList fields = ValueFields(reply, QStringLiteral("+CBC"));
    const bool checkCharger = globalSettings_->ChargerCheck() != 0;
    auto raise = [&](qint16 charge, bool attached) {
        if (!events_)
            return;
        QString port = mySettings_->COMPort();
        events_->BatteryCharge(mySettings_->DeviceName(), port, charge, checkCharger, attached);
    };
    if (!IsOK(reply) || fields.size() < 2) {
        if (!(bDEVICESTATE & dsBatteryWarned)) {
            LogEvent(3, QStringLiteral("Unable to determine battery level"));
            SetStateFlag(dsBatteryWarned);
        }
        if (fields.size() >= 2)
            raise(ConvertInt16(fields.at(1), QStringLiteral("Com Port Driver")),
                  ConvertInt16(fields.at(0), QStringLiteral("Com Port Driver")) != 0);
        return;
    }
    const qint16 charger = ConvertInt16(fields.at(0), QStringLiteral("Com Port Driver"));
    const qint16 charge = ConvertInt16(fields.at(1), QStringLiteral("Com Port Driver"));
    if (charge <= 10 && !(bDEVICESTATE & dsBatteryWarned)) {
        LogEvent(1, QStringLiteral("Battery level is low"));
        SetStateFlag(dsBatteryWarned);
    }
    if (charger == 0 && checkCharger) {
        if (!(bDEVICESTATE & dsChargerWarned)) {
            LogEvent(1, QStringLiteral("Charging unit has been disconnected or has failed"));
            SetStateFlag(dsChargerWarned);
        }
    } else if (charger == 1 && checkCharger && (bDEVICESTATE & dsChargerWarned)) {
        LogEvent(5, QStringLiteral("Charging unit has been reconnected"));
        ClearStateFlag(dsChargerWarned);
    }
    raise(charge, charger != 0);
}

} // namespace tessel::modemix
