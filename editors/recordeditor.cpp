#include "editors/recordeditor.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"
#include "dialogs/questiondialog.h"
#include "platform/application.h"
#include "platform/imagelist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QToolButton>

#include <utility>

namespace {

// How long a save waits for another program to let go of the database.
constexpr int saveLockWaitMs = 2000;

// The busy cursor for as long as a save runs.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

bool rowExists(const QSqlDatabase &db, const QString &table, qint64 recid)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Only fixed table names are spliced in; the number is bound.
    if (!q.prepare(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE RECID=?")))
        throw databaseError(q.lastError());
    q.addBindValue(recid);
    if (!q.exec())
        throw databaseError(q.lastError());
    return q.next();
}

} // namespace

TRecordEditor::TRecordEditor(TTable *table, int helpTopic, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      bOK(new QPushButton(QStringLiteral("&OK"), this)), bCan(new QPushButton(QStringLiteral("Zrušit"), this)),
      helpBtn(new QToolButton(this)), ds(table)
{
    setModal(true);
    setHelpContext(this, helpTopic);
    bOK->setObjectName(QStringLiteral("bOK"));
    bCan->setObjectName(QStringLiteral("bCan"));
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    // Enter belongs to the entries (next control), never to a default button.
    for (QPushButton *button : {bOK, bCan}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    helpBtn->setAutoRaise(true);
    // A flat picture button: clicked, never a stop of Tab.
    helpBtn->setFocusPolicy(Qt::NoFocus);
    helpBtn->setIcon(imageListIcon(16));
    helpBtn->setToolTip(QStringLiteral("Nápověda (F1)"));
    helpBtn->setAccessibleName(QStringLiteral("Nápověda"));
    setHelpContext(helpBtn, helpTopic);
    connect(helpBtn, &QToolButton::clicked, this, [this] { helpClick(helpBtn); });
    connect(bCan, &QPushButton::clicked, this, &TRecordEditor::bCanClick);
}

QWidget *TRecordEditor::ownerWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

QWidget *TRecordEditor::buttonRow(bool withOK)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    if (withOK)
        layout->addWidget(bOK);
    layout->addWidget(bCan);
    layout->addWidget(helpBtn);
    return row;
}

void TRecordEditor::startEditing(bool addNew)
{
    isNew = addNew;
    if (addNew)
        ds->append();
    else
        ds->edit();
}

QList<QPair<QString, QVariant>> TRecordEditor::setValues() const
{
    QList<QPair<QString, QVariant>> values;
    for (const TField &field : ds->fields())
        if (field.isDataField() && ds->isModified(field.name))
            values.append({field.name, ds->value(field.name)});
    return values;
}

void TRecordEditor::restoreEditing(qint64 editedRecid, const QList<QPair<QString, QVariant>> &values)
{
    // Only this table can hold what the rolled-back writes left in memory
    // (when its post went through before a later step failed). The other
    // tables stay as they are: reading them again would reach the table
    // still being edited through their detail tables.
    if (ds->state() != TTable::State::Browse)
        return;
    try {
        ds->refresh();
    } catch (const std::exception &) {
        // The failure that led here is the one the user is told about.
    }
    if (ds->state() != TTable::State::Browse)
        return;
    if (isNew) {
        ds->append();
    } else {
        ds->locate(editedRecid);
        ds->edit();
    }
    for (const auto &[name, value] : values)
        ds->setValue(name, value);
}

void TRecordEditor::checkRowsExist(const QString &memoField, bool memoWritten) const
{
    const QSqlDatabase db = ds->database();
    if (!isNew) {
        switch (ds->storedRowSinceEdit(memoWritten ? QStringList{memoField} : QStringList())) {
        case TTable::StoredRow::Gone:
            throw SaveRefused(QStringLiteral("Záznam mezitím vymazal jiný program, změny nelze uložit."));
        case TTable::StoredRow::Changed:
            throw ChangedMeanwhile(QStringLiteral("Záznam mezitím změnil jiný uživatel."));
        case TTable::StoredRow::Unchanged:
            break;
        }
        return;
    }
    // A new row is never added to a device or work that is gone.
    const auto parent = [this](const QString &field) -> qint64 {
        if (!ds->hasField(field) || ds->tableName() == QLatin1String("ZARIZENI"))
            return 0;
        const QVariant value = ds->value(field);
        return value.isNull() ? 0 : value.toLongLong();
    };
    if (const qint64 device = parent(QStringLiteral("ZARID"));
        device > 0 && !rowExists(db, QStringLiteral("ZARIZENI"), device))
        throw SaveRefused(QStringLiteral("Zařízení mezitím vymazal jiný program, záznam k němu nelze uložit."));
    if (const qint64 work = parent(QStringLiteral("UKONID")); work > 0 && !rowExists(db, QStringLiteral("UKONY"), work))
        throw SaveRefused(QStringLiteral("Předepsanou práci mezitím vymazal jiný program, záznam k ní nelze uložit."));
}

bool TRecordEditor::save(const QString &memoField, const QString &memoText)
{
    for (;;) {
        try {
            postWithMemo(memoField, memoText);
            return true;
        } catch (const ChangedMeanwhile &changed) {
            // Asked outside the save's transaction: nobody waits for the
            // row while the user thinks.
            if (showChoiceDialog(QStringLiteral("Upozornění"),
                                 changed.message()
                                     + QStringLiteral("\r\nUložit, co jste zadali (jeho změny se přepíší), nebo "
                                                      "převzít jeho verzi (vaše úpravy se zahodí)?"),
                                 QStringLiteral("Uložit moje"), QStringLiteral("Převzít jeho"), 0, this)
                != TfDialogy::Yes) {
                // The editor closes; the table is read again when it does.
                reject();
                return false;
            }
            // Written over what is stored now; should it change once more
            // before the save, the user is asked again.
            ds->takeStoredRowAsEditBase();
        } catch (const SaveRefused &refused) {
            showDialog(QStringLiteral("Upozornění"), refused.message(), dkError, 0);
            return false;
        }
    }
}

void TRecordEditor::postWithMemo(const QString &memoField, const QString &memoText)
{
    const qint64 editedRecid = isNew ? -1 : ds->recid();
    const QList<QPair<QString, QVariant>> values = setValues();
    // A note left as it was shown keeps its stored bytes: one that another
    // program wrote in another encoding is shown with replacement marks,
    // and writing those back would lose its text for good.
    const QVariant storedMemo = isNew ? QVariant() : ds->value(memoField);
    const bool memoUntouched = !storedMemo.isNull() && storedMemo.isValid() && storedMemo.toString() == memoText;
    QSqlDatabase db = ds->database();
    const BusyCursor busy;
    // Another program's lock is waited for a moment, not for the usual
    // seconds per statement.
    const LockWait wait(db, saveLockWaitMs);
    // The table's after-post routine runs once the row and its text are
    // saved and the tables know what changed (inside the transaction it
    // would read them all again, and a failed save would leave its work).
    const std::function<void(TTable &)> afterPost = std::exchange(ds->afterPost, nullptr);
    const qint64 before = TTable::totalChanges(db);
    const bool own = beginOwnTransaction(db);
    qint64 saved = -1;
    try {
        lockBeforeSave();
        checkRowsExist(memoField, !memoUntouched);
        beforeSave();
        ds->post();
        // The RECID the database gave the new row, never the highest one.
        saved = isNew ? ds->lastPostedRecid() : editedRecid;
        if (!memoUntouched)
            dm->saveMemo(*ds, memoField, saved, memoText);
        beforeCommit();
        if (own && !db.commit())
            throw databaseError(db.lastError());
    } catch (const std::exception &error) {
        // Whether another program's lock was the cause, read before the
        // rollback sets the connection's error state anew.
        const bool refused = dynamic_cast<const SaveRefused *>(&error) != nullptr;
        const bool locked = !refused && failedOnLock(db, errorMessage(error));
        const WriteFailure failure = refused ? WriteFailure::Other : writeFailureOf(db, errorMessage(error));
        if (own)
            db.rollback();
        ds->afterPost = afterPost;
        restoreEditing(editedRecid, values);
        if (locked)
            throw SaveRefused(QStringLiteral("Záznam se nepodařilo uložit.\r\n")
                              + Tdm::databaseInUseText(QStringLiteral("uložení")));
        // None of these is a fault of the program: the user is told what to
        // do and keeps what was typed.
        if (!refused && isNoWriteRightsError(errorMessage(error)))
            throw SaveRefused(QStringLiteral("Záznam se nepodařilo uložit.\r\n") + noWriteRightsText());
        if (failure == WriteFailure::DiskFull)
            throw SaveRefused(QStringLiteral("Záznam se nepodařilo uložit.\r\nNa disku s databází není místo (disk je "
                                             "plný). Uvolněte místo na disku a uložení opakujte."));
        if (failure == WriteFailure::ReadOnly)
            throw SaveRefused(QStringLiteral("Záznam se nepodařilo uložit.\r\nDatabáze je jen pro čtení: do souboru "
                                             "databáze nelze zapisovat. Povolte zápis do souboru a jeho složky a "
                                             "uložení opakujte."));
        throw;
    }
    ds->afterPost = afterPost;
    m_result = saved;
    if (own) {
        // Only this row (and what the editor rereads itself) changed.
        ds->noteOwnWrite(before, TTable::totalChanges(db));
        ds->rereadRecords({saved});
        afterSave();
    } else {
        ds->refresh();
    }
    if (afterPost)
        afterPost(*ds);
}

void TRecordEditor::finishEditing()
{
    if (ds->state() == TTable::State::Insert || ds->state() == TTable::State::Edit)
        ds->cancel();
    if (ds->isOpen())
        ds->refresh();
}

qint64 TRecordEditor::runModal()
{
    exec();
    return m_result;
}

void TRecordEditor::bCanClick()
{
    reject();
}

void TRecordEditor::reject()
{
    if (ds->state() == TTable::State::Insert || ds->state() == TTable::State::Edit)
        ds->cancel();
    m_result = -1;
    QDialog::reject();
}

bool TRecordEditor::focusNextPrevChild(bool next)
{
    if (m_tabs.controls().isEmpty())
        return QDialog::focusNextPrevChild(next);
    return m_tabs.move(next);
}

void TRecordEditor::keyPressEvent(QKeyEvent *event)
{
    if (pressFocusedButton(event))
        return;
    QDialog::keyPressEvent(event);
}

void TRecordEditor::enterAsTab(QWidget *entry)
{
    m_enterAsTab << entry;
    entry->installEventFilter(this);
}

void TRecordEditor::escCancels(QWidget *entry)
{
    m_escCancels << entry;
    entry->installEventFilter(this);
}

bool TRecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (key->key() == Qt::Key_Escape && (m_enterAsTab.contains(widget) || m_escCancels.contains(widget))) {
            bCan->click();
            return true;
        }
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_enterAsTab.contains(widget)) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
