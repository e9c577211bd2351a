/*
 * Builds the help window's three finders over Qt Help. The index pane shows the engine's keyword
 * model through a proxy sorted by Czech comparison. It selects the keyword that the engine's
 * filter names as best, and it emits pageChosen with that keyword's first page. The search pane
 * turns typed words into a quoted prefix query, lists the results once each when the engine
 * reports them, and repeats the last search once indexing ends. The find bar searches the
 * browser's document, wrapping around, and marks a miss in red. Both panes use an event filter to
 * forward list move keys from their entry to the list.
 */
#include "platform/helpfinding.h"

#include "data/formats.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Up, Down and the page keys typed in an entry move in the list under it,
// so that the keyboard need not leave the entry.
bool isListMoveKey(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

bool isEnter(const QKeyEvent *key)
{
    // Return is the main keyboard's key and Enter the keypad's; both count.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The keywords as a Czech reader looks for them: "Číselník" after "C", not
// after "Z" where the help engine's own order puts it.
class CzechOrder : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        // Only the display text of the two rows is compared; a negative result of compareCzech
        // puts the left one first.
        return Formats::compareCzech(left.data().toString(), right.data().toString()) < 0;
    }
};

} // namespace

// ---------------------------------------------------------------- index

THelpIndexPane::THelpIndexPane(QHelpEngine *engine, QWidget *parent)
    : QWidget(parent), m_engine(engine), m_sorted(new CzechOrder(this))
{
    m_sorted->setSourceModel(engine->indexModel());
    // Sorting column 0 once is enough: with the dynamic sorting the proxy has by default, the
    // order holds as the engine's model fills or is filtered.
    m_sorted->sort(0);
    setObjectName(QStringLiteral("helpIndex"));
    auto *label = new QLabel(QStringLiteral("&Hledaný pojem:"), this);
    eIndex = new QLineEdit(this);
    eIndex->setObjectName(QStringLiteral("eIndex"));
    eIndex->setClearButtonEnabled(true);
    label->setBuddy(eIndex);
    lbIndex = new QListView(this);
    lbIndex->setObjectName(QStringLiteral("lbIndex"));
    lbIndex->setModel(m_sorted);
    lbIndex->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // All rows are one line of text, so the view need not measure each of the many keywords.
    lbIndex->setUniformItemSizes(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(label);
    layout->addWidget(eIndex);
    layout->addWidget(lbIndex, 1);

    connect(eIndex, &QLineEdit::textChanged, this, &THelpIndexPane::filterKeywords);
    connect(eIndex, &QLineEdit::returnPressed, this, &THelpIndexPane::openSelected);
    // A click opens the page as a link does; Enter and a double-click too.
    connect(lbIndex, &QListView::clicked, this, &THelpIndexPane::openSelected);
    connect(lbIndex, &QListView::activated, this, &THelpIndexPane::openSelected);
    // The keywords are read in the background once the help file is set
    // up; what is typed meanwhile applies to them when they come.
    connect(engine->indexModel(), &QHelpIndexModel::indexCreated, this, [this] { filterKeywords(eIndex->text()); });
    eIndex->installEventFilter(this);
    // Focus given to the pane goes to the entry, so a switch to this tab lets the user type at
    // once.
    setFocusProxy(eIndex);
}

void THelpIndexPane::filterKeywords(const QString &text)
{
    // The model keeps the keywords that contain the text and names the
    // best of them (the first that begins with it).
    const QModelIndex best = m_sorted->mapFromSource(m_engine->indexModel()->filter(text.trimmed()));
    // An invalid index means no keyword matches; the selection then stays where it was.
    if (best.isValid()) {
        lbIndex->setCurrentIndex(best);
        // The best keyword is scrolled to the top so that the ones after it in order follow below.
        lbIndex->scrollTo(best, QAbstractItemView::PositionAtTop);
    }
}

bool THelpIndexPane::openSelected()
{
    const QModelIndex current = lbIndex->currentIndex();
    if (!current.isValid())
        return false;
    // A keyword with several pages opens the first of them.
    const QList<QHelpLink> links = m_engine->documentsForKeyword(current.data().toString());
    if (links.isEmpty())
        return false;
    emit pageChosen(links.first().url);
    return true;
}

bool THelpIndexPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eIndex && event->type() == QEvent::KeyPress && isListMoveKey(static_cast<QKeyEvent *>(event))) {
        // The entry's key event goes to the list, which moves its current row; returning true
        // keeps the entry from handling it too.
        QCoreApplication::sendEvent(lbIndex, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- search

THelpSearchPane::THelpSearchPane(QHelpSearchEngine *engine, QWidget *parent) : QWidget(parent), m_search(engine)
{
    setObjectName(QStringLiteral("helpSearch"));
    auto *label = new QLabel(QStringLiteral("Hledat &slova:"), this);
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    eSearch->setClearButtonEnabled(true);
    label->setBuddy(eSearch);
    bSearch = new QPushButton(QStringLiteral("Hledat"), this);
    bSearch->setObjectName(QStringLiteral("bSearch"));
    lStatus = new QLabel(this);
    lStatus->setObjectName(QStringLiteral("lStatus"));
    lStatus->setWordWrap(true);
    lbResults = new QListWidget(this);
    lbResults->setObjectName(QStringLiteral("lbResults"));

    auto *entry = new QHBoxLayout;
    entry->addWidget(eSearch, 1);
    entry->addWidget(bSearch);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(label);
    layout->addLayout(entry);
    layout->addWidget(lStatus);
    layout->addWidget(lbResults, 1);

    // Enter in the entry and the button both search the entry's whole text.
    connect(eSearch, &QLineEdit::returnPressed, this, [this] { search(eSearch->text()); });
    connect(bSearch, &QPushButton::clicked, this, [this] { search(eSearch->text()); });
    connect(lbResults, &QListWidget::itemClicked, this, &THelpSearchPane::openResult);
    connect(lbResults, &QListWidget::itemActivated, this, &THelpSearchPane::openResult);
    connect(m_search, &QHelpSearchEngine::searchingFinished, this, &THelpSearchPane::showResults);
    // m_indexing is true between indexingStarted and indexingFinished. It tells showResults that
    // an empty result may only mean the pages are not read yet.
    connect(m_search, &QHelpSearchEngine::indexingStarted, this, [this] { m_indexing = true; });
    connect(m_search, &QHelpSearchEngine::indexingFinished, this, &THelpSearchPane::indexingFinished);
    eSearch->installEventFilter(this);
    setFocusProxy(eSearch);
}

bool THelpSearchPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eSearch && event->type() == QEvent::KeyPress && isListMoveKey(static_cast<QKeyEvent *>(event))) {
        QCoreApplication::sendEvent(lbResults, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QStringList THelpSearchPane::wordsOf(const QString &text)
{
    // Matches runs of letters, digits and underscores in any script; everything else separates
    // words, so "číselník, DPH-2" gives "číselník", "DPH" and "2". The pattern is built once.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}_]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    return words;
}

QString THelpSearchPane::queryFor(const QString &text)
{
    QStringList terms;
    for (const QString &w : wordsOf(text))
        terms << QLatin1Char('"') + w + QStringLiteral("\"*");
    return terms.join(QLatin1Char(' '));
}

void THelpSearchPane::search(const QString &text)
{
    // Kept before the empty check so that indexingFinished and openResult use the latest text,
    // even when it had no words.
    m_searched = text;
    const QString query = queryFor(text);
    // With nothing searchable, the old results and status go.
    if (query.isEmpty()) {
        lbResults->clear();
        lStatus->clear();
        return;
    }
    lStatus->setText(QStringLiteral("Hledá se…"));
    // The results come later through searchingFinished, which calls showResults.
    m_search->search(query);
}

void THelpSearchPane::showResults(int count)
{
    lbResults->clear();
    // A page can be found by its title and by its text: listed once.
    QSet<QUrl> listed;
    // count is the number of hits the engine reported; all of them are fetched at once.
    for (const QHelpSearchResult &result : m_search->searchResults(0, count)) {
        if (listed.contains(result.url()))
            continue;
        listed.insert(result.url());
        auto *item = new QListWidgetItem(result.title(), lbResults);
        // The page address rides on the item for openResult.
        item->setData(Qt::UserRole, result.url());
        item->setToolTip(result.snippet());
    }
    // The status tells, in this order of preference, that results were found, that indexing is
    // still under way, or that nothing was found.
    if (!listed.isEmpty()) {
        lStatus->setText(QStringLiteral("Nalezené stránky: %1").arg(listed.size()));
        // The first result is made current so that the move keys forwarded from the entry start
        // from the top result.
        lbResults->setCurrentRow(0);
    } else if (m_indexing) {
        lStatus->setText(QStringLiteral("Připravuje se rejstřík textu nápovědy…"));
    } else {
        lStatus->setText(QStringLiteral("Nic nenalezeno."));
    }
}

void THelpSearchPane::indexingFinished()
{
    // Cleared before the search is repeated, so that the repeated search can report that nothing
    // was found.
    m_indexing = false;
    // A search asked for while the pages were being read is asked again.
    if (!queryFor(m_searched).isEmpty())
        search(m_searched);
}

void THelpSearchPane::openResult(QListWidgetItem *item)
{
    // The words of the last search go with the page so the viewer can mark them on it.
    if (item)
        emit pageChosen(item->data(Qt::UserRole).toUrl(), wordsOf(m_searched));
}

// ---------------------------------------------------------------- find on the page

THelpFindBar::THelpFindBar(QTextBrowser *browser, QWidget *parent) : QWidget(parent), m_browser(browser)
{
    setObjectName(QStringLiteral("helpFindBar"));
    auto *label = new QLabel(QStringLiteral("Na&jít:"), this);
    eFind = new QLineEdit(this);
    eFind->setObjectName(QStringLiteral("eFind"));
    label->setBuddy(eFind);
    bPrevious = new QToolButton(this);
    bPrevious->setObjectName(QStringLiteral("bPrevious"));
    bPrevious->setText(QStringLiteral("▲ Předchozí"));
    bPrevious->setToolTip(QStringLiteral("Předchozí výskyt (Shift+F3)"));
    bPrevious->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bNext = new QToolButton(this);
    bNext->setObjectName(QStringLiteral("bNext"));
    bNext->setText(QStringLiteral("▼ Další"));
    bNext->setToolTip(QStringLiteral("Další výskyt (F3)"));
    bNext->setToolButtonStyle(Qt::ToolButtonTextOnly);
    lNotFound = new QLabel(QStringLiteral("Text na stránce není."), this);
    lNotFound->setObjectName(QStringLiteral("lNotFound"));
    lNotFound->setVisible(false);
    bClose = new QToolButton(this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setText(QStringLiteral("✕"));
    bClose->setToolTip(QStringLiteral("Zavřít hledání (Esc)"));
    bClose->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(label);
    layout->addWidget(eFind, 1);
    layout->addWidget(bPrevious);
    layout->addWidget(bNext);
    layout->addWidget(lNotFound);
    layout->addWidget(bClose);

    // Typing finds from where the last match began, so that the match
    // grows in place instead of jumping to the next one.
    connect(eFind, &QLineEdit::textEdited, this, [this] { showFound(find(false, true)); });
    connect(bNext, &QToolButton::clicked, this, &THelpFindBar::findNext);
    connect(bPrevious, &QToolButton::clicked, this, &THelpFindBar::findPrevious);
    connect(bClose, &QToolButton::clicked, this, &THelpFindBar::finish);
    // The filter handles Esc and Enter in the entry.
    eFind->installEventFilter(this);
    // Hidden until start shows it.
    setVisible(false);
}

void THelpFindBar::start()
{
    setVisible(true);
    eFind->setFocus(Qt::ShortcutFocusReason);
    // All of it is selected, so typing replaces the text of the previous find.
    eFind->selectAll();
}

bool THelpFindBar::findNext()
{
    // Not from the selection start: the search begins after the current match, so each press moves
    // on.
    const bool found = find(false, false);
    showFound(found);
    return found;
}

bool THelpFindBar::findPrevious()
{
    const bool found = find(true, false);
    showFound(found);
    return found;
}

void THelpFindBar::finish()
{
    setVisible(false);
    // Focus goes back so that the keyboard scrolls the page again.
    m_browser->setFocus(Qt::OtherFocusReason);
}

bool THelpFindBar::find(bool backward, bool fromSelectionStart)
{
    const QString text = eFind->text();
    QTextCursor cursor = m_browser->textCursor();
    // An empty entry clears the page's selection and counts as found, so the entry loses its red
    // background.
    if (text.isEmpty()) {
        cursor.clearSelection();
        m_browser->setTextCursor(cursor);
        return true;
    }
    // Collapsing to the start of the current match lets the match be found again while it still
    // fits: after "ab" matched at position 10, typing "abc" finds it at 10 if it is there.
    if (fromSelectionStart)
        cursor.setPosition(cursor.selectionStart());
    // Without FindCaseSensitively the search ignores case.
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextDocument *page = m_browser->document();
    QTextCursor match = page->find(text, cursor, flags);
    if (match.isNull()) {
        // Past the end (or before the beginning) it goes on from the other end.
        QTextCursor wrapped(page);
        wrapped.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        match = page->find(text, wrapped, flags);
    }
    // A miss after wrapping means the page does not contain the text at all.
    if (match.isNull())
        return false;
    // The match cursor carries the found text as its selection; setting it highlights the text,
    // and scrolling brings it into view.
    m_browser->setTextCursor(match);
    m_browser->ensureCursorVisible();
    return true;
}

void THelpFindBar::showFound(bool found)
{
    // The label shows only on a miss.
    lNotFound->setVisible(!found);
    // Red behind the text that the page does not contain, as browsers show it.
    eFind->setStyleSheet(found ? QString() : QStringLiteral("QLineEdit { background: #ffb0b0; }"));
}

bool THelpFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eFind) {
        // Esc in the entry closes the bar, not the window around it: the
        // entry claims the key before any shortcut of the window sees it.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                finish();
                return true;
            }
            if (isEnter(key)) {
                // Shift+Enter goes back and plain Enter forward; the key is consumed either way.
                if (key->modifiers() & Qt::ShiftModifier)
                    findPrevious();
                else
                    findNext();
                return true;
            }
        }
    }
    // Other events and other watched objects pass on unchanged.
    return QWidget::eventFilter(watched, event);
}
