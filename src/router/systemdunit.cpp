/*
 * Writes, enables and removes the systemd unit that runs the Router. Install and Remove share the
 * same path helpers, and UseSystemctl decides in both whether systemctl does the enabling or the
 * link is handled directly. Environment variables can redirect the unit folder and the marker
 * folder. Neither function starts or stops the service.
 */
#include "router/systemdunit.h"

#include "router/stopbound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace tessel::router::systemdunit {

namespace {

// systemd kills the Router only once its own stop has outlasted every bound
// it keeps.
constexpr int kTimeoutStopSec = 150;
// With the present bounds the longest stop is 80000 + 1500 + 5000 + 5000 + 4 x 10000 = 131500 ms;
// with the 10 s margin that is 141500, below 150000. Raising a bound in stopbound by more than
// this allows breaks the build here.
static_assert(kTimeoutStopSec * 1000 > stopbound::kLongestStopMs + 10000);

// The folder systemd makes when it runs the machine; TESSEL_SYSTEMD_RUN_DIR
// in its place for tests.
QString RunMarker()
{
    const QString dir = qEnvironmentVariable("TESSEL_SYSTEMD_RUN_DIR");
    return dir.isEmpty() ? QStringLiteral("/run/systemd/system") : dir;
}

bool SystemdRuns()
{
    return QFileInfo(RunMarker()).isDir();
}

// systemctl only where systemd runs this machine and the unit is in its own folder.
bool UseSystemctl()
{
    // Setting TESSEL_SYSTEMD_DIR turns systemctl off altogether, so work on another folder does
    // not touch the machine's own units.
    return qEnvironmentVariableIsEmpty("TESSEL_SYSTEMD_DIR") && SystemdRuns()
           && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

bool Systemctl(const QStringList& args, QString* why)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("systemctl")), args);
    // A program that cannot start or runs past 30 s fails the first test. The exit status is
    // tested before the code, because the code means nothing after a crash.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("systemctl %1 failed: %2").arg(args.join(QLatin1Char(' ')),
                                                             QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// systemd unit files take a path with blanks only quoted.
QString Quoted(const QString& path)
{
    QString out = path;
    // Backslashes go first: a"b becomes a\"b. In the other order the backslash added for the quote
    // would itself be doubled.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

QString UnitDir()
{
    const QString dir = qEnvironmentVariable("TESSEL_SYSTEMD_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

QString UnitPath()
{
    return UnitDir() + QLatin1Char('/') + QLatin1String(kUnitName);
}

QString WantsLinkPath()
{
    return UnitDir() + QStringLiteral("/multi-user.target.wants/") + QLatin1String(kUnitName);
}

QString UnitText(const QString& program, const QString& user)
{
    // Both values go in through one arg call, which replaces them in a single pass, so a "%2"
    // inside the program's path stays as it is.
    QString text = QStringLiteral(
        "[Unit]\n"
        "Description=TesselServer SMS and e-mail gateway\n"
        "After=network-online.target postgresql.service\n"
        "Wants=network-online.target\n"
        "\n"
        "[Service]\n"
        "# Pause: systemctl kill --kill-whom=main --signal=SIGTSTP tesselserver.service\n"
        "# Continue: systemctl kill --kill-whom=main --signal=SIGCONT tesselserver.service\n"
        "Type=simple\n"
        "ExecStart=%1\n"
        "Environment=TESSEL_HOME=/var/lib/tesselserver\n"
        "StateDirectory=tesselserver\n"
        "StateDirectoryMode=0700\n"
        "UMask=0077\n"
        "# systemctl stop signals the Router alone: it stops the services, waits\n"
        "# for their own stops (a modem send under way) and ends what is left. A\n"
        "# Router that dies leaves the SMS transport and its modem driver to end\n"
        "# their send and record it; the next Router waits for them.\n"
        "KillMode=process\n"
        "# Above the longest stop of the Router\n"
        "TimeoutStopSec=%2\n"
        "Restart=on-failure\n"
        "RestartSec=5\n"
        "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
        "SupplementaryGroups=dialout\n").arg(Quoted(program), QString::number(kTimeoutStopSec));
    // Never root: the installing user, or a user of its own made by systemd.
    text += user.isEmpty() ? QStringLiteral("DynamicUser=yes\n") : QStringLiteral("User=%1\n").arg(user);
    // Must come after the user line, which still belongs to the [Service] section.
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return text;
}

bool Install(const QString& program, QString* why)
{
    // A unit that nothing would ever start is no service.
    if (!SystemdRuns()) {
        *why = QStringLiteral("systemd is not running on this host (%1 is missing), so nothing was installed; "
                              "start tessel-router with the host's own service manager.")
                   .arg(RunMarker());
        return false;
    }
    QString user;
    // Run as root, user stays empty and the unit gets DynamicUser=yes. The same happens when the
    // user has no passwd entry.
    if (::geteuid() != 0) {
        if (const passwd* pw = ::getpwuid(::geteuid()))
            user = QString::fromLocal8Bit(pw->pw_name);
    }
    if (!QDir().mkpath(UnitDir())) {
        *why = QStringLiteral("the folder %1 cannot be created").arg(UnitDir());
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an earlier unit whole.
    QSaveFile file(UnitPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(UnitText(program, user).toUtf8()) < 0 || !file.commit()) {
        *why = QStringLiteral("%1 cannot be written: %2").arg(UnitPath(), file.errorString());
        return false;
    }
    QFile::setPermissions(UnitPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther);
    // Reloading comes first so that systemd knows the new text before enabling it. As systemd is
    // known to run here, the manual link below is for a redirected unit folder or a host with no
    // systemctl in its path.
    if (UseSystemctl())
        return Systemctl({QStringLiteral("daemon-reload")}, why)
               && Systemctl({QStringLiteral("enable"), QLatin1String(kUnitName)}, why);
    // What "enable" does, where systemd is not running.
    QDir().mkpath(QFileInfo(WantsLinkPath()).absolutePath());
    // Making a link fails when the name is taken, so one from an earlier install goes first.
    QFile::remove(WantsLinkPath());
    if (!QFile::link(UnitPath(), WantsLinkPath())) {
        *why = QStringLiteral("the link %1 cannot be made").arg(WantsLinkPath());
        return false;
    }
    return true;
}

bool Remove(QString* why)
{
    if (!QFileInfo::exists(UnitPath())) {
        *why = QStringLiteral("%1 is not installed").arg(UnitPath());
        return false;
    }
    if (UseSystemctl()) {
        // Runs while the unit file still exists, as disable reads its [Install] section. A failure
        // does not stop the removal, but may leave text in why, so that text counts only when
        // Remove returns false.
        Systemctl({QStringLiteral("disable"), QLatin1String(kUnitName)}, why);
    }
    // After a successful disable the link is normally gone already, and removing a missing one
    // does no harm.
    QFile::remove(WantsLinkPath());
    const QString wantsDir = QFileInfo(WantsLinkPath()).absolutePath();
    QDir().rmdir(wantsDir); // only when empty
    if (!QFile::remove(UnitPath())) {
        *why = QStringLiteral("%1 cannot be removed").arg(UnitPath());
        return false;
    }
    // Reloaded after the deletion, so that systemd drops the unit it had read.
    if (UseSystemctl())
        return Systemctl({QStringLiteral("daemon-reload")}, why);
    return true;
}

} // namespace tessel::router::systemdunit
