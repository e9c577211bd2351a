// A suite's server run (TORVELKA_TEST_STORE=server) without a server to run
// on ends at once with the code that ctest counts as skipped, so that it is
// never taken for a run that passed.

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

void skipServerRunWithoutServer()
{
    if (qEnvironmentVariable("TORVELKA_TEST_STORE") == QLatin1String("server")
        && qEnvironmentVariableIsEmpty("TORVELKA_TEST_SERVER")) {
        std::fputs("Skipped: a server run needs TORVELKA_TEST_SERVER (./test starts a server, "
                   "or eval \"$(tools/pgserver.sh start)\").\n",
                   stderr);
        std::exit(SKIPPED_RUN_CODE);
    }
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(skipServerRunWithoutServer)
