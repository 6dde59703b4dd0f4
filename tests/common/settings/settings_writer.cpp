// Writes many settings values as fast as it can, for the concurrency test.
//   settings_writer hive PREFIX COUNT       values PREFIX_0.. of the machine hive
//   settings_writer ini FILE PREFIX COUNT   entries PREFIX_0.. of an INI file
// Prints "ready", waits for a line on standard input so that all writers
// start together, and exits with the number of writes that failed.

#include "common/settings/modregistry.h"
#include "common/settings/reglib.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool ini = args.value(0) == QLatin1String("ini");
    if ((ini && args.size() != 4) || (!ini && (args.size() != 3 || args[0] != QLatin1String("hive")))) {
        std::cerr << "usage: settings_writer hive PREFIX COUNT | ini FILE PREFIX COUNT\n";
        return 255;
    }
    const QString file = ini ? args[1] : QString();
    const QString prefix = args[ini ? 2 : 1];
    const int count = args[ini ? 3 : 2].toInt();

    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);

    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Race");
    tessel::RegLib reg;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1_%2").arg(prefix).arg(i);
        const qint32 rc = ini ? tessel::modRegistry::WriteRegistryValue(file, QStringLiteral("Race"), name,
                                                                        QStringLiteral("S"), QString::number(i))
                              : reg.WriteRegValue(tessel::RegHive::LocalMachine, key, name,
                                                  tessel::RegValueType::DWord, i);
        if (rc != 0) {
            std::cerr << "write " << name.toStdString() << " failed with status " << rc << '\n';
            ++failures;
        }
    }
    return failures > 254 ? 254 : failures;
}
