/*
 * Implements the editor for a performed prescribed work. editRecord requires a current work in
 * dm->tUkony and a current device in dm->tZarizeni. It starts a new row bound to both, or edits
 * the current row, then loads the date and the note, runs the window modally and ends the edit.
 * inputValid keeps OK enabled only while the date is valid, and bOKClick asks dm->confirmDate
 * before writing the date and saving together with the note.
 */
#include "editors/maintenanceeditor.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "dialogs/questiondialog.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TfProved::TfProved(QWidget *parent)
    : TRecordEditor(dm->tProved, 400, parent), lUkon(new QLabel(this)), eDatum(new TDateEntry(this)),
      eTxt(new TMemoEntry(this))
{
    setObjectName(QStringLiteral("fProved"));
    resize(650, 256);
    lUkon->setObjectName(QStringLiteral("lUkon"));
    lUkon->setTextFormat(Qt::PlainText); // device and work names, never markup
    QFont title = lUkon->font();
    title.setBold(true);
    title.setPixelSize(15);
    lUkon->setFont(title);
    eDatum->setObjectName(QStringLiteral("eDatum"));
    eTxt->setObjectName(QStringLiteral("eTxt"));
    // Lines of the note wrap instead of scrolling sideways.
    eTxt->setBothScrollBars(false);

    auto *grid = new QGridLayout;
    grid->addWidget(fieldLabel(QStringLiteral("Datum:"), eDatum, this), 0, 0);
    grid->addWidget(eDatum, 0, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Poznámka:"), eTxt, this), 1, 0, Qt::AlignTop);
    grid->addWidget(eTxt, 1, 1, 1, 2);
    grid->setRowStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lUkon);
    layout->addLayout(grid, 1);
    layout->addWidget(buttonRow());

    // The cycle lists the buttons first, but showEvent puts the first focus on the date.
    setTabCycle({bOK, bCan, eDatum, eTxt});
    enterAsTab(eDatum->edit());
    escCancels(eTxt);
    connect(eDatum, &TDateEntry::changed, this, &TfProved::inputValid);
    connect(bOK, &QPushButton::clicked, this, [this] { guarded([this] { bOKClick(); }); });
    FormCreate();
}

void TfProved::FormCreate()
{
    // The title of the work current in the main window; for an edited row editRecord replaces it
    // with the row's own device and work.
    setWorkTitle(dm->workTitle());
    m_result = -1;
    isNew = false;
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

void TfProved::setWorkTitle(const QString &title)
{
    setWindowTitle(QStringLiteral("Provedení předepsané práce: ") + title);
    lUkon->setText(title);
}

qint64 TfProved::editRecord(bool addNew)
{
    auto window = std::make_unique<TfProved>(ownerWindow());
    // An empty table counts as id 0, so no selection and an empty table are refused alike, and -1
    // is returned before the window is shown.
    const qint64 work = dm->tUkony->isEmpty() ? 0 : dm->tUkony->recid();
    const qint64 device = dm->tZarizeni->isEmpty() ? 0 : dm->tZarizeni->recid();
    if (work <= 0 || device <= 0) {
        showDialog(
            QStringLiteral("Upozornění"),
            QStringLiteral("Nejprve je nutno vybrat / zadat předepsanou práci, které se tento záznam bude týkat."),
            dkInformation);
        return -1;
    }
    // A new row is bound to the current device and work and dated today.
    if (addNew || window->ds->isEmpty()) {
        window->startEditing(true);
        window->ds->setValue(QStringLiteral("ZARID"), device);
        window->ds->setValue(QStringLiteral("UKONID"), work);
        window->ds->setValue(QStringLiteral("PROVEDENO"), Formats::today());
    } else {
        window->startEditing(false);
        // The row's own work, which need not be the one current in the main window.
        window->setWorkTitle(dm->deviceTitle() + QStringLiteral(": ")
                             + dm->workName(window->ds->value(QStringLiteral("UKONID"))));
    }
    // The date and note are loaded after either branch, so a new row shows today's date.
    window->eDatum->setDate(Formats::storedDate(window->ds->value(QStringLiteral("PROVEDENO"))));
    window->eTxt->setPlainText(window->ds->value(QStringLiteral("POZNAMKA")).toString());
    window->inputValid();
    const qint64 result = window->runModal();
    window->finishEditing();
    return result;
}

void TfProved::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        eDatum->setFocus();
    }
}

void TfProved::inputValid()
{
    bOK->setEnabled(eDatum->hasValidDate());
}

void TfProved::bOKClick()
{
    // If the date is invalid or confirmDate refuses it, nothing is written and the window stays
    // open.
    if (!eDatum->hasValidDate() || !dm->confirmDate(eDatum->date()))
        return;
    ds->setValue(QStringLiteral("PROVEDENO"), eDatum->date());
    // Posting evaluates the device's prescribed work again (a performed
    // one-off or deadline work turns inactive).
    if (!save(QStringLiteral("POZNAMKA"), eTxt->toPlainText()))
        return;
    accept();
}
