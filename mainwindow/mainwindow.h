#pragma once

#include "data/language.h"

#include <QList>
#include <QMainWindow>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class TDBGrid;
class TStatusFields;
class TTable;

// The main window: devices and their operation records on the left, the
// current device's prescribed work and performed maintenance on the right,
// each grid with its toolbar above and its note box below.
class TsvcMainWnd : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char *applicationTitle = "Torvelka";
    static constexpr const char *settingsSection = "svcMainWnd";
    // The working area of the window as designed (below the menu).
    static constexpr int designWidth = 913;
    static constexpr int designHeight = 600;

    explicit TsvcMainWnd(QWidget *parent = nullptr);
    ~TsvcMainWnd() override;

    // Restores (un-minimises) the window and brings it to the front.
    void restoreAndRaise();

    // The action list: every command with its category.
    QList<QAction *> ac;
    QAction *action(const QString &name) const;
    static QString categoryOf(const QAction *action);

    void enableActions(bool enabled);
    void updateActions();
    void enableCategory(const QString &category, bool enabled);

    // Panels, splitters, grids and note boxes (named as in the settings file).
    QFrame *panLeft, *panLdetail, *panLBottom, *panRight, *panRDetail, *panR;
    QSplitter *splitter1, *splitter2, *splitterZarizeni, *Splitter3, *Splitter4, *Splitter5, *Splitter6;
    QToolBar *toolLU, *toolLD, *toolRU, *toolRD;
    TDBGrid *gridZarizeni, *gridProvoz, *gridUkony, *gridProvedeno;
    QPlainTextEdit *eTxt, *ePozn, *ePoznUkony, *ePoznProved;
    QLabel *filtZar, *filtProvoz, *filtUkon, *filtProved;
    QLabel *panelProgress;
    QLabel *status;
    // Due work and backup reminder at the status bar's right end.
    TStatusFields *statusFields = nullptr;
    QMenu *mmTisky;
    QAction *mStore, *mBackup, *mRestore, *mClose, *mHelp, *mAbout;
    QAction *menuResult, *menuResult2, *menuAddUdrzba, *menuAddUdrzba2;
    QToolButton *toolAddUdrzba, *toolAddUdrzba2;
    QMenu *popupZ, *popupPz, *popupU, *popupPd;

    // Command handlers (the record commands fill them in with their editors).
    void acPridatZExecute();
    void acUpravitZExecute();
    void acSmazatZExecute();
    void acPridatUExecute();
    void acUpravitUExecute();
    void acSmazatUExecute();
    void acProvedPExecute();
    void acProvedUExecute();
    void acProvozPExecute();
    void acProvozUExecute();
    void acProvedXExecute();
    void acProvozXExecute();
    void acUtypyExecute();
    void acPrintZExecute();
    void acResultExecute();
    void acDocExecute();
    void acPrintUExecute();
    void acPrintPExecute();
    void acPrintUdrExecute();
    void acPrintDetExecute();
    void acResultAllExecute();
    void acDelFiltExecute();
    // Spreadsheet import (the command asks for the file; importFrom shows
    // the preview and writes).
    void acImportExecute();
    bool importFrom(const QString &path);

signals:
    // The user closed the main window: the program ends.
    void closed();

public:
    // Keys and typed text of the four grids.
    void keyDown(TDBGrid *grid, int key, Qt::KeyboardModifiers modifiers);
    void keyPress(TDBGrid *grid, const QString &text);
    QLabel *filterLabelOf(const TDBGrid *grid) const;
    void showFilterLabels();

    // The pane sizes as the settings file keeps them.
    int paneSize(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void FormDestroy();
    void loadWindowState();
    void saveWindowState();
    void mCloseClick();
    void mStoreClick();
    // The status bar names the store the data module works on.
    void showStore();
    void mBackupClick();
    void mRestoreClick();
    void mHelpClick(QObject *sender);
    void MenuItem8Click();
    void zarSelected();
    void ukonSelected();

    void createActions();
    void createMenus();
    QMenu *createLanguageMenu();
    void chooseLanguage(UiLanguage language);
    void createLayout();
    void createToolbars();
    void createPopupMenus();
    void createExchangeCommands();
    void bindGrids();
    void bindNote(QPlainTextEdit *note, TDBGrid *grid, const QString &field);
    QAction *proxyAction(QAction *target, const QString &name, const QString &caption);
    QToolButton *helpButton(QToolBar *toolbar, int topic);
    void linkButton(QToolButton *button, QAction *target);
    void setPaneSize(const QString &name, int size);
    void applyPendingPaneSizes();

    struct PaneSetting
    {
        QString name;
        int value;
    };
    QList<PaneSetting> m_pendingPanes;
    bool m_shown = false;
    bool m_destroyed = false;
    int m_loadedState = 0;
};
