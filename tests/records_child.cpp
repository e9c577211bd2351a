// One workstation adding operation records to one device on a database
// server, each saved as the operation-record editor saves it: in one
// transaction, the device locked first, the record posted, the device's
// running states recalculated, then committed.
//
//   records_child <data home> <connection string> <device> <count> <seed>
//
// The records get dates and amounts drawn from <seed>, in km and hours.
// Exit code 0 when every record was saved, 1 otherwise.

#include "data/database.h"
#include "data/datamodule.h"
#include "data/datastore.h"
#include "data/runningstates.h"

#include <QCoreApplication>
#include <QDate>
#include <QRandomGenerator>
#include <QSqlDatabase>

#include <cstdio>
#include <cstdlib>

namespace {

void addRecord(Tdm &data, qint64 device, QRandomGenerator &random)
{
    QSqlDatabase db = data.db;
    const bool own = beginOwnTransaction(db);
    try {
        RunningStates::lockDevice(db, device);
        data.tProvoz->append();
        data.tProvoz->setValue(QStringLiteral("ZARID"), device);
        data.tProvoz->setValue(QStringLiteral("DATUM"), QDate(2024, 1, 1).addDays(random.bounded(365)));
        data.tProvoz->setValue(QStringLiteral("JEDNOTKA"), random.bounded(2) + 1);
        data.tProvoz->setValue(QStringLiteral("HODNOTA"), double(random.bounded(1, 500)) + 0.5);
        data.tProvoz->post();
        data.recalcStates();
        if (own && !db.commit())
            throw std::runtime_error("commit failed");
    } catch (...) {
        if (own)
            db.rollback();
        throw;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: records_child <data home> <connection> <device> <count> <seed>\n");
        return 2;
    }
    qputenv("XDG_DATA_HOME", argv[1]);
    QCoreApplication app(argc, argv);
    const qint64 device = std::atoll(argv[3]);
    const int count = std::atoi(argv[4]);
    QRandomGenerator random(quint32(std::atoi(argv[5])));
    int status = 0;
    {
        Tdm data;
        dm = &data;
        data.chooseStore(DataStore::server(QString::fromLocal8Bit(argv[2])));
        data.DataModuleCreate();
        try {
            if (!data.tablesOpen() || !data.tZarizeni->locate(device))
                throw std::runtime_error("the device cannot be found");
            for (int i = 0; i < count; ++i)
                addRecord(data, device, random);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
        dm = nullptr;
    }
    return status;
}
