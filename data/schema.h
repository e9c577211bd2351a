#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// The database's 21 schema objects and the script that creates them.
namespace Schema {

constexpr int objectCount = 21;

// The names in the order in which the start-up check looks for them.
const QStringList &objectNames();

// The creation script as held in the program's resources, line by line.
QStringList creationScript();

// Counts how many of the 21 names are present in the database, ignoring
// letter case; other objects neither add nor subtract. Throws AppError when
// the database cannot be read.
int countObjects(QSqlDatabase db);
// The same on a given query, which is closed afterwards in every case.
int countObjects(QSqlQuery &query);

// The names of the objects in which the database differs from the program's
// own schema: objects whose statement is not the program's (compared
// without regard to letter case, quotes around names, the layout of blanks
// and line breaks, and blanks beside brackets and commas), objects that are missing, and objects the program
// does not make. SQLite's internal tables and indexes are not counted. Empty
// when the database has exactly the program's objects. The query is closed
// afterwards; throws AppError when the database cannot be read.
QStringList differingObjects(QSqlQuery &query);

// Runs the creation script on db (throws AppError on failure): the file's
// script on SQLite, the server's (resources/servisy-server.sql, then
// serverLiveScript) in one transaction on a database server.
void create(QSqlDatabase db);

// The server's script as held in the program's resources.
QString serverCreationScript();

// The server's notifications of changes and its restore counter
// (resources/servisy-server-live.sql), made by create() after the tables.
QString serverLiveScript();
// Whether the server database has them; always true on the file.
bool hasLiveChanges(QSqlDatabase db);
// Adds them to a server database of the program made without them; false
// when the role may not (the database is left as it was) or cannot read.
bool addLiveChanges(QSqlDatabase db);

// The tables and views of a server database that are not the program's
// (their names as the server has them); empty on a database of the program or an empty one, and
// always on the file. Throws AppError when the database cannot be read.
QStringList foreignObjects(QSqlDatabase db);

} // namespace Schema
