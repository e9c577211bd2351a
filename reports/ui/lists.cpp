// The five printed lists, each built into a report window.

#include "reports/ui/reportwindow.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/querycloser.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"
#include "dialogs/daterangedialog.h"
#include "exchange/ui/reportexport.h"
#include "platform/windowregistry.h"

#include <QApplication>
#include <QSqlError>

namespace {

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

QVariant deviceValue(const char *column)
{
    if (!dm || dm->tZarizeni->isEmpty())
        return {};
    return dm->tZarizeni->value(QString::fromLatin1(column));
}

QSqlDatabase database()
{
    return dm ? dm->db : QSqlDatabase();
}

qint64 deviceRecid()
{
    return dm && !dm->tZarizeni->isEmpty() ? dm->tZarizeni->recid() : 0;
}

QString deviceDesignation()
{
    return deviceValue("OZNACENI").toString();
}

// A new report window with its caption and report title; the list routine
// fills it and hands it to showList.
std::unique_ptr<TrRepo> newList(int kind, int number, const QString &caption)
{
    auto window = std::make_unique<TrRepo>(kind, number);
    window->setCaption(caption);
    window->setReportTitle(window->RLReport, caption);
    window->bandDetail.height = 14;
    window->bandFooter.height = 24;
    return window;
}

void showList(std::unique_ptr<TrRepo> window)
{
    window->prepareAndShow();
    window.release(); // freed when closed
}

Report::Element *heading(TrRepo &window, double left, double top, const QString &caption)
{
    Report::Element *label = window.addLabel(window.bandHeader, left, top, 8, caption);
    label->font->setBold(true);
    return label;
}

Report::Element *column(TrRepo &window, const char *name, double left, double width,
                        Qt::Alignment alignment = Qt::AlignLeft, const QString &mask = QString())
{
    Report::Element *text = window.addDBText(window.bandDetail, left, 2, width, field(name));
    text->alignment = alignment;
    text->mask = mask;
    return text;
}

Report::Element *dateColumn(TrRepo &window, const char *name, double left, double width)
{
    Report::Element *text = column(window, name, left, width);
    text->showAsDate = true;
    return text;
}

Report::Element *footerLabel(TrRepo &window, bool italic)
{
    Report::Element *label = window.addLabel(window.bandFooter, 4, 4, 8, window.RLReport.title);
    if (italic) {
        label->font->setItalic(true);
    } else {
        label->color = QColor(128, 128, 128);
    }
    return label;
}

// The date range a list was printed for, on every page beside the footer's
// title, in its font; nothing when the whole list was asked for.
void footerRange(TrRepo &window, const Report::Element &title, const QString &condition)
{
    if (condition.isEmpty())
        return;
    const double gap = 16;
    const double left = title.left + Report::FontMeasurer().width(*title.font, title.text) + gap;
    Report::Element *range = window.addLabel(window.bandFooter, left, title.top, 8, ReportExport::rangeText(condition));
    range->font = title.font;
    range->color = title.color;
    // Never over the page number.
    range->autoSize = false;
    range->width = std::max(0.0, window.pageNo->left - gap - left);
}

// An eighth of the page height, rounded down: the largest details box of the per-device lists.
double listMemoHeight(const TrRepo &window)
{
    return std::floor(window.RLReport.pageSize.height() / 8);
}

// The date range of the range dialog (" AND column>='...' AND column<='...'")
// with the column kept from its index: a device's list reads the device's
// rows in table order and sorts them (ties stay in record order), instead of
// walking the date index through every device's rows of the period.
QString unindexed(QString condition, const QString &column)
{
    return condition.replace(QStringLiteral(" AND ") + column, QStringLiteral(" AND +") + column);
}

} // namespace

QString TrRepo::joinLines(const QString &text)
{
    // Whatever breaks the lines: CR LF (typed on Windows, imported), LF (the
    // editors), or CR alone.
    QString joined = text;
    joined.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    joined.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    joined.replace(QLatin1Char('\n'), QLatin1String("; "));
    return joined;
}

double TrRepo::addDeviceHeader(double maxMemoHeight)
{
    const QVariant order = deviceValue("PRIZNAK");
    addLabel(bandHeader, 4, 8, 11,
             deviceValue("NAZEV").toString() + QLatin1Char(' ') + deviceDesignation() + QStringLiteral(" (")
                 + (order.isNull() ? QString() : QString::number(order.toLongLong())) + QLatin1Char(')'));
    const QVariant initial = deviceValue("POCATEKK");
    addLabel(bandHeader, 8, 30, 9,
             QStringLiteral("Počátek provozu: ") + Formats::dottedDate(deviceValue("POCATEKP").toDate())
                 + QStringLiteral("; počáteční stav [km]: ")
                 + (initial.isNull() ? QString() : QString::number(initial.toLongLong())));
    addLabel(bandHeader, 8, 48, 8, deviceValue("POPIS").toString());
    Report::Element *details =
        addMemo(bandHeader, 8, 68, RLReport.bandWidth() - 16, maxMemoHeight, deviceValue("TXT").toString());
    bandHeader.height = details->height + 88;
    return bandHeader.height;
}

