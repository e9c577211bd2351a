#pragma once

#include "data/database.h"
#include "data/datastore.h"
#include "data/dbtable.h"
#include "data/gridoptions.h"
#include "data/inifile.h"
#include "data/sqlscript.h"

#include <QDate>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TServerWatch;

// The data module: the one database connection, the table components every
// window binds to, the settings file and the look-up routines. Created first
// at program start and destroyed last.
//
// One class, its jobs in files by job: each section below names its file.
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

    // ---- Start, connection and end (datamodule.cpp)

    // Start-up: finds the working folder, opens the settings file, connects,
    // creates the schema in an empty database, checks it and opens the
    // tables. Throws AppError only when the working folder cannot be created.
    void DataModuleCreate();
    // Frees the settings file, then disconnects.
    void DataModuleDestroy();

    // The full path of a file in the working folder (created when missing);
    // empty when the system gives no data folder.
    static QString workFilePath(const QString &fileName);

    // ---- Where the data lives (datamodule.cpp, serverstore.cpp)

    // The store the next DataModuleCreate opens instead of the remembered
    // one; DataModuleCreate then remembers it in the settings file. Before
    // DataModuleCreate only.
    void chooseStore(const DataStore &store) { m_chosenStore = store; }
    // The store the data module works on (the file until one is opened).
    const DataStore &store() const { return m_store; }
    bool onServer() const { return m_store.isServer(); }
    // The path of the database file, or the server and database as the
    // user knows them ("server <host>, databáze <name>").
    QString storeDescription() const;
    // Closes the current store and opens `store` instead, remembering it;
    // the tables reopen on its data and the main window refreshes. When the
    // new store cannot be opened, the user has been told why, the old one
    // is open again as it was, and the answer is false.
    bool switchStore(const DataStore &store);
    // Tries a server without touching the data module's own connection:
    // empty when it connects (asking for a password when the server wants
    // one), else the message for the user with the server's text.
    static QString tryServer(const QString &connInfo);

    // Whether the store lets the user change data: false on a server whose
    // role may only read the program's tables (asked once when the store
    // opens); the write commands then say so instead of trying.
    bool mayWrite() const { return mayWriteThrough(db); }

    int countSchemaObjects();
    void openTables();
    void dbBeforeDisconnect();
    void connectDatabase();
    void disconnectDatabase();
    bool isConnected() const { return db.isOpen(); }
    // Connected with the browsed tables loaded: what the data commands need.
    bool tablesOpen() const;
    void notifyMainWindow();

    // Errors that no window caught: asks whether to quit.
    void appException(const std::exception &error);
    // Opens help at the topic `data`; true when the help was shown.
    bool appHelp(quint16 command, int data, bool &callHelp);

    // Asks the program to end once control returns to its event loop.
    void requestTerminate();
    bool terminateRequested() const { return m_terminateRequested; }

    // ---- What the tables show beyond their columns (fieldtexts.cpp)

    // Code texts.
    static QString workKindText(qint64 code);
    QString unitText(qint64 code) const;
    QString catalogueName(const QVariant &catalogueId);
    QString workName(const QVariant &workId);

    // Titles of the current device and of the current prescribed work.
    QString deviceTitle() const;
    // The same title from a device's name, designation and order number.
    static QString deviceTitleOf(const QVariant &name, const QVariant &designation, const QVariant &order);
    QString workTitle() const;

    // ---- Record filter (recordfilter.cpp)

    // Text filters of the four browsed tables.
    void setZarFilter(const QString &text);
    void setUkonyFilter(const QString &text);
    void setProvedFilter(const QString &text);
    void setProvozFilter(const QString &text);
    void clearFilters();
    QString filterOf(const TTable &table) const;

    // ---- The tables following one another (refreshcascade.cpp)

    // After a name of the work-name catalogue was added, renamed or deleted:
    // the tables that show those names show them anew.
    void catalogueChanged();

    // Remembered positions; every save needs one restore.
    void savePositions();
    void restorePositions();

    // ---- Running states (datamodule.cpp)

    // The RECIDs of every prescribed work of a device, in the order the
    // database returns them.
    QList<qint64> workIdsOfDevice(qint64 deviceId);
    // Recomputes the running states (PRIZNAK) of all of the current device's
    // operation records, whatever the grid's text filter shows; writes only
    // the wrong ones. Returns the km state after the last record.
    qint64 recalcStates();
    // The current device's start state (POCATEKK) as the database holds it.
    QVariant storedStartState();

    // ---- Look-ups, repositioning, long texts (lookups.cpp). Each query runs
    // on `q` and closes it in every case; SQL errors reach the caller as
    // AppError.

    // The distinct device names / designations, sorted; a NULL gives "".
    void deviceNames(QStringList &list);
    void deviceDesignations(QStringList &list);
    // Whether a row of `table` has `column` equal to `value` (fixed names only).
    bool recordExists(const QString &table, const QString &column, qint64 value);
    // The highest RECID of a table, -1 when it has none.
    qint64 maxRecid(const QString &table);
    // The unit of the device's latest operation record, -1 when there is none.
    qint64 lastUnit(qint64 deviceId);
    // The unit box's visible items ("km", "hod", "dnů") and stored values ("1", "2", "3").
    void fillUnits(QStringList &items, QStringList &values) const;
    // Puts the table on `recid` (or on `fallback` when recid < 1), filtering
    // once more when needed, else on the first row; true when found.
    bool locateRecord(TTable &table, qint64 recid, qint64 fallback);
    // The option set of every grid of the main window.
    static Grid::Options gridOptions();
    // True for a date not after today; a later date asks the user.
    bool confirmDate(const QDate &date);
    // Writes `text` into the long-text column `fieldName` of `table` at `recid`.
    bool saveMemo(const TTable &table, const QString &fieldName, qint64 recid, const QString &text);

    // ---- Backup and restore (backuprestore.cpp)

    // What the user is told when another program holds the database:
    // `what` names the action to repeat ("obnovu", "zálohu", "uložení").
    static QString databaseInUseText(const QString &what);
    // Writes a compacted copy of the database to `target` (beside it first,
    // then renamed over it; a symbolic link is followed). The connection and
    // the tables stay as they are. Throws AppError("Záloha se nezdařila!")
    // when the file cannot be written, or the database's own error.
    bool backupTo(const QString &target);
    // Whether the file is an intact database of the program: its 12 tables
    // and views with NAZVYUK, all 21 objects of the start-up check, every
    // page sound, and the tables open on it.
    bool isValidBackup(const QString &path);
    // Why the file is no such database, in words for the user; empty when
    // it is one.
    QString backupProblems(const QString &path);
    // Puts the data of `source` into the database: a copy of it is checked
    // as isValidBackup does and then written into the database by SQLite in
    // one transaction; the tables reopen on the new data. When anything
    // fails, the database keeps its data, is connected again as it was, and
    // AppError("Obnova se nezdařila!", with the reason on a second line) is
    // thrown; also while another program is using the database.
    // Returns isConnected().
    bool restoreFrom(const QString &source);

    // ---- Stored documents, one per device, kept in DOKLADY (documents.cpp)

    // Files of this size or more are refused.
    static constexpr qint64 documentSizeLimit = qint64(32768) * 1024;
    // Stores the file as the device's document, replacing an earlier one in
    // the same transaction; false (and nothing changed) when it is too large.
    // Throws AppError when the file cannot be read.
    bool storeDocument(qint64 deviceId, const QString &path);
    // True when the device had a document and it was deleted.
    bool deleteDocument(qint64 deviceId);
    // Writes a copy into the private temporary folder and asks the desktop
    // to open it; true when the desktop accepted. False when there is none.
    bool openDocument(qint64 deviceId);
    bool hasDocument(qint64 deviceId);
    // The stored file name ("" when there is no document).
    bool documentName(qint64 deviceId, QString &name);
    // The per-user folder for document copies inside the temporary folder
    // (TEMP, else TMP, else the system's); created with mode 0700 when
    // missing. Throws AppError when it is unsafe or cannot be made.
    static QString documentCopyFolder();
    // "svcf" + device number + the stored name's extension (letters and digits only).
    static QString documentCopyName(qint64 deviceId, const QString &storedName);

    // ---- Other workstations on the same server (serverfollow.cpp)

    // Whether the connection to the server broke and the data module is
    // connecting again by itself (the tables keep their rows meanwhile; no
    // command works until it is back).
    bool serverConnectionLost() const { return m_serverLost; }
    // What the user is told while the connection is lost.
    static QString serverLostText();
    // Reads what other workstations committed and follows it now, when the
    // tables may move (see mayFollowNow); later otherwise.
    void followServer();
    // How long the next try of a lost connection waits, at most.
    static constexpr int reconnectLimitMs = 16000;

    // Asked before the tables follow another workstation's writes: false
    // while the user works with the current rows (a question or an editor
    // is open), when the tables stay as they are until later. The main
    // window installs it; without it the tables follow whenever no table is
    // being edited.
    std::function<bool()> mayFollowNow;

    // Called by the main window while it exists (its activation handler).
    std::function<void()> mainWindowActivate;
    // Called after switchStore moved the data module to another connection:
    // whoever holds a copy of `db` takes the new one.
    std::function<void()> storeSwitched;
    // Called after a performed maintenance is posted or deleted, with the
    // table back in browse state; whoever keeps the prescribed works' active
    // flags installs it. An error it throws reaches the caller of post or
    // deleteRecord.
    std::function<void()> performedMaintenanceChanged;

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

