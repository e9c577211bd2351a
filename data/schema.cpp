#include "data/schema.h"

#include "data/apperror.h"
#include "data/querycloser.h"
#include "data/sqlscript.h"

#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace Schema {

const QStringList &objectNames()
{
    static const QStringList names{
        QStringLiteral("IX_NAZEV"),  QStringLiteral("IX_OZNACENI"), QStringLiteral("IX_UKONN"),
        QStringLiteral("IX_PROVEDENO"), QStringLiteral("IX_PROVOZ"), QStringLiteral("NAZVYUK"),
        QStringLiteral("PROVED"),    QStringLiteral("ZARIZENI"),    QStringLiteral("DOKLADY"),
        QStringLiteral("UKONY"),     QStringLiteral("PROVOZ"),      QStringLiteral("COPYUKON"),
        QStringLiteral("DELEFKEYS"), QStringLiteral("DELEPROV"),    QStringLiteral("ADDPORADI"),
        QStringLiteral("WPROVOZ"),   QStringLiteral("WPROVED"),     QStringLiteral("WUKONY2"),
        QStringLiteral("WUKONDET"),  QStringLiteral("CPROVED"),     QStringLiteral("WUKONY"),
    };
    return names;
}

QStringList creationScript()
{
    QFile file(QStringLiteral(":/servisy.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Chybí skript pro vytvoření databáze."));
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

int countObjects(QSqlDatabase db)
{
    QSqlQuery q(db);
    return countObjects(q);
}

int countObjects(QSqlQuery &q)
{
    QueryCloser closer(q);
    if (!q.exec(QStringLiteral("select name from sqlite_master")))
        throw AppError(q.lastError().text());
    QSet<QString> present;
    while (q.next())
        present.insert(q.value(0).toString().toUpper());
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    int count = 0;
    for (const QString &name : objectNames())
        if (present.contains(name.toUpper()))
            ++count;
    return count;
}

void create(QSqlDatabase db)
{
    TSqlScript script(db);
    script.setLines(creationScript());
    script.execute();
}

} // namespace Schema
