#pragma once

#include "editors/recordeditor.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class TDateEntry;
class TLookupCombo;
class TMemoEntry;
class TNumberEntry;
class TUnitCombo;

// The prescribed-work editor: adds a prescribed work to the current device
// or edits the current one; periodic and one-off work take a value and a
// unit, deadline work a term start and an expiry date.
class TfUkony : public TRecordEditor
{
    Q_OBJECT
public:
    // Opens the editor on a new prescribed work (or on the current one) and
    // returns the saved RECID, or -1.
    static qint64 editRecord(bool addNew);

    explicit TfUkony(QWidget *parent = nullptr);

    bool isValid() const;
    // The work kind chosen: 1 periodic, 2 one-off, 3 deadline, 0 none.
    int workKind() const;
    void setWorkKind(int kind);

    QLabel *lZarid;
    TLookupCombo *eUkon;
    QPushButton *bSel;
    QGroupBox *ePriznak;
    QButtonGroup *kinds;
    TNumberEntry *eHodnota;
    TUnitCombo *eJednotka;
    TDateEntry *eNasled2;
    TDateEntry *eNasled;
    TMemoEntry *eTxt;
    QLabel *labAkt;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void loadRow();
    void ePriznakChange();
    void editChange();
    void eNasledExit();
    void bSelClick();
    void disableAll();
    void bOKClick();

    bool m_shownOnce = false;
};