QString TrRepo::sumText(int unit, const QString &condition)
{
    QString result;
    QueryCloser closer(q);
    QString sql = QStringLiteral("SELECT SUM(HODNOTA) FROM PROVOZ WHERE ZARID=") + QString::number(deviceRecid())
                  + QStringLiteral(" AND JEDNOTKA=") + QString::number(unit);
    // The device's rows by record number: the date range alone would have
    // SQLite walk every device's records of the period.
    if (dm) {
        const QString rows = TDeviceRowIndex::rowsCondition(dm->db, QStringLiteral("PROVOZ"), deviceRecid());
        if (!rows.isEmpty())
            sql += QStringLiteral(" AND ") + rows;
    }
    if (!condition.isEmpty())
        sql += QLatin1Char('\n') + condition;
    if (!q.exec(sql))
        throw AppError(q.lastError().text());
    if (q.next() && !q.value(0).isNull())
        result = Formats::maskedNumber(q.value(0).toDouble(), QStringLiteral("### ### ##0.0")) + QLatin1Char(' ')
                 + (dm ? dm->unitText(unit) : QString());
    return result;
}

// The per-device lists show the rows of the views WUKONY, WPROVED and
// WPROVOZ, which have no record number: a query of a view for one device
// reads the whole table (there is no index on ZARID), so a list would take
// longer the larger the fleet. With the device's rows known by record number
// (the connection's index of each device's rows), a list reads the view's
// tables with the view's own column expressions, just those rows, and sorts
// them; rows of the same key stay by record number, as the view read in
// table order gives them. Without the index it reads the view.

// On a database server the lists read the views' tables in the same way,
// by the device alone (the server has an index on ZARID), and say the order
// the file gives: NULLs first ascending and last descending, texts by their
// bytes, and rows of the same key by record number.

QString TrRepo::worksQuery(const QSqlDatabase &db, qint64 deviceId)
{
    const QString device = QString::number(deviceId);
    const bool server = isServerConnection(db);
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("UKONY"), deviceId);
    if (rows.isEmpty() && !server)
        return QStringLiteral("SELECT DRUH,NAZEV,HODN,JEDN,NASLED2,NASLED,PROV FROM WUKONY WHERE ZARID=") + device
               + QStringLiteral(" ORDER BY +UKONN");
    // The device's rows in a subquery of their own (the condition names
    // RECID, which the joined tables have too); SQLite reads it as part of
    // the statement.
    return QStringLiteral(
               "SELECT CASE UKONY.PRIZNAK WHEN 1 THEN 'Periodicky' WHEN 2 THEN 'Jednorázově' WHEN 3 THEN 'Termín' "
               "ELSE NULL END AS DRUH,"
               "NAZVYUK.NAZEV AS NAZEV,"
               "CASE UKONY.HODNOTA WHEN 0 THEN NULL ELSE UKONY.HODNOTA END AS HODN,"
               "CASE UKONY.JEDNOTKA WHEN 1 THEN 'km' WHEN 2 THEN 'hod' WHEN 3 THEN "
               "CASE UKONY.PRIZNAK WHEN 3 THEN NULL ELSE 'dnů' END ELSE NULL END AS JEDN,"
               "UKONY.NASLED2 AS NASLED2,UKONY.NASLED AS NASLED,"
               "CASE UKONY.PROVOZ WHEN 'Y' THEN '*' ELSE NULL END AS PROV "
               "FROM (SELECT * FROM UKONY WHERE ZARID=")
           + device + (server ? QString() : QStringLiteral(" AND ") + rows)
           + QStringLiteral(") UKONY INNER JOIN NAZVYUK ON (NAZVYUK.RECID=UKONY.UKONN) ")
           + (server ? QStringLiteral("ORDER BY UKONY.UKONN,UKONY.RECID")
                     : QStringLiteral("ORDER BY +UKONY.UKONN,UKONY.RECID"));
}

