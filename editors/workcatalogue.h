#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "platform/keyboard.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDBGrid;
class TTable;

// The work-name catalogue: lists the names of maintenance work and lets the
// user add, rename and delete them; in choose mode its closing button picks
// the current name for the caller.
class Tfutypy : public QDialog
{
    Q_OBJECT
public:
    enum Result { OK = 1, Cancel = 2 };

    // Shows the catalogue modally; OK (1) when closed with the closing button
    // or Enter in the list, Cancel (2) otherwise. In choose mode the caller
    // reads the chosen name from the catalogue table's current row.
    static int showCatalogue(bool selectMode);

    explicit Tfutypy(QWidget *parent = nullptr);

    bool isEditing() const { return editing; }

    QWidget *panTop;
    QPushButton *bAdd, *bEdit, *bDele, *bClose;
    QWidget *panb;
    QLineEdit *eNazev;
    QToolButton *bSave, *bCan, *helpBtn;
    TDBGrid *lNazev;

public slots:
    void reject() override;

    // Puts the list on the first name that begins with what was typed into
    // it (letters typed within a moment of each other make one beginning).
    void findTyped(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void browseMode();
    void editMode();
    void bAddClick();
    void bEditClick();
    void bSaveClick();
    bool renameStillWanted();
    void bCanClick();
    void bDeleClick();
    void bCloseClick();

    TTable *ds;
    bool editing = false;
    TTabCycle m_tabs;
    QString m_typed;
    QElapsedTimer m_lastTyped;
};
