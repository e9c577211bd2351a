#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include "platform/keyboard.h"

class QCheckBox;
class TDateEntry;
class QLabel;
class QPushButton;
class QToolButton;

// Asks whether a list is printed whole or only for a date range, remembers
// the choice per list in the settings file, and turns it into a condition
// that the caller appends to its statement.
class TfDatF : public QDialog
{
    Q_OBJECT
public:
    static constexpr int helpTopic = 1001;
    enum ModalResult { mrOk = 1, mrCancel = 2 };

    explicit TfDatF(QWidget *owner = nullptr);
    ~TfDatF() override;

    // Shows the dialog for the list whose settings are in `section`. Returns
    // 1 when confirmed; `condition` is then empty for the whole list, else
    // " AND column>='YYYY-MM-DD' AND column<='YYYY-MM-DD'" (both ends
    // included). `column` is a fixed column name of the caller.
    static int askDateRange(QWidget *owner, const QString &section, const QString &column, QString &condition);

    // The condition for a range of the column, dates quoted as SQL texts.
    static QString rangeCondition(const QString &column, const QDate &from, const QDate &to);

    QCheckBox *checkAll;
    QLabel *Label1;
    TDateEntry *dOd;
    QLabel *Label2;
    TDateEntry *dDo;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QToolButton *helpBtn;

    // The settings-file section of the caller's list.
    QString iniSection;

    void checkAllChange();
    // Reads "check", "dod" and "ddo" of iniSection (or their defaults).
    void loadSettings();

public slots:
    void reject() override;

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // OK is enabled unless a range is chosen with a date that is no date.
    void datesChanged();
    TTabCycle m_tabs;
    void FormCreate();
    void FormDestroy();
};
