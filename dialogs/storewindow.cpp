/*
 * Builds and runs the dialog that moves the program's data between the local file and a database
 * on a PostgreSQL server. The constructor splits the current server's connection string, kept in
 * m_base, into host, port, database and user fields, and chosenStore merges the edited fields back
 * into that string so that its other keywords stay. choiceChanged runs after every toggle or edit
 * and enables the server controls, Try and OK. tryConnection tests the string under a busy
 * pointer, and confirm asks the data module to switch, closing only when the switch succeeds. The
 * window's size is read from the settings on construction and written in done.
 */
#include "dialogs/storewindow.h"

#include "data/datamodule.h"
#include "dialogs/questiondialog.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/windowgeometry.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The same title heads the window and the message boxes that tryConnection opens.
const QString storeWindowTitle = QStringLiteral("Umístění dat");

// The keywords the fields stand for; a password is never kept.
const QStringList fieldKeywords{QStringLiteral("host"),   QStringLiteral("hostaddr"), QStringLiteral("port"),
                                QStringLiteral("dbname"), QStringLiteral("user"),     QStringLiteral("password")};

// The keywords of a connection string that the fields leave as they are,
// as the user would type them ("sslmode=require").
QString otherKeywords(const QString &connInfo)
{
    QStringList others;
    // A string that ServerAddress::parse rejects gives an empty option set and so an empty result.
    // Otherwise each keyword outside fieldKeywords is rebuilt as keyword=value, in the order parse
    // yields them, and the pairs are joined by single spaces: host, dbname and sslmode=require
    // give "sslmode=require".
    for (const auto &[keyword, value] : ServerAddress::parse(connInfo).value_or(ServerAddress::Options()))
        if (!fieldKeywords.contains(keyword))
            others << keyword + QLatin1Char('=') + value;
    return others.join(QLatin1Char(' '));
}

