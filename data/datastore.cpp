/*
 * Reads and writes the remembered data store, and handles libpq connection strings. Every helper
 * here goes through parse, which hands the string to libpq's own parser, so a URI and a key=value
 * string give the same list of options. joined writes such a list back as quoted key='value'
 * pairs. The settings keep only a server string that parses and carries no password; anything else
 * reads back as the file edition.
 */
#include "data/datastore.h"

#include "data/inifile.h"

#include <libpq-fe.h>

namespace {

const QString settingsSection = QStringLiteral("Databaze");
const QString serverKey = QStringLiteral("Server");

// Backslashes are doubled before quotes are escaped, because in the other order the backslash
// added before a quote would itself be doubled. Example: a'b\c becomes 'a\'b\\c'.
QString quoted(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Returns the first pair with that keyword, or a null string when there is none. Callers test the
// result with isEmpty, so an option set to an empty value counts as absent.
QString optionValue(const ServerAddress::Options &options, const QString &keyword)
{
    for (const auto &option : options)
        if (option.first == keyword)
            return option.second;
    return {};
}

// Example: host db and port 5432 give host='db' port='5432', in the list's order.
QString joined(const ServerAddress::Options &options)
{
    QStringList parts;
    for (const auto &option : options)
        parts << option.first + QLatin1Char('=') + quoted(option.second);
    return parts.join(QLatin1Char(' '));
}

} // namespace

DataStore DataStore::remembered(const TIniFile &settings)
{
    // The stored string is trimmed first; an empty, unparsable or password-carrying string gives
    // the file edition.
    const QString connInfo = settings.readString(settingsSection, serverKey, QString()).trimmed();
    // A string that carries a password was never written by the program.
    if (connInfo.isEmpty() || ServerAddress::carriesPassword(connInfo) || !ServerAddress::parse(connInfo))
        return file();
    return server(connInfo);
}

void DataStore::remember(TIniFile &settings) const
{
    // The file edition writes an empty string, which remembered reads back as the file.
    settings.writeString(settingsSection, serverKey, isServer() ? connInfo : QString());
}

namespace ServerAddress {

QString quotedValue(const QString &value)
{
    return quoted(value);
}

QString connectionForm(const QString &connInfo, const QString &password)
{
    // An unparsable string yields no options, so the result then holds only the added defaults.
    // Example: host=db with no password gives host='db' connect_timeout='10' and then the
    // application_name pair.
    Options options = parse(connInfo).value_or(Options());
    if (optionValue(options, QStringLiteral("connect_timeout")).isEmpty())
        options.append({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    if (optionValue(options, QStringLiteral("application_name")).isEmpty())
        options.append({QStringLiteral("application_name"), QStringLiteral("torvelka")});
    if (!password.isEmpty())
        options.append({QStringLiteral("password"), password});
    return joined(options);
}

std::optional<Options> parse(const QString &connInfo, QString *error)
{
    char *message = nullptr;
    // libpq returns every keyword it knows, ending with one whose keyword is null; only the
    // keywords the string set have a value, so the order is libpq's and not the string's. A null
    // message on failure means libpq ran out of memory.
    PQconninfoOption *parsed = PQconninfoParse(connInfo.toUtf8().constData(), &message);
    if (!parsed) {
        if (error)
            *error = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory");
        PQfreemem(message);
        return std::nullopt;
    }
    Options options;
    for (const PQconninfoOption *option = parsed; option->keyword; ++option)
        if (option->val)
            options.append({QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
    PQconninfoFree(parsed);
    return options;
}

bool carriesPassword(const QString &connInfo)
{
    const std::optional<Options> options = parse(connInfo);
    // A string libpq cannot read is not reported as carrying a password.
    if (!options)
        return false;
    for (const auto &option : *options)
        if (option.first == QLatin1String("password"))
            return true;
    return false;
}

QString keywordForm(const QString &connInfo)
{
    const std::optional<Options> options = parse(connInfo);
    return options ? joined(*options) : QString();
}

Fields fieldsOf(const QString &connInfo)
{
    // Missing keywords, or a string that does not parse, leave the fields empty.
    const Options options = parse(connInfo).value_or(Options());
    return {optionValue(options, QStringLiteral("host")), optionValue(options, QStringLiteral("port")),
            optionValue(options, QStringLiteral("dbname")), optionValue(options, QStringLiteral("user"))};
}

QString withFields(const Fields &fields, const QString &base)
{
    // These keywords of base are dropped even when the fields leave them unset, so no password or
    // hostaddr from base survives. Example: host db, an empty port and base host=old
    // sslmode=require give host='db' sslmode='require'.
    const QStringList replaced{QStringLiteral("host"),   QStringLiteral("hostaddr"), QStringLiteral("port"),
                               QStringLiteral("dbname"), QStringLiteral("user"),     QStringLiteral("password")};
    Options options;
    const auto add = [&options](const char *keyword, const QString &value) {
        if (!value.trimmed().isEmpty())
            options.append({QString::fromLatin1(keyword), value.trimmed()});
    };
    add("host", fields.host);
    add("port", fields.port);
    add("dbname", fields.database);
    add("user", fields.user);
    for (const auto &option : parse(base).value_or(Options()))
        if (!replaced.contains(option.first))
            options.append(option);
    return joined(options);
}

QString description(const QString &connInfo)
{
    const std::optional<Options> options = parse(connInfo);
    // A string libpq cannot read is shown as it stands.
    if (!options)
        return connInfo;
    QString host = optionValue(*options, QStringLiteral("host"));
    // hostaddr stands in for a missing host. Example: host=db port=5433 dbname=x gives server
    // db:5433, databáze x.
    if (host.isEmpty())
        host = optionValue(*options, QStringLiteral("hostaddr"));
    const QString port = optionValue(*options, QStringLiteral("port"));
    const QString service = optionValue(*options, QStringLiteral("service"));
    QString database = optionValue(*options, QStringLiteral("dbname"));
    QStringList parts;
    if (!host.isEmpty())
        parts << QStringLiteral("server ") + host + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    else if (!service.isEmpty())
        parts << QStringLiteral("služba ") + service;
    else
        parts << QStringLiteral("server");
    if (!database.isEmpty())
        parts << QStringLiteral("databáze ") + database;
    return parts.join(QStringLiteral(", "));
}

} // namespace ServerAddress
