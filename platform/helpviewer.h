#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

class QHelpEngineCore;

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

    explicit THelpViewer(QHelpEngineCore *engine, QWidget *parent = nullptr);
    ~THelpViewer() override;
    bool openTopic(int topic);

protected:
    static void keepUsableOverModalWindow(THelpViewer *viewer);
    void closeEvent(QCloseEvent *event) override;

private:
    class Browser;
    QHelpEngineCore *m_engine;
    Browser *m_browser;
};
