#pragma once

#include "data/runningstates.h"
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
// each other. A reading below that state, above the state of a later
// record, or no number within range is refused (OK stays disabled and
// lStavInfo says why). Only the amount is stored; a typed reading is taken
// again from the database's states when the record is saved.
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
    QLabel *lStav; // "Stav tachometru:" (km) or "Stav motohodin:" (hours)
    TNumberEntry *eStav;
    QLabel *lStavInfo; // the state before the record, or why a reading is refused

    // The state just before the record in the chosen unit, the exact total
    // of the amounts before it; nothing when there is no unit or it cannot
    // be computed.
    std::optional<double> stateBefore() const { return m_state.before; }
    // A reading was typed that cannot be taken (see lStavInfo).
    bool readingRefused() const { return m_readingRefused; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void loadRow();
    void inputValid();
    void bOKClick();
    void lockBeforeSave() override;
    void beforeSave() override;
    void beforeCommit() override;
    void updateState();
    void readState();
    void amountEdited();
    void readingEdited();
    void showReading();
    void applyReading();
    void showStateInfo();
    void refuseReading(const QString &why);
    QString stateText(double state) const;
    QString unitSuffix() const;

    bool valuesChanged = false;
    bool m_shownOnce = false;
    RunningStates::StateAround m_state;
    bool m_readingTyped = false; // the reading leads, the amount follows
    bool m_readingRefused = false;
    bool m_syncing = false;
};
