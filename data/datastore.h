#pragma once

// Where the program keeps its data: the SQLite file in its data folder (the
// file edition, the default) or one database on a PostgreSQL server (the
// server edition), named by a libpq connection string. The choice is kept in
// the settings file beside the database file; a password never is.

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class TIniFile;

struct DataStore
{
    enum class Kind { File, Server };
    Kind kind = Kind::File;
    // A libpq connection string (key=value pairs or a postgresql:// URI),
    // for the server only; it never carries a password.
    QString connInfo;

    bool isServer() const { return kind == Kind::Server; }
    static DataStore file() { return {}; }
    static DataStore server(const QString &connInfo) { return {Kind::Server, connInfo}; }
    friend bool operator==(const DataStore &a, const DataStore &b)
    {
        return a.kind == b.kind && (a.kind == Kind::File || a.connInfo == b.connInfo);
    }

    // The choice remembered in the settings file; the file when none is.
    static DataStore remembered(const TIniFile &settings);
    void remember(TIniFile &settings) const;
};

// Connection strings as libpq reads them (its own parser, so that a string
// means here what it means to psql).
namespace ServerAddress {

using Options = QList<QPair<QString, QString>>;

// The keywords set in a connection string with their values, in libpq's
// order; nullopt with libpq's message when the string is not one.
std::optional<Options> parse(const QString &connInfo, QString *error = nullptr);

// Whether the string gives a password (the password keyword or one in a
// URI). Such a string on the command line would show in the process list.
bool carriesPassword(const QString &connInfo);

// The string as key=value pairs with quoted values (a URI rewritten), for
// the Qt SQL driver's connection options.
QString keywordForm(const QString &connInfo);

// A value as libpq reads it in a key=value string: in single quotes, with
// backslashes and quotes escaped.
QString quotedValue(const QString &value);

// The string as the program connects with it: keywordForm, with a time
// limit for the connection and the program's name for the server's
// activity list unless the string sets them, and the password when given.
QString connectionForm(const QString &connInfo, const QString &password = QString());

// The fields the store window shows and edits.
struct Fields
{
    QString host;
    QString port;
    QString database;
    QString user;
};
Fields fieldsOf(const QString &connInfo);
// A connection string from the window's fields (empty ones left out, so
// libpq's defaults and PGSERVICE apply), keeping the other keywords of
// `base` (sslmode, service, ...).
QString withFields(const Fields &fields, const QString &base = QString());

// "server <host>, databáze <database>" for the status bar and the window;
// the parts libpq would take from its defaults are left out.
QString description(const QString &connInfo);

} // namespace ServerAddress
