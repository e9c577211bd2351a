#pragma once

#include "editors/recordeditor.h"

#include <optional>

class QLabel;
class QLineEdit;
class TDateEntry;
class TMemoEntry;
class TNumberEntry;
class TUnitCombo;

// The operation-record editor: a dated amount of kilometres or engine hours
// of the current device, with a description and a note. The amount may also
// be typed as the reading on the dial (eStav): it is then the reading less
// the device's running state just before the record; the two entries follow
// each other, and a reading below that state is refused (OK stays disabled
// and lStavInfo says why). Only the amount is stored.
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
    QLabel *lStav;      // "Stav tachometru:" (km) or "Stav motohodin:" (hours)
    TNumberEntry *eStav;
    QLabel *lStavInfo;  // the state before the record, or why a reading is refused

    // The running state just before the record in the chosen unit; nothing
    // when there is no unit or it cannot be computed.
    std::optional<qint64> stateBefore() const { return m_stateBefore; }
    // A reading below the state before the record was typed.
    bool readingRefused() const { return m_readingBelow; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void loadRow();
    void inputValid();
    void bOKClick();
    void beforeCommit() override;
    void updateState();
    void amountEdited();
    void readingEdited();
    void showReading();
    void applyReading();
    void showStateInfo();
    QString stateText() const;
    QString unitSuffix() const;

    bool valuesChanged = false;
    bool m_shownOnce = false;
    std::optional<qint64> m_stateBefore;
    bool m_readingTyped = false; // the reading leads, the amount follows
    bool m_readingBelow = false;
    bool m_syncing = false;
};
