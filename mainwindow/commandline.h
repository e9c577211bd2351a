#pragma once

// The command line: --help and --version, the choice of the store (--server,
// --file) and of the language (--lang), besides Qt's own window options. Answered before any window,
// display, settings or database is touched, so that it works over ssh and on
// a machine without a desktop.

#include "data/datastore.h"
#include "data/language.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the program does with its command line.
struct CommandLineAnswer
{
    // The exit status when the program ends at once (0 after the help or
    // the version, 1 for a refused command line), -1 when it starts.
    int status = -1;
    QString output; // for the standard output
    QString error; // for the error output
    // The store that --server or --file chose, when one of them was given.
    std::optional<DataStore> store;
    // The language that --lang chose.
    std::optional<UiLanguage> language;
};

// Reads the arguments (the program's name first). Needs an application
// object for the names in the help text, no display.
CommandLineAnswer readCommandLine(const QStringList &arguments);

// Prints the help or the version and returns 0, reports a refused command
// line on the error output and returns 1, or returns -1 when the program is
// to start as usual; `store` and `language` then hold what the command line
// chose.
int answerCommandLine(int &argc, char **argv, std::optional<DataStore> &store, std::optional<UiLanguage> &language);
