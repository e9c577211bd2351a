#pragma once

#include "editors/recordeditor.h"

class QLabel;
class TDateEntry;
class TMemoEntry;

// The performed-maintenance editor: records that the current prescribed work
// was performed on a date, or edits the current record of it.
class TfProved : public TRecordEditor
{
    Q_OBJECT
public:
    // Opens the editor on a new record (or on the current one) and returns
    // the saved RECID, or -1.
    static qint64 editRecord(bool addNew);

    explicit TfProved(QWidget *parent = nullptr);

    QLabel *lUkon;
    TDateEntry *eDatum;
    TMemoEntry *eTxt;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    // The caption and the title: device and the name of the prescribed work.
    void setWorkTitle(const QString &title);
    void inputValid();
    void bOKClick();
    bool m_shownOnce = false;
};
