#pragma once

#include "data/rowstorage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TTable;

// One column of a table component: a stored column of the table, or a value
// computed per row (a look-up in another table, or a calculated field).
struct TField
{
    enum class Type { Integer, Float, String, Date, Boolean, Blob };
    enum class Kind { Data, Lookup, Calculated };

    QString name; // column name, or the name of the computed field
    Type type = Type::String;
    Kind kind = Kind::Data;
    int size = 0; // length of a string field
    bool visible = true; // hidden fields are neither shown nor searched
    bool required = false;
    QString label; // caption shown for the field; empty: its name
    Qt::Alignment alignment = Qt::AlignLeft;
    QString displayFormat; // number mask, or "DD.MM.YYYY" for dates
    QString displayValues; // "True;False" for booleans

    // Look-up fields: value of lookupResult in lookupTable where its
    // lookupKey equals this table's keyField.
    TTable *lookupTable = nullptr;
    QString keyField;
    QString lookupKey;
    QString lookupResult;

    // Replaces the displayed text of the field (an empty result is a valid text).
    std::function<QString(const QVariant &value)> getText;

    QString caption() const { return label.isEmpty() ? name : label; }
    bool isDataField() const { return kind == Kind::Data; }
};

// The values of one row, as the record filter and the calculated-field
// routine see them: a row in memory, or the edit buffer.
class TRecord
{
public:
    TRecord(const TTable &table, int storageRow) : m_table(table), m_row(storageRow) { }
    TRecord(const TTable &table, QVector<QVariant> &buffer) : m_table(table), m_buffer(&buffer) { }
    QVariant value(const QString &fieldName) const;
    QVariant value(int fieldIndex) const;
    // Calculated-field routines set computed fields; the edit buffer takes any field.
    void setValue(const QString &fieldName, const QVariant &value);
    const TTable &table() const { return m_table; }

private:
    const TTable &m_table;
    int m_row = -1;
    QVector<QVariant> *m_buffer = nullptr;
};

