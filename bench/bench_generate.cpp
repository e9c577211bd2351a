// Writes a generated fleet into a new database file with the program's schema:
//   bench_generate <out.db3> [--size L|S|<scale factor>] [--seed N] [--order date|device]

#include "fleet.h"

#include "data/apperror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

// Prints the command line to standard error and returns 2, the exit status for a bad invocation;
// main returns this value directly on every parse failure.
int usage()
{
    std::fprintf(stderr,
                 "usage: bench_generate <out.db3> [--size L|S|<scale factor>] [--seed N] [--order date|device]\n"
                 "  L = 2,000 devices (default), S = 200 devices; the same seed gives the same data\n"
                 "  --order: operation records and performances inserted in date order across the\n"
                 "  fleet (default) or device by device\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // A help request prints the same text but exits with 0, because asking for help is not an
    // error.
    if (Fleet::wantsHelp(args)) {
        usage();
        return 0;
    }

    QString path;
    Fleet::Size size = Fleet::scaled(1);
    quint64 seed = 1;
    Fleet::Order order = Fleet::Order::ByDate;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // An option takes the next argument only when one exists; a trailing "--seed" with no
        // value falls through to the branch below, where its leading dash makes it a usage error.
        if (arg == QLatin1String("--size") && i + 1 < args.size()) {
            if (!Fleet::parseSize(args.at(++i), size))
                return usage();
        } else if (arg == QLatin1String("--seed") && i + 1 < args.size()) {
            bool ok = false;
            seed = args.at(++i).toULongLong(&ok);
            if (!ok)
                return usage();
        } else if (arg == QLatin1String("--order") && i + 1 < args.size()) {
            if (!Fleet::parseOrder(args.at(++i), order))
                return usage();
        } else if (arg.startsWith(QLatin1String("-")) || !path.isEmpty()) {
            return usage();
        } else {
            path = arg;
        }
    }
    if (path.isEmpty())
        return usage();

    try {
        QElapsedTimer timer;
        // The timer spans the whole generation; elapsed() gives milliseconds, divided by 1000 for
        // the seconds in the summary line.
        timer.start();
        const Fleet::Counts c = Fleet::generate(path, size, seed, order);
        std::printf("%s: %lld devices, %lld prescribed works, %lld performed, %lld operation records, "
                    "%lld work names, inserted %s (seed %llu, %.1f s)\n",
                    qPrintable(path), c.devices, c.works, c.performed, c.records, c.names, Fleet::orderName(order),
                    static_cast<unsigned long long>(seed), double(timer.elapsed()) / 1000);
    } catch (const AppError &e) {
        // Generation failures exit with 1, distinct from the 2 of a usage error.
        std::fprintf(stderr, "bench_generate: %s\n", e.what());
        return 1;
    }
    return 0;
}
