// A run of the program's restore that is stopped dead at a chosen point.
//
//   restore_child <data home> <backup file> <step> <how many times reached>
//
// Starts the data module on the database under <data home> as the program
// does, and restores <backup file>; when the restore reaches <step> for the
// given time ("copying": a step of the copy into the database), the process
// kills itself, as a power cut or a kill -9 would end it. Exit code 0 when
// the restore ran to its end, 1 when it failed.

#include "data/datamodule.h"
#include "data/dbfile.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: restore_child <data home> <backup> <step> <count>\n");
        return 2;
    }
    qputenv("XDG_DATA_HOME", argv[1]);
    QCoreApplication app(argc, argv);
    const QByteArray step = argv[3];
    int remaining = std::atoi(argv[4]);
    // Pages are copied three times (the backup into a scratch copy, the
    // current data aside, the new data in); "copying" counts those of the
    // last copy, into the database.
    bool intoDatabase = false;
    DbFile::setStepHook([&](const char *reached) {
        if (std::strcmp(reached, "kept") == 0)
            intoDatabase = true;
        if (step == reached && (step != "copying" || intoDatabase) && --remaining == 0)
            std::raise(SIGKILL);
    });
    Tdm data;
    dm = &data;
    data.DataModuleCreate();
    try {
        data.restoreFrom(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        dm = nullptr;
        return 1;
    }
    dm = nullptr;
    return 0;
}
