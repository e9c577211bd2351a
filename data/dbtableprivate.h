#pragma once

// What the files of the table component share beyond its public header.

#include <QHash>
#include <QString>

#include <deque>

namespace TablePrivate {

// Committed writes that touched one table only, per connection, in the
// order they happened: a table loaded before them need not reload for
// writes to other tables. Cleared when the last table of the connection
// closes, because a new connection counts its changes from 0 again.
struct Journal
{
    struct Entry
    {
        qint64 before;
        qint64 after;
        QString table;
    };
    std::deque<Entry> entries;
    int openTables = 0;
};

constexpr std::size_t journalLimit = 256;

QHash<QString, Journal> &journals();

} // namespace TablePrivate