QString TrRepo::performedQuery(const QSqlDatabase &db, qint64 deviceId, const QString &condition)
{
    const QString device = QString::number(deviceId);
    const bool server = isServerConnection(db);
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("PROVED"), deviceId);
    const QString range = condition.isEmpty() ? QString()
                          : server            ? condition
                                              : unindexed(condition, QStringLiteral("PROVEDENO"));
    QStringList sql;
    if (rows.isEmpty() && !server) {
        sql << QStringLiteral("SELECT NAZEV,PROVEDENO,POZNAMKA FROM WPROVED WHERE ZARID=") + device;
        if (!range.isEmpty())
            sql << range;
        sql << QStringLiteral(" ORDER BY +PROVEDENO DESC");
    } else {
        // The device's rows of the period in a subquery of their own, as above.
        sql << QStringLiteral("SELECT NAZVYUK.NAZEV AS NAZEV,PROVED.PROVEDENO AS PROVEDENO,PROVED.POZNAMKA AS POZNAMKA "
                              "FROM (SELECT * FROM PROVED WHERE ZARID=")
                   + device + (server ? QString() : QStringLiteral(" AND ") + rows);
        if (!range.isEmpty())
            sql << range;
        sql << QStringLiteral(") PROVED INNER JOIN UKONY ON (PROVED.UKONID=UKONY.RECID) "
                              "INNER JOIN NAZVYUK ON (UKONY.UKONN=NAZVYUK.RECID) ")
                   + (server ? QStringLiteral("ORDER BY PROVED.PROVEDENO DESC NULLS LAST,PROVED.RECID")
                             : QStringLiteral("ORDER BY +PROVED.PROVEDENO DESC,PROVED.RECID"));
    }
    return sql.join(QLatin1Char('\n'));
}

QString TrRepo::operationsQuery(const QSqlDatabase &db, qint64 deviceId, const QString &condition)
{
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("PROVOZ"), deviceId);
    QStringList sql;
    if (isServerConnection(db)) {
        sql << QStringLiteral(
                   "SELECT DATUM,POPIS,HODNOTA,"
                   "CASE JEDNOTKA WHEN 1 THEN 'km' WHEN 2 THEN 'hod' WHEN 3 THEN 'dnů' ELSE NULL END AS JEDN,"
                   "PRIZNAK FROM PROVOZ WHERE ZARID=")
                   + QString::number(deviceId);
        if (!condition.isEmpty())
            sql << condition;
        sql << QStringLiteral(" ORDER BY DATUM NULLS FIRST,RECID");
        return sql.join(QLatin1Char('\n'));
    }
    if (rows.isEmpty())
        sql << QStringLiteral("SELECT DATUM,POPIS,HODNOTA,JEDN,PRIZNAK FROM WPROVOZ WHERE ZARID=")
                   + QString::number(deviceId);
    else
        sql << QStringLiteral(
                   "SELECT DATUM,POPIS,HODNOTA,"
                   "CASE JEDNOTKA WHEN 1 THEN 'km' WHEN 2 THEN 'hod' WHEN 3 THEN 'dnů' ELSE NULL END AS JEDN,"
                   "PRIZNAK FROM PROVOZ WHERE ZARID=")
                   + QString::number(deviceId) + QStringLiteral(" AND ") + rows;
    if (!condition.isEmpty())
        sql << unindexed(condition, QStringLiteral("DATUM"));
    sql << (rows.isEmpty() ? QStringLiteral(" ORDER BY +DATUM") : QStringLiteral(" ORDER BY +DATUM,RECID"));
    return sql.join(QLatin1Char('\n'));
}

QString TrRepo::devicesQuery(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        return QStringLiteral("SELECT PRIZNAK,NAZEV,OZNACENI,POCATEKP,POPIS FROM ZARIZENI ORDER BY "
                              "NAZEV COLLATE \"C\" NULLS FIRST,OZNACENI COLLATE \"C\" NULLS FIRST,"
                              "PRIZNAK NULLS FIRST,RECID");
    return QStringLiteral("SELECT PRIZNAK,NAZEV,OZNACENI,POCATEKP,POPIS FROM ZARIZENI ORDER BY NAZEV,OZNACENI,PRIZNAK");
}

void TrRepo::printDevices(int kind, int number)
{
    if (::activateWindow(kind, number))
        return;
    auto window = newList(kind, number, QStringLiteral("Seznam zařízení"));
    TrRepo &w = *window;
    w.bandHeader.height = 64;
    w.addLabel(w.bandHeader, 8, 8, 12, QStringLiteral("Seznam zařízení"))->font->setBold(true);
    heading(w, 20, 50, QStringLiteral("Název"));
    heading(w, 193, 50, QStringLiteral("Označení"));
    heading(w, 333, 50, QStringLiteral("Popis"));
    heading(w, 614, 50, QStringLiteral("Počátek provozu"));
    column(w, "PRIZNAK", 0, 16, Qt::AlignRight);
    column(w, "NAZEV", 20, 166);
    column(w, "OZNACENI", 193, 128);
    column(w, "POPIS", 333, 274);
    dateColumn(w, "POCATEKP", 614, 88);
    w.query.setSql(devicesQuery(database()));
    showList(std::move(window));
}

