#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

class QHelpEngine;
class QToolBar;
class QUrl;
class QVBoxLayout;
class THelpFindBar;
class THelpIndexPane;
class THelpSearchPane;

// The help window: shows the pages of the compiled help file that lies
// beside the program (same base name, ".qch"), opened at numbered topics.
class THelpViewer : public QWidget
{
    Q_OBJECT
public:
    // The help file the program looks for.
    static QString helpFilePath();
    // Opens the topic in the one help window; false (and nothing shown) when
    // the help file is missing or does not know the topic.
    static bool showTopic(int topic);

    explicit THelpViewer(QHelpEngine *engine, QWidget *parent = nullptr);
    ~THelpViewer() override;
    bool openTopic(int topic);

protected:
    static void keepUsableOverModalWindow(THelpViewer *viewer);
    void closeEvent(QCloseEvent *event) override;

private:
    class Browser;
    // The index and the search beside the page, the find bar under it and
    // their commands (Ctrl+F, F3, Shift+F3).
    void addFinding(QToolBar *toolbar, QVBoxLayout *layout);
    // Opens a page that the search found, with the first searched word on it selected.
    void showSearchResult(const QUrl &url, const QStringList &words);

    QHelpEngine *m_engine;
    Browser *m_browser;
    THelpIndexPane *m_index = nullptr;
    THelpSearchPane *m_search = nullptr;
    THelpFindBar *m_findBar = nullptr;
};
