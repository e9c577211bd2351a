// A second workstation: the program's data module in a process of its own,
// with its own settings folder, on the same database server as the suite.
//
//   workstation_child <data home> <connection string> add-device <name>
//       adds a device of that name through the device table, then ends;
//   workstation_child <data home> <connection string> await-device <name> <ms>
//       prints "ready" once its tables are open, then waits (its event loop
//       running) until its device table shows a device of that name.
//
// Exit code 0 when done, 1 when the device did not show in time, 2 when the
// data module did not open.

#include "data/datamodule.h"
#include "data/datastore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

bool showsDevice(const TTable &devices, const QString &name)
{
    const int column = devices.fieldIndex(QStringLiteral("NAZEV"));
    for (int row = 0; row < devices.recordCount(); ++row)
        if (devices.valueAt(row, column).toString() == name)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: workstation_child <data home> <connection> add-device|await-device <name> [ms]\n");
        return 2;
    }
    qputenv("XDG_DATA_HOME", argv[1]);
    QCoreApplication app(argc, argv);
    const QString command = QString::fromLocal8Bit(argv[3]);
    const QString name = QString::fromLocal8Bit(argv[4]);
    Tdm data;
    dm = &data;
    data.chooseStore(DataStore::server(QString::fromLocal8Bit(argv[2])));
    data.DataModuleCreate();
    int code = 2;
    if (!data.tablesOpen()) {
        code = 2;
    } else if (command == QLatin1String("add-device")) {
        data.tZarizeni->append();
        data.tZarizeni->setValue(QStringLiteral("NAZEV"), name);
        data.tZarizeni->post();
        code = 0;
    } else if (command == QLatin1String("await-device") && argc > 5) {
        std::printf("ready\n");
        std::fflush(stdout);
        QElapsedTimer waited;
        waited.start();
        const qint64 limit = std::atoll(argv[5]);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &app, [&] {
            if (showsDevice(*data.tZarizeni, name))
                app.exit(0);
            else if (waited.elapsed() > limit)
                app.exit(1);
        });
        look.start(20);
        code = app.exec();
    }
    dm = nullptr;
    return code;
}