void TrRepo::printDeviceDetail(int kind, int number)
{
    if (::activateWindow(kind, number))
        return;
    auto window = newList(kind, number, QStringLiteral("Detail zařízení ") + deviceDesignation());
    TrRepo &w = *window;
    // One row, so that the empty detail band prints once.
    w.query.setSql(QStringLiteral("SELECT NULL"));
    w.addDeviceHeader(w.RLReport.pageSize.height() - 230);
    footerLabel(w, true);
    showList(std::move(window));
}

void TrRepo::printWorks(int kind, int number)
{
    if (::activateWindow(kind, number))
        return;
    auto window = newList(kind, number, QStringLiteral("Seznam předepsaných prací ") + deviceDesignation());
    TrRepo &w = *window;
    const double top = w.addDeviceHeader(listMemoHeight(w)) - 14;
    heading(w, 4, top, QStringLiteral("Předepsané práce / úkony"));
    heading(w, 330, top, QStringLiteral("Hodnota"));
    heading(w, 542, top, QStringLiteral("Počátek"));
    heading(w, 622, top, QStringLiteral("Vyprší dne"));
    w.query.setSql(worksQuery(database(), deviceRecid()));
    column(w, "NAZEV", 4, 256);
    column(w, "HODN", 300, 64, Qt::AlignRight, QStringLiteral("### ###.#"));
    // The unit stands where it stands, a blank after the number ("100 km").
    column(w, "JEDN", 364, 24)->beforePrint = [](Report::ElementPrint &print) {
        if (!print.text.isEmpty())
            print.text.prepend(QLatin1Char(' '));
    };
    dateColumn(w, "NASLED2", 542, 88);
    dateColumn(w, "NASLED", 622, 88);
    column(w, "DRUH", 260, 88);
    footerLabel(w, true);
    showList(std::move(window));
}

void TrRepo::printPerformed(int kind, int number)
{
    if (::activateWindow(kind, number))
        return;
    QString condition;
    if (TfDatF::askDateRange(mainWindow(), QStringLiteral("repoproved"), QStringLiteral("PROVEDENO"), condition)
        != TfDatF::mrOk)
        return;
    auto window = newList(kind, number, QStringLiteral("Seznam provedené údržby ") + deviceDesignation());
    TrRepo &w = *window;
    w.dateRange = ReportExport::rangeText(condition);
    const double top = w.addDeviceHeader(listMemoHeight(w)) - 14;
    heading(w, 4, top, QStringLiteral("Název"));
    heading(w, 262, top, QStringLiteral("Provedeno"));
    heading(w, 338, top, QStringLiteral("Poznámka"));
    w.query.setSql(performedQuery(database(), deviceRecid(), condition));
    column(w, "NAZEV", 4, 250);
    dateColumn(w, "PROVEDENO", 262, 72);
    column(w, "POZNAMKA", 338, 454)->beforePrint = [](Report::ElementPrint &print) {
        print.text = joinLines(print.text);
    };
    footerRange(w, *footerLabel(w, true), condition);
    showList(std::move(window));
}

void TrRepo::printOperations(int kind, int number)
{
    if (::activateWindow(kind, number))
        return;
    QString condition;
    if (TfDatF::askDateRange(mainWindow(), QStringLiteral("repoprovoz"), QStringLiteral("DATUM"), condition)
        != TfDatF::mrOk)
        return;
    auto window = newList(kind, number, QStringLiteral("Seznam provozních záznamů ") + deviceDesignation());
    TrRepo &w = *window;
    w.dateRange = ReportExport::rangeText(condition);
    w.bandSum.visible = true;
    const double top = w.addDeviceHeader(listMemoHeight(w)) - 14;
    heading(w, 4, top, QStringLiteral("Datum"));
    heading(w, 150, top, QStringLiteral("Hodnota"));
    heading(w, 238, top, QStringLiteral("Stav [km]"));
    heading(w, 300, top, QStringLiteral("Popis"));
    w.query.setSql(operationsQuery(database(), deviceRecid(), condition));
    dateColumn(w, "DATUM", 4, 88);
    column(w, "HODNOTA", 96, 80, Qt::AlignRight, QStringLiteral("### ##0.0"));
    column(w, "JEDN", 178, 28);
    column(w, "PRIZNAK", 208, 80, Qt::AlignRight, QStringLiteral("### ### ###"));
    column(w, "POPIS", 300, 590);

    w.addLabel(w.bandSum, 8, 8, 8, QStringLiteral("c e l k e m"));
    Report::Element *km = w.addLabel(w.bandSum, 90, 8, 8, w.sumText(1, condition));
    km->autoSize = false;
    km->width = 104;
    km->alignment = Qt::AlignRight;
    Report::Element *hours = w.addLabel(w.bandSum, 90, 24, 8, w.sumText(2, condition));
    hours->autoSize = false;
    hours->width = 106;
    hours->alignment = Qt::AlignRight;
    footerRange(w, *footerLabel(w, false), condition);
    showList(std::move(window));
}
