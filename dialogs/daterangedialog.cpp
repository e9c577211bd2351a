/*
 * Builds the date-range dialog, loads its last state from the caller's settings section, and on OK
 * turns the chosen range into an SQL condition. askDateRange drives the sequence: construct, set
 * iniSection, loadSettings, exec, then build the condition. The destructor writes the box and both
 * dates back, so iniSection must be set before the dialog is destroyed or nothing is saved. The
 * check box switches between the whole list and the two date entries, and OK stays enabled only
 * while the choice is usable.
 */
#include "dialogs/daterangedialog.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "widgets/dateentry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

const QString keyCheck = QStringLiteral("check");
const QString keyFrom = QStringLiteral("dod");
const QString keyTo = QStringLiteral("ddo");

// Used as the parent when no owner is passed; returns null when no top-level widget inherits
// TsvcMainWnd.
QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("TsvcMainWnd"))
            return widget;
    return nullptr;
}

TDateEntry *dateEntry(QWidget *parent, const QString &name)
{
    auto *entry = new TDateEntry(parent);
    entry->setObjectName(name);
    // Entries start disabled; checkAllChange enables them once the whole-list box is cleared.
    entry->setEnabled(false);
    return entry;
}

QDate readDate(const TIniFile *ini, const QString &section, const QString &key, const QDate &defaultDate)
{
    if (!ini || !ini->valueExists(section, key))
        return defaultDate;
    const QString text = ini->readString(section, key, QString()).trimmed();
    // Accepts dotted dates with two-digit day and month first, then single digits; anything
    // unparsable, a missing key or no settings file gives defaultDate.
    QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
    return date.isValid() ? date : defaultDate;
}

QString quoted(const QString &text)
{
    QString inner = text;
    // Single quotes are doubled, so the text a'b becomes 'a''b' inside the SQL literal.
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace

TfDatF::TfDatF(QWidget *owner) : QDialog(owner ? owner : mainWindow())
{
    setObjectName(QStringLiteral("fDatF"));
    setWindowTitle(QStringLiteral("Datum od - do"));
    setHelpContext(this, helpTopic);

    checkAll = new QCheckBox(QStringLiteral("celý seznam"), this);
    checkAll->setObjectName(QStringLiteral("checkAll"));
    checkAll->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Počáteční datum:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    dOd = dateEntry(this, QStringLiteral("dOd"));
    Label1->setBuddy(dOd);
    Label2 = new QLabel(QStringLiteral("Konečné datum:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    dDo = dateEntry(this, QStringLiteral("dDo"));
    Label2->setBuddy(dDo);

    auto *buttons = new QDialogButtonBox(this);
    BitBtn1 = buttons->addButton(QDialogButtonBox::Ok);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = buttons->addButton(QDialogButtonBox::Cancel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // OK finishes with mrOk (1) rather than accept(), so exec() returns the ModalResult values
    // askDateRange compares against.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, &TfDatF::reject);

    helpBtn = new QToolButton(this);
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    helpBtn->setAutoRaise(true);
    // A flat picture button: clicked, never a stop of Tab.
    helpBtn->setFocusPolicy(Qt::NoFocus);
    helpBtn->setCursor(Qt::PointingHandCursor);
    helpBtn->setIcon(imageListIcon(16));
    helpBtn->setToolTip(QStringLiteral("Nápověda"));
    setHelpContext(helpBtn, helpTopic);

    auto *grid = new QGridLayout;
    grid->addWidget(checkAll, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(dOd, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(dDo, 2, 1);
    auto *top = new QHBoxLayout;
    top->addLayout(grid, 1);
    top->addWidget(helpBtn, 0, Qt::AlignTop | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addWidget(buttons);

    setFixedSize(320, 224);
    // Tab order follows this list, because focusNextPrevChild hands Tab and Shift+Tab to m_tabs.
    m_tabs.setControls({checkAll, dOd, dDo, BitBtn1, BitBtn2});
    // Signals are connected only here, after every widget exists.
    FormCreate();
}

TfDatF::~TfDatF()
{
    FormDestroy();
}

void TfDatF::FormCreate()
{
    connect(helpBtn, &QToolButton::clicked, this, [this] { helpClick(helpBtn); });
    connect(checkAll, &QCheckBox::toggled, this, &TfDatF::checkAllChange);
    connect(dOd, &TDateEntry::changed, this, &TfDatF::datesChanged);
    connect(dDo, &TDateEntry::changed, this, &TfDatF::datesChanged);
    // Enter in the start date goes on to the end date, as in the editors;
    // Enter in the end date confirms the range.
    dOd->edit()->installEventFilter(this);
}

bool TfDatF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dOd->edit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift still counts as plain; consuming the key keeps the default OK button from firing
        // while the end date is still to be entered.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // focusNextChild goes through focusNextPrevChild(true), so the move follows m_tabs.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TfDatF::focusNextPrevChild(bool next)
{
    return m_tabs.move(next);
}

void TfDatF::datesChanged()
{
    // With the box checked the dates are ignored; otherwise both entries must hold valid dates.
    BitBtn1->setEnabled(checkAll->isChecked() || (dOd->hasValidDate() && dDo->hasValidDate()));
}

void TfDatF::FormDestroy()
{
    // Saves only when a section is set and a settings file exists; a dialog built without
    // askDateRange writes nothing.
    if (iniSection.isEmpty() || !dm || !dm->iniFile)
        return;
    dm->iniFile->writeBool(iniSection, keyCheck, checkAll->isChecked());
    dm->iniFile->writeString(iniSection, keyFrom, Formats::dottedDate(dOd->date()));
    dm->iniFile->writeString(iniSection, keyTo, Formats::dottedDate(dDo->date()));
}

void TfDatF::reject()
{
    done(mrCancel);
}

void TfDatF::checkAllChange()
{
    const bool range = !checkAll->isChecked();
    dOd->setEnabled(range);
    dDo->setEnabled(range);
    datesChanged();
}

void TfDatF::loadSettings()
{
    const TIniFile *ini = dm ? dm->iniFile.get() : nullptr;
    const QDate today = Formats::today();
    // Defaults: the first day of the current month to today, and the whole-list box checked.
    dOd->setDate(readDate(ini, iniSection, keyFrom, QDate(today.year(), today.month(), 1)));
    dDo->setDate(readDate(ini, iniSection, keyTo, today));
    checkAll->setChecked(ini ? ini->readBool(iniSection, keyCheck, true) : true);
    // Called explicitly because setChecked emits toggled only on a change, and the entries must
    // match the loaded state either way.
    checkAllChange();
}

QString TfDatF::rangeCondition(const QString &column, const QDate &from, const QDate &to)
{
    // Both bounds are inclusive, and each date is compared as a quoted stored-date text.
    return QStringLiteral(" AND ") + column + QStringLiteral(">=") + quoted(Formats::toStoredDate(from))
           + QStringLiteral(" AND ") + column + QStringLiteral("<=") + quoted(Formats::toStoredDate(to));
}

int TfDatF::askDateRange(QWidget *owner, const QString &section, const QString &column, QString &condition)
{
    // Cleared first, so a cancel or the whole list leaves an empty condition.
    condition.clear();
    TfDatF dialog(owner);
    dialog.iniSection = section;
    dialog.loadSettings();
    const int result = dialog.exec();
    if (result == mrOk && !dialog.checkAll->isChecked())
        condition = rangeCondition(column, dialog.dOd->date(), dialog.dDo->date());
    // Any result other than mrOk becomes mrCancel.
    return result == mrOk ? mrOk : mrCancel;
}
