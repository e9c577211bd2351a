#include "mainwindow/statusfields.h"

#include "data/apperror.h"
#include "data/backupreminder.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "evaluation/duecounter.h"
#include "mainwindow/mainwindow.h"
#include "platform/contrast.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

QPushButton *statusButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A red field's text is red as far as the status bar's colour allows: under
// a dark palette a lighter red, so that it still reads.
void setRed(QPushButton *button, bool red)
{
    button->setStyleSheet(red ? QStringLiteral("QPushButton { font-weight: bold; padding: 0 6px; }")
                              : QStringLiteral("QPushButton { padding: 0 6px; }"));
    keepTextReadable(button, QPalette::ButtonText, red ? QColor(200, 0, 0) : QColor());
}

} // namespace

TStatusFields::TStatusFields(TsvcMainWnd &window)
    : QObject(&window), m_window(window), m_due(statusButton(QStringLiteral("fieldDue"), &window)),
      m_backup(statusButton(QStringLiteral("fieldBackup"), &window)), m_recount(new QTimer(this)),
      m_retry(new QTimer(this))
{
    window.statusBar()->addPermanentWidget(m_backup);
    window.statusBar()->addPermanentWidget(m_due);
    m_due->hide();
    m_backup->hide();
    setRed(m_due, false);
    connect(m_due, &QPushButton::clicked, &window, [&window] {
        if (QAction *all = window.action(QStringLiteral("acResultAll")); all && all->isEnabled())
            all->trigger();
    });
    connect(m_backup, &QPushButton::clicked, &window, [&window] {
        if (window.mBackup->isEnabled())
            window.mBackup->trigger();
    });

    // Data written through the tables: the current device is counted again
    // once the write and what follows it (re-evaluation, states) are through.
    m_recount->setSingleShot(true);
    m_recount->setInterval(0);
    connect(m_recount, &QTimer::timeout, this, &TStatusFields::recountCurrentDevice);
    // A count the database refused is tried again a while later.
    m_retry->setSingleShot(true);
    m_retry->setInterval(15000);
    connect(m_retry, &QTimer::timeout, this, &TStatusFields::start);
    if (dm) {
        for (TTable *table : {dm->tZarizeni, dm->tUkony, dm->tProved, dm->tProvoz})
            connect(table, &TTable::dataWritten, m_recount, qOverload<>(&QTimer::start));
    }
}

TStatusFields::~TStatusFields() = default;

void TStatusFields::runGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        showBusy(errorMessage(e));
    }
}

void TStatusFields::setRetryInterval(int ms)
{
    m_retry->setInterval(ms);
}

// A count that fails (the file locked by another program or not writable,
// say) is not worth a message of its own: the field says so, and the count
// starts again a while later.
void TStatusFields::showBusy(const QString &reason)
{
    m_due->setText(QStringLiteral("Databáze je zaneprázdněná, vyhodnotím později"));
    m_due->setToolTip(QStringLiteral("Databázi teď nelze číst nebo do ní zapisovat: používá ji jiný program, nebo je "
                                     "jen pro čtení. Vyhodnocení se za chvíli zopakuje.\n\n")
                      + reason);
    setRed(m_due, false);
    m_due->show();
    m_retry->start();
}

void TStatusFields::start()
{
    showBackupAge();
    if (!dm || !dm->isConnected() || !dm->tZarizeni->isOpen())
        return;
    if (!m_counter) {
        m_counter = new TDueCounter(dm->db, this);
        connect(m_counter, &TDueCounter::countsChanged, this, &TStatusFields::showCounts);
        connect(m_counter, &TDueCounter::countFailed, this, &TStatusFields::showBusy);
    }
    m_retry->stop();
    m_due->setText(QStringLiteral("Vyhodnocuji…"));
    m_due->setToolTip(QString());
    setRed(m_due, false);
    m_due->show();
    runGuarded([this] { m_counter->start(); });
}

