#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QHelpEngine;
class QHelpSearchEngine;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSortFilterProxyModel;
class QTextBrowser;
class QToolButton;

// The ways the help window finds what the user looks for: the index of
// keywords, the search through the text of every page, and the finding of
// a text on the page shown.

// The index: the keywords of the help file in Czech alphabetical order; a
// keyword typed (or its beginning) selects the nearest one; Enter or a
// click opens its page.
class THelpIndexPane : public QWidget
{
    Q_OBJECT
public:
    explicit THelpIndexPane(QHelpEngine *engine, QWidget *parent = nullptr);

    QLineEdit *eIndex;
    QListView *lbIndex;

    // Opens the page of the selected keyword; false when none is selected.
    bool openSelected();

signals:
    void pageChosen(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filterKeywords(const QString &text);
    QHelpEngine *m_engine;
    QSortFilterProxyModel *m_sorted;
};

// The search through the text of every page. The words typed are looked
// for as the beginnings of words (Czech words change their endings), all
// of them on one page, without regard to case or diacritics.
class THelpSearchPane : public QWidget
{
    Q_OBJECT
public:
    explicit THelpSearchPane(QHelpSearchEngine *search, QWidget *parent = nullptr);

    QLineEdit *eSearch;
    QPushButton *bSearch;
    QLabel *lStatus;
    QListWidget *lbResults;

    // Searches for the words of the text; the results follow when the
    // search is done (at once when the pages are being indexed, after that).
    void search(const QString &text);
    // The query the search engine gets for what the user typed: every word
    // quoted (so that no character of the user's is read as an operator)
    // and looked for as the beginning of a word; empty without a word.
    static QString queryFor(const QString &text);
    // The words of what the user typed.
    static QStringList wordsOf(const QString &text);

signals:
    // A result was chosen; words are what was searched for.
    void pageChosen(const QUrl &url, const QStringList &words);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResults(int count);
    void indexingFinished();
    void openResult(QListWidgetItem *item);

    QHelpSearchEngine *m_search;
    QString m_searched;
    bool m_indexing = false;
};

// The bar under the page that finds a text on it (Ctrl+F): as the text is
// typed, Enter or F3 the next occurrence, Shift+Enter or Shift+F3 the one
// before, from the end of the page again at its beginning; Esc closes it.
class THelpFindBar : public QWidget
{
    Q_OBJECT
public:
    THelpFindBar(QTextBrowser *browser, QWidget *parent = nullptr);

    QLineEdit *eFind;
    QToolButton *bPrevious;
    QToolButton *bNext;
    QLabel *lNotFound;
    QToolButton *bClose;

    // Shows the bar with the focus in its text, all of it selected.
    void start();
    // Finds the text after (or before) the current selection of the page;
    // false when the page does not contain it.
    bool findNext();
    bool findPrevious();
    // Hides the bar and gives the focus back to the page.
    void finish();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool find(bool backward, bool fromSelectionStart);
    void showFound(bool found);

    QTextBrowser *m_browser;
};