// A table of the database loaded whole into memory (all rows, all stored
// columns but the excluded ones), sorted in memory and narrowed by a record
// filter routine. Windows bind to it through TTableModel; the data module's
// routines navigate, edit and post through it. Writes use bound parameters
// only and re-read the written row, so defaults and triggers show at once.
//
// Rows are kept column by column in compact form (numbers and dates as
// numbers, texts in one buffer) in RECID order; the sort order and the
// filtered view are lists of row numbers. Sorting ends with RECID, so rows
// that tie on the sort columns always come in the same order.
class TTable : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Insert, Edit };
    struct SortKey
    {
        QString field;
        bool descending = false;
    };

    TTable(QSqlDatabase db, QString tableName, QObject *parent = nullptr);
    ~TTable() override;

    const QString &tableName() const { return m_tableName; }
    QSqlDatabase database() const { return m_db; }
    // Moves the closed table to another connection (the data module's when
    // it changes stores).
    void setDatabase(const QSqlDatabase &db) { m_db = db; }

    // Field definitions (before open).
    void addField(const TField &field);
    const QList<TField> &fields() const { return m_fields; }
    TField &field(const QString &name);
    const TField &field(const QString &name) const;
    int fieldIndex(const QString &name) const;
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // Stored columns that are never loaded (the bytes of a document).
    void excludeColumn(const QString &column) { m_excluded << column.toUpper(); }

    void setSortKeys(const QList<SortKey> &keys);
    const QList<SortKey> &sortKeys() const { return m_sortKeys; }

    // Record filter: asked for every row while filtering is on.
    using FilterRoutine = std::function<bool(TTable &table, const TRecord &record)>;
    void setFilterRoutine(FilterRoutine routine) { m_filterRoutine = std::move(routine); }
    bool isFiltered() const { return m_filtered; }
    void setFiltered(bool on);

    // Narrows the rows that the record filter is asked about to those whose
    // integer field `field` equals key() (a NULL counting as 0); no key means
    // no rows. The record filter must itself reject every other row: this
    // only spares asking it, through an index of the rows by that field, so
    // the filtered rows stay exactly what asking it about every row gives.
    using KeyRoutine = std::function<std::optional<qint64>()>;
    void setFilterKey(const QString &field, KeyRoutine key);

    // Events.
    std::function<void(TTable &)> afterOpen;
    std::function<void(TTable &)> afterScroll;
    std::function<void(TTable &)> afterPost;
    std::function<void(TTable &)> afterDelete;
    std::function<void(TTable &, TRecord &)> calcFields;

    // Opening and closing.
    void open();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // Reloads (when anything was written since the load), re-sorts and
    // re-filters, then goes back to the row that was current, by RECID, or the
    // first row; reports a scroll.
    void refresh();
    // Re-applies the filter to the rows in memory, keeping the current row.
    void refilter();
    // For a routine that wrote rows of this table itself, in a transaction it
    // committed (the connection's changes went from `before` to `after`), and
    // vouches that nothing else changed meanwhile but the rows it reads again
    // with rereadRecords: counts the rows in memory current when they were
    // current at `before`, so that a refresh need not read the table again.
    void noteOwnWrite(qint64 before, qint64 after);
    // Another program wrote the table: the next refresh reads it again,
    // whatever the change counters say (a server's counter moves when the
    // other's statement runs, which may be before its commit).
    void markStale() { m_loadedVersion = -1; }
    // Reads these rows again from the database into memory (a row no longer
    // there leaves), puts them in their place in the sort order and filters
    // once more, keeping the current row.
    void rereadRecords(const QList<qint64> &recids);
    // How many times the rows were read from the database.
    int loadCount() const { return m_loadCount; }

    // Navigation over the rows that pass the filter.
    int recordCount() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.isEmpty(); }
    int recNo() const { return m_current + 1; } // 1-based, 0 when empty
    int currentRow() const { return m_current; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    void moveTo(int viewRow);
    // Goes to the visible row with this RECID; false (and no move) when none.
    bool locate(qint64 recid);
    int viewRowOfRecid(qint64 recid) const;

    // Values of the current row (or of the edit buffer while inserting or editing).
    QVariant value(const QString &fieldName) const;
    QVariant value(int fieldIndex) const;
    qint64 recid() const { return value(m_recidField).toLongLong(); }
    // The RECID of the row the last post wrote (for an insert, the one the
    // database gave the new row); -1 before any post.
    qint64 lastPostedRecid() const { return m_lastPostedRecid; }
    bool isNull(const QString &fieldName) const { return value(fieldName).isNull(); }
    // Values of any visible row.
    QVariant valueAt(int viewRow, int fieldIndex) const;
    // The text of a field as shown in grids and editors.
    QString displayText(int viewRow, int fieldIndex) const;
    QString displayText(const QString &fieldName) const;
    // The plain text of a value (what a search compares with).
    QString asString(int viewRow, int fieldIndex) const;
    QString asString(const QString &fieldName) const;
    static QString valueText(const TField &field, const QVariant &value);
    static QString formattedText(const TField &field, const QVariant &value);

    // Editing.
    void append();
    void edit();
    void setValue(const QString &fieldName, const QVariant &value);
    bool isModified(const QString &fieldName) const;
    void post();
    void cancel();
    void deleteRecord();
    // Writes one column of many rows, given by RECID, in one transaction
    // (inside the caller's, when one is open) and takes the values into the
    // rows in memory; the current row stays, no scroll is reported.
    void writeColumn(const QString &fieldName, const QList<QPair<qint64, QVariant>> &values);

    // Whether the row being edited is, in the database, still what edit()
    // began from, in the columns the post will write and in `alsoWritten`
    // (a long text written beside the post): someone else may have changed
    // or deleted it since. Meant inside the save's transaction; on a server
    // the row stays locked against other writers until that ends. A row
    // being inserted is always Unchanged.
    enum class StoredRow { Unchanged, Changed, Gone };
    StoredRow storedRowSinceEdit(const QStringList &alsoWritten = {});
    // After the user chose to write over someone else's change: the row's
    // stored values become the ones the edit began from, so that a save
    // compares with them from now on. The typed values stay.
    void takeStoredRowAsEditBase();

    // While disabled, bound views are not told about moves and changes; the
    // last enable resets them once. Counted: every disable needs an enable.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // For look-up fields of other tables: the value of resultField in the row
    // whose keyField equals key.
    QVariant lookupValue(const QString &keyField, const QVariant &key, const QString &resultField);

    // Tells the tables of a connection that the changes counted by SQLite's
    // total_changes() from `before` to `after` wrote to `tableName` only, so
    // the others need not reload for them. Only for writes that are committed.
    static void noteWrite(const QSqlDatabase &db, const QString &tableName, qint64 before, qint64 after);
    // Forgets the writes noted for a connection: a new session on a server
    // counts its own changes from nought again.
    static void forgetWrites(const QSqlDatabase &db);
    // The connection's total_changes().
    static qint64 totalChanges(const QSqlDatabase &db);
    // SQLite's data version of the connection: it changes when another
    // connection commits a write to the database.
    static qint64 dataVersion(const QSqlDatabase &db);

signals:
    void modelReset(); // rows changed as a whole
    void currentChanged(int viewRow);
    void rowChanged(int viewRow); // data of one visible row changed
    void stateChanged();
    // The table wrote its rows: after a post and after a delete.
    void dataWritten();

private:
    friend class TRecord;
    using Values = QVector<QVariant>;

    // The rows in memory, column by column (data/rowstorage.h).
    using Cell = RowStorage::Cell;
    using TextBuffer = RowStorage::TextBuffer;
    using Column = RowStorage::Column;
    using RepeatedTexts = RowStorage::RepeatedTexts;

    QString selectList() const;
    void load();
    static void putStored(const TField &field, Cell &cell, bool &isNull, TextBuffer &text, const QVariant &stored);
    void loadRows(const QString &sql, std::vector<Column> &columns, TextBuffer &text, int &rows);
    std::size_t expectedRows() const;
    bool sortByNumber();
    void setCell(int row, int fieldIndex, const QVariant &value);
    QVariant cellValue(int row, int fieldIndex) const;
    QString textOf(const Cell &cell) const;
    qint64 keyOf(int row, int fieldIndex) const;
    int insertStorageRow(qint64 recid);
    void removeStorageRow(int row);
    void sortRows();
    void placeRow(int row, bool isNew);
    void ensureBuckets() const;
    void applyFilter();
    bool acceptRow(int storageRow);
    void computeRow(int storageRow) const;
    QVariant computedValue(int storageRow, int fieldIndex) const;
    Values computedBuffer() const;
    void setCurrent(int viewRow, bool reportScroll);
    void keepCurrent(qint64 recid);
    void notifyReset();
    void notifyCurrent();
    qint64 totalChanges() const { return totalChanges(m_db); }
    bool isUpToDate(qint64 now) const;
    void wroteOwnRows(qint64 before, qint64 after, qint64 ownChanges, bool committedHere);
    void requireOpen() const;
    void requireBrowse() const;
    int storageRowOfRecid(qint64 recid) const;
    int rereadRow(qint64 recid, bool *isNew = nullptr);
    // The edited row's stored data fields (all of them, in field order;
    // computed fields invalid), read with a row lock on a server; false when
    // the row is gone.
    bool readStoredEditRow(Values &values);
    static QVariant toStored(const TField &field, const QVariant &value);
    static QVariant fromStored(const TField &field, const QVariant &value);
    int compareRows(int a, int b) const;

    QSqlDatabase m_db;
    QString m_tableName;
    QList<TField> m_fields;
    QStringList m_excluded;
    QList<SortKey> m_sortKeys;
    QVector<int> m_sortIndexes;
    QVector<bool> m_sortDesc;
    int m_recidField = -1;
    FilterRoutine m_filterRoutine;
    bool m_filtered = false;
    int m_keyField = -1;
    KeyRoutine m_keyRoutine;

    State m_state = State::Inactive;
    int m_rowCount = 0;
    std::vector<Column> m_columns; // per field; empty for computed fields
    TextBuffer m_text; // the texts of string and BLOB cells, UTF-8
    std::vector<int> m_computedSlot; // per field: its place among the computed values, -1 for data
    int m_computedCount = 0;
    // The computed values of the rows that were shown (or filtered by them):
    // m_computedCount values a row, and whether they are current.
    struct Computed
    {
        bool current = false;
        std::unique_ptr<QVariant[]> values;
    };
    mutable std::unordered_map<int, Computed> m_computedRows;
    QVariant *computedSlots(int storageRow) const;
    void forgetComputed(int storageRow);
    void shiftComputedRows(int from, int by);
    // Rows deleted since the load stay in the columns until the next load,
    // marked here (empty until a row is deleted), so that deleting a row
    // moves no other row and renumbers no list of rows.
    std::vector<bool> m_deleted;
    bool isDeleted(int row) const { return !m_deleted.empty() && m_deleted[std::size_t(row)]; }
    QVector<int> m_sorted; // storage rows in sort order
    QVector<int> m_view; // storage rows that pass the filter
    mutable QHash<qint64, QVector<int>> m_buckets; // key value -> storage rows in sort order
    mutable bool m_bucketsValid = false;
    int m_current = -1;
    bool m_eof = true;
    qint64 m_loadedChanges = -1;
    qint64 m_loadedVersion = -1;
    int m_loadCount = 0;

    Values m_buffer;
    QVector<bool> m_modified;
    Values m_editBase; // what edit() began from
    int m_editStorageRow = -1;
    qint64 m_lastPostedRecid = -1;

    int m_disableCount = 0;
    bool m_pendingReset = false;
    QHash<QString, QHash<QString, int>> m_lookupIndexes; // key field -> key text -> storage row
};