void TStatusFields::showCounts()
{
    const TDueCounter::Counts counts = m_counter->total();
    m_due->setText(QStringLiteral("Údržba: %1 k provedení, %2 se blíží").arg(counts.due).arg(counts.approaching));
    QString tip = QStringLiteral("Předepsané práce všech zařízení: %1 k provedení nebo po termínu, %2 se blíží "
                                 "svému limitu.\n")
                      .arg(counts.due)
                      .arg(counts.approaching);
    // The earliest forecast of km and hour work.
    const TDueCounter::Nearest nearest = m_counter->nearest();
    if (nearest.date.isValid()) {
        QString work;
        try {
            work = m_counter->workText(nearest.workId);
        } catch (const std::exception &) {
            // The date alone still says it.
        }
        tip += QStringLiteral("nejbližší: ") + Formats::shortDate(nearest.date);
        if (!work.isEmpty())
            tip += QStringLiteral(" ") + work;
        if (nearest.works > 1)
            tip += QStringLiteral(" a další práce téhož dne: %1").arg(nearest.works - 1);
        tip += QStringLiteral(" (odhad podle provozu)\n");
    }
    tip += QStringLiteral("Klepnutím otevřete vyhodnocení údržby všech zařízení.");
    m_due->setToolTip(tip);
    setRed(m_due, counts.due > 0);
    m_due->show();
    // Flags the count changed (a deadline passed since the last start): the
    // prescribed-work grid shows them at once.
    // Not while a record is being edited: the next count catches up.
    if (m_counter->flagsChanged() && dm && dm->tUkony->isOpen() && dm->tUkony->state() == TTable::State::Browse
        && !QApplication::activeModalWidget()) {
        m_counter->clearFlagsChanged();
        dm->tUkony->refresh();
    }
    showBackupAge();
}

void TStatusFields::recountCurrentDevice()
{
    if (!m_counter || !m_counter->isReady() || !dm || !dm->isConnected() || !dm->tZarizeni->isOpen())
        return;
    const qint64 device = dm->tZarizeni->isEmpty() ? 0 : dm->tZarizeni->recid();
    runGuarded([this, device] { m_counter->recountDevice(device); });
    showBackupAge();
}

void TStatusFields::backupDone()
{
    if (dm && dm->iniFile)
        BackupAge::recordBackup(*dm->iniFile, Formats::today());
    showBackupAge();
}

void TStatusFields::dataReplaced()
{
    start();
}

void TStatusFields::storeSwitched()
{
    // The counter reads through the connection it was made with, which the
    // switch has closed.
    delete m_counter;
    m_counter = nullptr;
    // Nothing counted on a store that did not open.
    m_due->hide();
    start();
}

void TStatusFields::followOtherWorkstations(bool restored)
{
    if (restored || !m_counter) {
        dataReplaced();
        return;
    }
    // Which devices the others changed is not told: all are counted, a slice
    // at a time.
    m_retry->stop();
    runGuarded([this] { m_counter->start(); });
}

void TStatusFields::devicesChanged(const QList<qint64> &devices)
{
    if (!m_counter || !m_counter->isReady()) {
        start();
        return;
    }
    runGuarded([this, &devices] { m_counter->recountDevices(devices); });
    showBackupAge();
}

void TStatusFields::showBackupAge()
{
    if (!dm || !dm->iniFile) {
        m_backup->hide();
        return;
    }
    const QDate last = BackupAge::lastBackup(*dm->iniFile);
    const int maxAge = BackupAge::maxAgeDays(*dm->iniFile);
    const bool hasDevices = dm->tZarizeni->isOpen() && !dm->tZarizeni->isEmpty();
    if (!BackupAge::isOverdue(last, Formats::today(), maxAge, hasDevices)) {
        m_backup->hide();
        return;
    }
    const QDate today = Formats::today();
    if (last.isValid() && last > today) {
        m_backup->setText(QStringLiteral("Záloha: neznámá"));
        m_backup->setToolTip(QStringLiteral("Datum poslední zálohy (%1) je v budoucnosti, stáří zálohy tedy nelze "
                                            "určit.\nKlepnutím zálohujete data.")
                                 .arg(Formats::shortDate(last)));
    } else if (last.isValid()) {
        m_backup->setText(QStringLiteral("Záloha: před %1 dny").arg(last.daysTo(Formats::today())));
        m_backup->setToolTip(QStringLiteral("Poslední záloha dat je z %1, déle než %2 dnů.\nKlepnutím zálohujete data.")
                                 .arg(Formats::shortDate(last))
                                 .arg(maxAge));
    } else {
        m_backup->setText(QStringLiteral("Záloha: žádná"));
        m_backup->setToolTip(QStringLiteral("Data ještě nebyla zálohována.\nKlepnutím zálohujete data."));
    }
    setRed(m_backup, true);
    m_backup->show();
}
