#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QVariant>

#include "data/apperror.h"
#include "platform/keyboard.h"

class QPushButton;
class QToolButton;
class TTable;

// What the record editors share: a modal window on the current row of one
// of the data module's tables, which it puts into insert or edit state;
// OK posts the row and then writes its long text; Cancel, Esc and the close
// box cancel the row. The result is the saved row's RECID, or -1.
class TRecordEditor : public QDialog
{
    Q_OBJECT
public:
    qint64 result() const { return m_result; }
    bool isNewRecord() const { return isNew; }

    QPushButton *bOK;
    QPushButton *bCan;
    QToolButton *helpBtn;

    // The window the editors open over: the active window, else the main window.
    static QWidget *ownerWindow();

public slots:
    // Esc, the close box and Cancel: the row leaves its insert or edit state.
    void reject() override;

protected:
    TRecordEditor(TTable *table, int helpTopic, QWidget *parent);

    // A save that cannot be done now, with the reason the user is told; the
    // editor stays open with everything typed. beforeSave and beforeCommit
    // may raise it.
    class SaveRefused : public AppError
    {
    public:
        using AppError::AppError;
    };
    // The edited row was changed by someone else since the editor opened
    // it: the user decides whether what was typed is written over it.
    class ChangedMeanwhile : public SaveRefused
    {
    public:
        using SaveRefused::SaveRefused;
    };

    // Appends a new row (isNew) or puts the current one into edit state.
    void startEditing(bool addNew);
    // Saves the row and its long text (postWithMemo). When another program
    // holds the database, or has deleted the edited row (or the device or
    // work a new row belongs to) meanwhile, the user is told why, nothing is
    // written and the window stays open with everything typed: false then.
    // When someone else changed the edited row meanwhile, the user chooses:
    // what was typed is written over it, or the editor closes without
    // writing and the table shows the other's version (false then).
    // Other errors are raised.
    bool save(const QString &memoField, const QString &memoText);
    // Posts the row and writes `memoText` into its long-text column, both in
    // one transaction, and sets the result. When anything fails, nothing is
    // written, the row is back in insert or edit state with the values it
    // had, and the error is raised again (the window stays open).
    void postWithMemo(const QString &memoField, const QString &memoText);
    // First thing in the save's transaction: the locks the save needs
    // beyond its own row, always taken in the same order.
    virtual void lockBeforeSave() { }
    // Inside the save's transaction, before the post.
    virtual void beforeSave() { }
    // Inside the save's transaction, once the row and its text are written:
    // what it writes is committed with them, or not at all.
    virtual void beforeCommit() { }
    // After the save was committed: what else the database wrote for the
    // row (its triggers) is taken into the tables here.
    virtual void afterSave() { }
    // What every editor does when it closes: a row still in insert or edit
    // state is cancelled, and the table is read again.
    void finishEditing();
    // Shows the window modally and returns the result.
    qint64 runModal();

    // Tab and Shift+Tab go round these controls in this order.
    void setTabCycle(const QList<QWidget *> &controls) { m_tabs.setControls(controls); }
    bool focusNextPrevChild(bool next) override;
    // Enter on a focused button presses it.
    void keyPressEvent(QKeyEvent *event) override;

    // Enter moves on to the next control and Esc presses Cancel in these
    // entries; in the memos only Esc is taken.
    void enterAsTab(QWidget *entry);
    void escCancels(QWidget *entry);
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Keeps the buttons along the bottom edge.
    QWidget *buttonRow(bool withOK = true);
    void bCanClick();

    TTable *ds;
    bool isNew = false;
    qint64 m_result = -1;

private:
    // The edit buffer's set values, to put back after a failed save.
    QList<QPair<QString, QVariant>> setValues() const;
    void restoreEditing(qint64 editedRecid, const QList<QPair<QString, QVariant>> &values);
    // Raises the reason not to save when the edited row, or the device or
    // work a new row belongs to, is no longer in the database, or when the
    // edited row was changed meanwhile in what the save writes (the long
    // text `memoField` too when `memoWritten`).
    void checkRowsExist(const QString &memoField, bool memoWritten) const;
    TTabCycle m_tabs;
    QList<QWidget *> m_enterAsTab;
    QList<QWidget *> m_escCancels;
};
