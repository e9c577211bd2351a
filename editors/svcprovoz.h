#pragma once

#include "editors/recordeditor.h"

class QLabel;
class QLineEdit;
class TDateEntry;
class TMemoEntry;
class TNumberEntry;
class TUnitCombo;

// The operation-record editor: a dated amount of kilometres or engine hours
// of the current device, with a description and a note.
class TfProvoz : public TRecordEditor
{
    Q_OBJECT
public:
    // Opens the editor on a new record (or on the current one) and returns
    // the saved RECID, or -1.
    static qint64 editRecord(bool addNew);

    explicit TfProvoz(QWidget *parent = nullptr);

    bool isValid() const;
    // The amount, the unit or the date changed since the window appeared.
    bool changedValues() const { return valuesChanged; }

    QLabel *lZarid;
    TDateEntry *eDatum;
    TNumberEntry *eHodnota;
    TUnitCombo *eJednotka;
    QLineEdit *ePopis;
    TMemoEntry *eTxt;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void loadRow();
    void inputValid();
    void bOKClick();

    bool valuesChanged = false;
    bool m_shownOnce = false;
};