// A label that shows a path or a server's name as it stands, never as markup.
QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Selectable, so the user can copy a long path or connection description.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit *field(QWidget *parent, const QString &name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// The busy pointer while a server is tried (a server that does not answer
// takes its time); the password dialog shows the ordinary one meanwhile.
class BusyCursor
{
public:
    // The override cursor is pushed here and popped in the destructor, so it is restored on every
    // exit from the enclosing scope, including an exception thrown by the call inside it.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is forbidden because a copy would pop the override cursor a second time.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

// For a file store m_base is empty, so the fields and the other-keywords label are built from an
// empty string.
TStoreWindow::TStoreWindow(const DataStore &current, const QString &description, QWidget *owner)
    : QDialog(owner), m_base(current.isServer() ? current.connInfo : QString())
{
    setObjectName(QStringLiteral("fStore"));
    setWindowTitle(storeWindowTitle);
    // F1 opens the help page on the server edition.
    setHelpContext(this, 702);

    lCurrent = plainLabel(this, QStringLiteral("lCurrent"));
    auto *currentCaption = new QLabel(QStringLiteral("Data jsou nyní:"), this);

    // The two choices form one stop of Tab; the arrow keys move between them.
    auto *choice = new QWidget(this);
    choice->setObjectName(QStringLiteral("choice"));
    rbFile = new QRadioButton(QStringLiteral("&Soubor"), choice);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    lFilePath = plainLabel(choice, QStringLiteral("lFilePath"));
    // Without a data module the file path stays empty.
    lFilePath->setText(dm ? dm->dbPath : QString());
    lFilePath->setIndent(24);
    rbServer = new QRadioButton(QStringLiteral("Server &PostgreSQL"), choice);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    auto *choiceLayout = new QVBoxLayout(choice);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->addWidget(rbFile);
    choiceLayout->addWidget(lFilePath);
    choiceLayout->addWidget(rbServer);

    const ServerAddress::Fields fields = ServerAddress::fieldsOf(m_base);
    eHost = field(this, QStringLiteral("eHost"), fields.host);
    eHost->setPlaceholderText(QStringLiteral("místní server"));
    ePort = field(this, QStringLiteral("ePort"), fields.port);
    ePort->setPlaceholderText(QStringLiteral("5432"));
    eDatabase = field(this, QStringLiteral("eDatabase"), fields.database);
    eUser = field(this, QStringLiteral("eUser"), fields.user);
    lOther = plainLabel(this, QStringLiteral("lOther"));
    // Shows the keywords that the fields do not cover; they are kept in m_base and written back by
    // chosenStore.
    lOther->setText(otherKeywords(m_base));
    bTry = new QPushButton(QStringLiteral("&Vyzkoušet připojení"), this);
    bTry->setObjectName(QStringLiteral("bTry"));

    auto *form = new QFormLayout;
    form->setContentsMargins(24, 0, 0, 0);
    form->addRow(fieldLabel(QStringLiteral("&Adresa:"), eHost, this), eHost);
    form->addRow(fieldLabel(QStringLiteral("Po&rt:"), ePort, this), ePort);
    form->addRow(fieldLabel(QStringLiteral("&Databáze:"), eDatabase, this), eDatabase);
    form->addRow(fieldLabel(QStringLiteral("&Uživatel:"), eUser, this), eUser);
    // The row is added only when there are such keywords; otherwise the label is hidden, so no
    // empty caption row appears.
    if (!lOther->text().isEmpty())
        form->addRow(QStringLiteral("Další parametry:"), lOther);
    else
        lOther->hide();
    auto *tryRow = new QHBoxLayout;
    tryRow->setContentsMargins(24, 0, 0, 0);
    tryRow->addWidget(bTry);
    tryRow->addStretch(1);

    auto *buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QDialogButtonBox::Ok);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = buttons->addButton(QDialogButtonBox::Cancel);
    bCancel->setObjectName(QStringLiteral("bCancel"));

    auto *top = new QHBoxLayout;
    top->addWidget(currentCaption, 0, Qt::AlignTop);
    top->addWidget(lCurrent, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(choice);
    layout->addLayout(form);
    layout->addLayout(tryRow);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // Switching the choice emits toggled on both radio buttons, so choiceChanged runs twice; every
    // field edit runs it again.
    connect(rbFile, &QRadioButton::toggled, this, &TStoreWindow::choiceChanged);
    connect(rbServer, &QRadioButton::toggled, this, &TStoreWindow::choiceChanged);
    for (QLineEdit *edit : {eHost, ePort, eDatabase, eUser})
        connect(edit, &QLineEdit::textChanged, this, &TStoreWindow::choiceChanged);
    connect(bTry, &QPushButton::clicked, this, &TStoreWindow::tryConnection);
    connect(bOK, &QPushButton::clicked, this, &TStoreWindow::confirm);
    connect(bCancel, &QPushButton::clicked, this, &TStoreWindow::reject);

    // m_tabs decides the Tab order through focusNextPrevChild; the choice widget is a single stop
    // in it.
    m_tabs.setControls({choice, eHost, ePort, eDatabase, eUser, bTry, bOK, bCancel});
    // Radio buttons start unchecked, so the setChecked call below emits toggled. The explicit
    // choiceChanged call then sets the control states whichever button was checked.
    showCurrent(description);
    (current.isServer() ? rbServer : rbFile)->setChecked(true);
    choiceChanged();
    (current.isServer() ? rbServer : rbFile)->setFocus();

    // The default is 480 pixels wide and the layout's preferred height. A stored size replaces it
    // only when both values are positive; the default 0 stands for a size that was never saved.
    resize(480, sizeHint().height());
    if (dm && dm->iniFile) {
        const QString section = QString::fromLatin1(settingsSection);
        const int width = dm->iniFile->readInteger(section, QStringLiteral("Width"), 0);
        const int height = dm->iniFile->readInteger(section, QStringLiteral("Height"), 0);
        if (width > 0 && height > 0)
            restoreWindowSize(this, width, height);
    }
}

TStoreWindow::~TStoreWindow() = default;

// Without a data module nothing can change, so it returns false.
bool TStoreWindow::chooseStore(QWidget *owner)
{
    if (!dm)
        return false;
    const DataStore before = dm->store();
    TStoreWindow window(before, dm->storeDescription(), owner);
    // The result of exec is not used. A failed switch keeps the old store, so comparing the store
    // before and after tells whether anything changed, whichever way the window was closed.
    window.exec();
    return !(dm->store() == before);
}

DataStore TStoreWindow::chosenStore() const
{
    if (rbFile->isChecked())
        return DataStore::file();
    // The fields are passed in the order host, port, database, user, and ServerAddress::withFields
    // merges them into m_base.
    const ServerAddress::Fields fields{eHost->text(), ePort->text(), eDatabase->text(), eUser->text()};
    return DataStore::server(ServerAddress::withFields(fields, m_base));
}

void TStoreWindow::showCurrent(const QString &description)
{
    lCurrent->setText(description);
}

void TStoreWindow::choiceChanged()
{
    // Example: with the server chosen, all four fields empty and a string from withFields that is
    // empty, named is false and both Try and OK are disabled. With the file chosen, named is true
    // and only OK is enabled.
    const bool server = rbServer->isChecked();
    for (QWidget *control :
         {static_cast<QWidget *>(eHost), static_cast<QWidget *>(ePort), static_cast<QWidget *>(eDatabase),
          static_cast<QWidget *>(eUser), static_cast<QWidget *>(lOther)})
        control->setEnabled(server);
    // An empty string would mean libpq's defaults today and the file after
    // the next start (the settings keep no empty server): a server needs at
    // least one field.
    const bool named = !server || !chosenStore().connInfo.isEmpty();
    bTry->setEnabled(server && named);
    bOK->setEnabled(named);
}

void TStoreWindow::tryConnection()
{
    // The string is built before the busy pointer appears. tryServer returns an empty text on
    // success and otherwise the problem, which is shown as an error.
    const QString connInfo = chosenStore().connInfo;
    QString problem;
    {
        const BusyCursor busy;
        problem = Tdm::tryServer(connInfo);
    }
    if (problem.isEmpty())
        showDialog(storeWindowTitle,
                   QStringLiteral("Připojení se podařilo (") + ServerAddress::description(connInfo)
                       + QStringLiteral(")."),
                   dkInformation, 0, this);
    else
        showDialog(storeWindowTitle, problem, dkError, 0, this);
}

void TStoreWindow::confirm()
{
    // Without a data module OK only closes the window.
    if (!dm) {
        accept();
        return;
    }
    // A failed switch has told the user why and left the old store open: the
    // window stays for another try or Cancel.
    if (dm->switchStore(chosenStore()))
        accept();
    else
        showCurrent(dm->storeDescription());
}

// accept and reject both end here, so the size is saved on OK, on Cancel and on closing the
// window.
void TStoreWindow::done(int result)
{
    if (dm && dm->iniFile) {
        const QString section = QString::fromLatin1(settingsSection);
        dm->iniFile->writeInteger(section, QStringLiteral("Width"), width());
        dm->iniFile->writeInteger(section, QStringLiteral("Height"), height());
    }
    QDialog::done(result);
}

// Returning the cycle's answer replaces Qt's own focus chain for Tab and Shift+Tab.
bool TStoreWindow::focusNextPrevChild(bool next)
{
    return m_tabs.move(next);
}
