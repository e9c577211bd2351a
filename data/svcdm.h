#pragma once

#include "data/dbtable.h"
#include "data/inifile.h"
#include "data/sqlscript.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <memory>

// The data module: the one database connection, the table components every
// window binds to, the settings file and the look-up routines. Created first
// at program start and destroyed last.
class Tdm : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *workFolderName = "svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A";
    static constexpr const char *databaseFileName = "servisy.db3";

    struct UnitName
    {
        QString name;
        int countedByOperation; // 1 for km and hours, 0 for days
    };

    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    // Start-up: finds the working folder, opens the settings file, connects,
    // creates the schema in an empty database, checks it and opens the
    // tables. Throws AppError only when the working folder cannot be created.
    void DataModuleCreate();
    // Frees the settings file, then disconnects.
    void DataModuleDestroy();

    // The full path of a file in the working folder (created when missing);
    // empty when the system gives no data folder.
    static QString workFilePath(const QString &fileName);

    int countSchemaObjects();
    void openTables();
    void dbBeforeDisconnect();
    void connectDatabase();
    void disconnectDatabase();
    bool isConnected() const { return db.isOpen(); }
    void notifyMainWindow();

    // Errors that no window caught: asks whether to quit.
    void appException(const std::exception &error);
    // Opens help at the topic `data`; true when the help was shown.
    bool appHelp(quint16 command, int data, bool &callHelp);

    // Asks the program to end once control returns to its event loop.
    void requestTerminate();
    bool terminateRequested() const { return m_terminateRequested; }

    // Code texts.
    static QString workKindText(qint64 code);
    QString unitText(qint64 code) const;
    QString catalogueName(const QVariant &catalogueId);
    QString workName(const QVariant &workId);

    // Titles of the current device and of the current prescribed work.
    QString deviceTitle() const;
    QString workTitle() const;

    // Text filters of the four browsed tables.
    void setZarFilter(const QString &text);
    void setUkonyFilter(const QString &text);
    void setProvedFilter(const QString &text);
    void setProvozFilter(const QString &text);
    void clearFilters();
    QString filterOf(const TTable &table) const;

    // Remembered positions; every save needs one restore.
    void savePositions();
    void restorePositions();

    // Called by the main window while it exists (its activation handler).
    std::function<void()> mainWindowActivate;

    QSqlDatabase db;
    // The creation script, run once on an empty database.
    std::unique_ptr<TSqlScript> dbCreator;
    QSqlQuery q;
    std::unique_ptr<TIniFile> iniFile;
    QList<UnitName> unitNames;
    QString dbPath;
    QString connectionName;

    TTable *tZarizeni = nullptr;
    TTable *tUkony = nullptr;
    TTable *tProved = nullptr;
    TTable *tProvoz = nullptr;
    TTable *tNazvyUk = nullptr;
    TTable *tDoc = nullptr;

    qint64 savedZarId = 0;
    qint64 savedUkonId = 0;
    qint64 savedProvozId = 0;
    qint64 savedProvedId = 0;

    QString zarFilter;
    QString ukonyFilter;
    QString provedFilter;
    QString provozFilter;

private:
    void createTables();
    void defineZarizeni();
    void defineUkony();
    void defineProved();
    void defineProvoz();
    void defineNazvyUk();
    void defineDoc();
    void openDatabase();
    bool tFilterRecord(TTable &table, const TRecord &record);
    QString filterFieldText(const TField &field, const QVariant &value);
    void tZarizeniAfterScroll(TTable &table);
    void tUkonyAfterScroll(TTable &table);
    void tUkonyCalcFields(TTable &table, TRecord &record);
    void tProvedCalcFields(TTable &table, TRecord &record);
    QString tUkonyJEDNOTKAGetText(const QVariant &value) const;
    void showCriticalError(const QString &text, const std::exception *error);

    bool m_terminateRequested = false;
};

// The one data module of the program.
extern Tdm *dm;
