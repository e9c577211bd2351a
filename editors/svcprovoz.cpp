#include "editors/svcprovoz.h"

#include "data/formats.h"
#include "data/svcdm.h"
#include "dialogs/dialogy.h"
#include "editors/entries/columnlimit.h"
#include "editors/entries/dateentry.h"
#include "editors/entries/memoentry.h"
#include "editors/entries/numberentry.h"
#include "editors/entries/unitcombo.h"
#include "platform/dmui.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TfProvoz::TfProvoz(QWidget *parent)
    : TRecordEditor(dm->tProvoz, 200, parent), lZarid(new QLabel(this)), eDatum(new TDateEntry(this)),
      eHodnota(new TNumberEntry(this)), eJednotka(new TUnitCombo(this)), ePopis(new QLineEdit(this)),
      eTxt(new TMemoEntry(this))
{
    setObjectName(QStringLiteral("fProvoz"));
    resize(650, 320);
    lZarid->setObjectName(QStringLiteral("lZarid"));
    QFont title = lZarid->font();
    title.setBold(true);
    title.setPixelSize(15);
    lZarid->setFont(title);
    eDatum->setObjectName(QStringLiteral("eDatum"));
    eHodnota->setObjectName(QStringLiteral("eHodnota"));
    eJednotka->setObjectName(QStringLiteral("eJednotka"));
    ePopis->setObjectName(QStringLiteral("ePopis"));
    limitToColumn(ePopis, *ds, QStringLiteral("POPIS"));
    eTxt->setObjectName(QStringLiteral("eTxt"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Datum:"), this), 0, 0);
    grid->addWidget(eDatum, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hodnota, jednotka:"), this), 1, 0);
    grid->addWidget(eHodnota, 1, 1);
    grid->addWidget(eJednotka, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Popis:"), this), 2, 0);
    grid->addWidget(ePopis, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Poznámka:"), this), 3, 0, Qt::AlignTop);
    grid->addWidget(eTxt, 3, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lZarid);
    layout->addLayout(grid, 1);
    layout->addWidget(buttonRow());

    setTabCycle({bOK, bCan, eDatum, eHodnota, eJednotka, ePopis, eTxt});
    for (QWidget *entry : {static_cast<QWidget *>(eDatum->edit()), static_cast<QWidget *>(eHodnota->edit()),
                           static_cast<QWidget *>(eJednotka), static_cast<QWidget *>(ePopis)})
        enterAsTab(entry);
    escCancels(eTxt);
    connect(eDatum, &TDateEntry::changed, this, &TfProvoz::inputValid);
    connect(eHodnota, &TNumberEntry::changed, this, &TfProvoz::inputValid);
    connect(eJednotka, &TUnitCombo::changed, this, &TfProvoz::inputValid);
    connect(bOK, &QPushButton::clicked, this, [this] { guarded([this] { bOKClick(); }); });
    bOK->setEnabled(false);
    FormCreate();
}

void TfProvoz::FormCreate()
{
    const QString title = dm->deviceTitle();
    setWindowTitle(QStringLiteral("Provozní záznam: ") + title);
    lZarid->setText(title);
    QStringList items;
    QStringList values;
    dm->fillUnits(items, values);
    eJednotka->fillUnits(items, values);
    // Operation is entered in kilometres or hours only.
    eJednotka->removeUnit(2);
    m_result = -1;
    isNew = false;
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

qint64 TfProvoz::editRecord(bool addNew)
{
    auto window = std::make_unique<TfProvoz>(ownerWindow());
    const qint64 device = dm->tZarizeni->isEmpty() ? 0 : dm->tZarizeni->recid();
    if (device <= 0) {
        showDialog(QStringLiteral("Upozornění"), QStringLiteral("Nejprve je nutno vybrat / zadat zařízení."), dkInformation);
        return -1;
    }
    if (addNew || window->ds->isEmpty()) {
        window->startEditing(true);
        window->ds->setValue(QStringLiteral("ZARID"), device);
        window->ds->setValue(QStringLiteral("DATUM"), QDate::currentDate());
        const qint64 unit = dm->lastUnit(device);
        if (unit > 0)
            window->ds->setValue(QStringLiteral("JEDNOTKA"), unit);
    } else {
        window->startEditing(false);
    }
    window->loadRow();
    const qint64 result = window->runModal();
    window->finishEditing();
    return result;
}

void TfProvoz::loadRow()
{
    eDatum->setDate(Formats::storedDate(ds->value(QStringLiteral("DATUM"))));
    eHodnota->setValue(ds->value(QStringLiteral("HODNOTA")));
    eJednotka->setValue(ds->value(QStringLiteral("JEDNOTKA")));
    ePopis->setText(ds->value(QStringLiteral("POPIS")).toString());
    eTxt->setPlainText(ds->value(QStringLiteral("TXT")).toString());
    inputValid();
}

void TfProvoz::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        eDatum->setFocus();
        valuesChanged = false;
    }
}

bool TfProvoz::isValid() const
{
    const std::optional<double> amount = eHodnota->value();
    return amount && *amount > 0 && eJednotka->currentIndex() >= 0 && eDatum->hasValidDate();
}

void TfProvoz::inputValid()
{
    bOK->setEnabled(isValid());
    valuesChanged = true;
}

void TfProvoz::bOKClick()
{
    if (!isValid() || !dm->confirmDate(eDatum->date()))
        return;
    ds->setValue(QStringLiteral("DATUM"), eDatum->date());
    ds->setValue(QStringLiteral("HODNOTA"), *eHodnota->value());
    ds->setValue(QStringLiteral("JEDNOTKA"), eJednotka->value());
    ds->setValue(QStringLiteral("POPIS"), ePopis->text());
    if (!save(QStringLiteral("TXT"), eTxt->toPlainText()))
        return;
    if (valuesChanged)
        dm->recalcStates();
    accept();
}
