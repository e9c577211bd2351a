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

// Runs the creation script on db (throws AppError on failure).
void create(QSqlDatabase db);

} // namespace Schema
