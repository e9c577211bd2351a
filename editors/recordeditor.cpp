#include "editors/recordeditor.h"

#include "data/apperror.h"
#include "data/sqlerror.h"
#include "data/svcdm.h"
#include "platform/dmui.h"
#include "platform/imagelist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QSqlError>
#include <QStyle>
#include <QToolButton>

#include <utility>

TRecordEditor::TRecordEditor(TTable *table, int helpTopic, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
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
    helpBtn->setIcon(imageListIcon(16));
    helpBtn->setToolTip(QStringLiteral("Nápověda (F1)"));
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
    // The tables may hold what the rolled-back writes left in memory.
    for (TTable *table : {dm->tZarizeni, dm->tUkony, dm->tProvoz, dm->tProved, dm->tNazvyUk}) {
        if (table->isOpen() && table->state() == TTable::State::Browse)
            table->refresh();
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

void TRecordEditor::postWithMemo(const QString &memoField, const QString &memoText)
{
    const qint64 editedRecid = isNew ? -1 : ds->recid();
    const QList<QPair<QString, QVariant>> values = setValues();
    QSqlDatabase db = ds->database();
    // The table's after-post routine runs once the row and its text are
    // saved and the tables know what changed (inside the transaction it
    // would read them all again, and a failed save would leave its work).
    const std::function<void(TTable &)> afterPost = std::exchange(ds->afterPost, nullptr);
    const qint64 before = TTable::totalChanges(db);
    const bool own = db.transaction();
    qint64 saved = -1;
    try {
        beforeSave();
        ds->post();
        saved = isNew ? dm->maxRecid(ds->tableName()) : editedRecid;
        dm->saveMemo(*ds, memoField, saved, memoText);
        if (own && !db.commit())
            throw databaseError(db.lastError());
    } catch (...) {
        if (own)
            db.rollback();
        ds->afterPost = afterPost;
        restoreEditing(editedRecid, values);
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
