#pragma once

#include "editors/recordeditor.h"

#include <memory>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class TDateEntry;
class TMemoEntry;

// The device editor: adds a device or edits the current one, and in edit
// mode attaches, opens and removes the device's stored document.
class TfZarizeni : public TRecordEditor
{
    Q_OBJECT
public:
    static constexpr const char *settingsSection = "fZarizeni";
    static constexpr int designWidth = 650;
    static constexpr int designHeight = 428;

    // Opens the editor on a new device (or on the current one) and returns
    // the saved device's RECID, or -1.
    static qint64 editRecord(bool addNew);

    explicit TfZarizeni(QWidget *parent = nullptr);
    ~TfZarizeni() override;

    bool isValid() const;

    QComboBox *eNazev;
    QComboBox *eOznaceni;
    TDateEntry *ePocatek;
    QLineEdit *eKM;
    QLineEdit *ePopis;
    TMemoEntry *eTxt;
    QLabel *labPoradi, *tPoradi;
    QLabel *labDoc2, *labDoc;
    QPushButton *bDoc;

    // The dialog in which the user chooses a document file.
    static std::unique_ptr<QFileDialog> documentDialog(QWidget *parent);

    // The file chosen for a document; replaced by tests.
    std::function<QString(QWidget *parent)> chooseDocument;

protected:
    void beforeSave() override;
    void afterSave() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void enterAddMode();
    void loadRow();
    void documentState();
    void editChange();
    void bOKClick();
    void bDocClick();
    void adddocClick();
    void deldocClick();
    void labDocClick();
    qint64 deviceId() const;
    // The initial km state typed: an empty entry gives null; nothing for a
    // text that is no whole number within range.
    std::optional<QVariant> initialKm() const;
    void saveSize();

    qint64 m_lastWork = -1;
    bool m_docStored = false;
    bool m_shownOnce = false;
};