signals:
    // The tables followed what other workstations wrote; `restored` when
    // another workstation restored the data (everything was read again).
    void followedOtherWorkstations(bool restored);
    // The connection to the server broke (false), or is back (true).
    void serverConnectionChanged(bool connected);

private:
    // Start and end (datamodule.cpp).
    // Connects and opens the tables; while another program holds the
    // database, asks whether to try again (or end the program).
    void openDatabase();
    // One try: errors of the connection, the check or the tables leave it.
    void openDatabaseOnce();
    // Tells the user that another program holds the database; true to try again.
    bool askRetryWhileLocked(const QString &detail);
    void showCriticalError(const QString &text, const std::exception *error);

    // The tables' definitions (tabledefinitions.cpp).
    void createTables();
    void defineZarizeni();
    void defineUkony();
    void defineProved();
    void defineProvoz();
    void defineNazvyUk();
    void defineDoc();

    // Calculated fields and shown texts (fieldtexts.cpp).
    void tUkonyCalcFields(TTable &table, TRecord &record);
    void tProvedCalcFields(TTable &table, TRecord &record);
    QString tUkonyJEDNOTKAGetText(const QVariant &value) const;

    // Record filter (recordfilter.cpp).
    bool tFilterRecord(TTable &table, const TRecord &record);
    QString filterFieldText(const TField &field, const QVariant &value);
    std::optional<qint64> currentDeviceKey() const;

    // The tables following one another (refreshcascade.cpp).
    void tZarizeniAfterScroll(TTable &table);
    void tUkonyAfterScroll(TTable &table);
    void tellPerformedMaintenanceChanged();

    // Restore (backuprestore.cpp).
    // After a failed restore: connected and with the tables open again when
    // it was so before the restore, else closed.
    void reconnectAsBefore(bool wasConnected);
    // Removes the scratch copies that a restore cut short left beside the database.
    void removeRestoreLeftovers();
    bool replaceDamagedDatabase(const QString &database, const QString &incoming, bool wasConnected);
    // Backup and restore on a database server (serverbackup.cpp): backupTo
    // and restoreFrom there.
    bool backupOnServer(const QString &target);
    bool restoreOnServer(const QString &source);

    // The server edition (serverstore.cpp).
    // The connection of the data module and its tables become one of the
    // kind the store needs (SQLite for the file, PostgreSQL for a server).
    void useConnectionFor(const DataStore &store);
    // Removes the connections the data module no longer uses.
    void removeRetiredConnections();
    // Connects to the server and opens the tables; the user is told what
    // failed, with the server's text.
    void openServer();
    // Connects to the server, asking for a password when it wants one.
    void connectServer();
    // One try of opening the server's database: connection, schema (made in
    // an empty database, refused in a foreign one), tables.
    void openServerOnce();

    // Other workstations (serverfollow.cpp).
    // Starts following the other workstations on the server just opened:
    // adds the notifications to a database made without them where the
    // role may, and listens.
    void startFollowingServer();
    void stopFollowingServer();
    void noteServerChanges(const QStringList &tables);
    void applyServerChanges();
    void serverLost();
    void tryReconnect();
    void reconnected();

    TServerWatch *m_watch = nullptr;
    QTimer *m_follow = nullptr;
    QTimer *m_reconnect = nullptr;
    QStringList m_changedTables;
    bool m_othersRestored = false;
    bool m_serverLost = false;
    bool m_reconnecting = false;
    int m_reconnectDelay = 0;

    bool m_terminateRequested = false;
    std::optional<DataStore> m_chosenStore;
    DataStore m_store;
    // The password the user typed for the server, for this run only.
    QString m_serverPassword;
    QStringList m_retiredConnections;
    // The record filter's texts of dates and numbers as the record filter compares them, kept
    // because a filter asks for the same ones over and over.
    QHash<qint64, QString> m_dateTexts;
    QHash<quint64, QString> m_numberTexts;
};

// The one data module of the program.
extern Tdm *dm;

// Shows a text on the main window's busy panel and lets it be drawn at once;
// whoever shows it hides it again (CoreUi::hideProgress) when done.
void showProgress(const QString &text);
