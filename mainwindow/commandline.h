#pragma once

// The command line: only --help and --version, besides Qt's own window
// options. Answered before any window, display, settings or database is
// touched, so that it works over ssh and on a machine without a desktop.

// Prints the help or the version and returns 0, reports an unknown option
// on the error output and returns 1, or returns -1 when the program is to
// start as usual.
int answerCommandLine(int &argc, char **argv);
