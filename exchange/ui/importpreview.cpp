/*
 * Shows what importing a spreadsheet file would do before anything is written, and writes it once
 * the user accepts. importFile drives the whole path. The importer first plans the file under a
 * busy indicator, and a failed plan is reported and ends there. Otherwise a TfImport dialog shows
 * two PlanModel tables, the rows to add and the rejected rows, which read the dialog's own copy of
 * the plan in place. Only after the dialog is accepted and destroyed does the importer apply the
 * local plan. The dialog stores its size in its settings section on every close and restores it on
 * the next opening.
 */
#include "exchange/ui/importpreview.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "platform/application.h"
#include "platform/windowgeometry.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The rows of a plan as a table, without copying them into items (a file
// may hold a hundred thousand rows).
class PlanModel : public QAbstractTableModel
{
public:
    // Additions shows devices or records, chosen by the plan's kind. Rejected shows the rows that
    // could not be read, with their reasons.
    enum Part { Additions, Rejected };
    // The titles chosen here also set the column count. The data switch below must keep the same
    // column order, and its default case serves the last column.
    PlanModel(const Exchange::ImportPlan &plan, Part part, QObject *parent)
        : QAbstractTableModel(parent), m_plan(plan), m_part(part)
    {
        if (part == Rejected)
            m_titles = {QStringLiteral("Řádek"), QStringLiteral("Důvod"), QStringLiteral("Obsah řádku")};
        else if (plan.kind == Exchange::ImportKind::Devices)
            m_titles = {
                QStringLiteral("Řádek"),           QStringLiteral("Název, druh"),         QStringLiteral("Označení"),
                QStringLiteral("Počátek provozu"), QStringLiteral("Počáteční stav [km]"), QStringLiteral("Popis")};
        else
            m_titles = {QStringLiteral("Řádek"),   QStringLiteral("Zařízení"), QStringLiteral("Datum"),
                        QStringLiteral("Hodnota"), QStringLiteral("Jednotka"), QStringLiteral("Popis")};
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat table: any valid parent has no child rows.
        if (parent.isValid())
            return 0;
        if (m_part == Rejected)
            return int(m_plan.rejected.size());
        // The number comes from the plan's additions(), the same value the dialog's summary and
        // its Import button use, so the table and the count agree.
        return m_plan.additions();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_titles.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only horizontal titles are given; a section past the title list yields an empty variant.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_titles.size())
            return m_titles[section];
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display role is served, so the view gets no alignment, colours or edit values
        // from the model.
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const int c = index.column();
        if (m_part == Rejected) {
            // index.row() indexes the plan's list directly; rowCount keeps it within the list's
            // size.
            const Exchange::RejectedRow &row = m_plan.rejected[index.row()];
            if (c == 0)
                return row.line;
            if (c == 1)
                return row.reason;
            // A very long cell is shown shortened.
            QString cells = row.cells.join(QStringLiteral("; "));
            // Example: cells that join to 250 characters show their first 200 characters followed
            // by the ellipsis.
            return cells.size() > 200 ? cells.left(200) + QStringLiteral("…") : cells;
        }
        if (m_plan.kind == Exchange::ImportKind::Devices) {
            const Exchange::DeviceRow &row = m_plan.devices[index.row()];
            switch (c) {
            case 0:
                return row.line;
            case 1:
                return row.name;
            case 2:
                return row.designation;
            case 3:
                return Formats::shortDate(row.start);
            case 4:
                // A missing start state stays an empty cell instead of showing zero.
                return row.startState.isNull()
                           ? QString()
                           : Formats::maskedNumber(row.startState.toDouble(), QStringLiteral("### ### ##0"));
            default:
                return row.description;
            }
        }
        const Exchange::RecordRow &row = m_plan.records[index.row()];
        switch (c) {
        case 0:
            return row.line;
        case 1:
            return m_plan.deviceTitles.value(row.deviceId);
        case 2:
            return Formats::shortDate(row.date);
        case 3:
            return Formats::maskedNumber(row.amount, QStringLiteral("### ##0.0"));
        case 4:
            // Without the data module the unit shows as its raw number.
            return dm ? dm->unitText(row.unit) : QString::number(row.unit);
        default:
            return m_plan.text(row.description);
        }
    }

private:
    // A reference to the dialog's m_plan. Both models are parented to the dialog, so they are
    // destroyed with the plan they read.
    const Exchange::ImportPlan &m_plan;
    Part m_part;
    QStringList m_titles;
};

// Builds a read-only table that selects whole rows. Column widths are measured from the contents
// once, then each gets 8 pixels of slack and is clamped to 48..320. Example: content 20 wide
// becomes 48, 100 becomes 108, and 400 becomes 320.
QTableView *planView(const QString &name, QAbstractItemModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control instead of walking its cells.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    // Widths fitted to the first rows only: a large file stays quick.
    view->horizontalHeader()->setResizeContentsPrecision(100);
    view->resizeColumnsToContents();
    for (int c = 0; c < model->columnCount(); ++c)
        view->setColumnWidth(c, qBound(48, view->columnWidth(c) + 8, 320));
    return view;
}

// The number followed by the matching word form: 1 takes `one`, 2 to 4 take `few`, and every other
// count (0, 5, 11, 22) takes `many`.
QString count(int n, const QString &one, const QString &few, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : (n >= 2 && n <= 4) ? few : many);
}

} // namespace

TfImport::TfImport(const QString &path, const Exchange::ImportPlan &plan, QWidget *parent)
    : QDialog(parent), m_plan(plan)
{
    setObjectName(QStringLiteral("fImport"));
    setWindowTitle(QStringLiteral("Import z CSV – ") + QFileInfo(path).fileName());
    setMinimumSize(560, 360);
    setHelpContext(this, helpTopic);
    auto *layout = new QVBoxLayout(this);

    const bool devices = m_plan.kind == Exchange::ImportKind::Devices;
    const int added = m_plan.additions();
    // Names the file, then the encoding and separator the plan detected. Any separator other than
    // a comma is described with the second word.
    QString info = QStringLiteral("Soubor ") + QFileInfo(path).fileName() + QStringLiteral(" (") + m_plan.encoding
                   + QStringLiteral(", oddělovač ")
                   + (m_plan.separator == QLatin1Char(',') ? QStringLiteral("čárka") : QStringLiteral("středník"))
                   + QStringLiteral(") obsahuje ")
                   + (devices ? QStringLiteral("zařízení.") : QStringLiteral("provozní záznamy.")) + QLatin1Char('\n');
    // The summary adds three counts: rows to add, rows already in the database (the plan's
    // duplicates), and rejected rows.
    info +=
        QStringLiteral("Přidá se: ")
        + (devices ? count(added, QStringLiteral("zařízení"), QStringLiteral("zařízení"), QStringLiteral("zařízení"))
                   : count(added, QStringLiteral("provozní záznam"), QStringLiteral("provozní záznamy"),
                           QStringLiteral("provozních záznamů")))
        + QStringLiteral(". Již v databázi: ") + QString::number(m_plan.duplicates) + QStringLiteral(". Nelze načíst: ")
        + QString::number(m_plan.rejected.size()) + QLatin1Char('.');
    if (!devices)
        info += QStringLiteral("\nStavy km/hod se po importu přepočítají.");
    lInfo = new QLabel(info, this);
    lInfo->setObjectName(QStringLiteral("lInfo"));
    lInfo->setTextFormat(Qt::PlainText); // the file's name, never markup
    lInfo->setWordWrap(true);
    layout->addWidget(lInfo);

    // Additions sit above and rejected rows below, in a vertical splitter the user can drag; the
    // lower half is hidden when nothing was rejected.
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QWidget(split);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto *lNew = new QLabel(QStringLiteral("&Přidá se:"), top);
    // The model is parented to the dialog and reads m_plan, not the constructor's argument.
    gridNew = planView(QStringLiteral("gridNew"), new PlanModel(m_plan, PlanModel::Additions, this), top);
    // The label's mnemonic moves focus into its table.
    lNew->setBuddy(gridNew);
    topLayout->addWidget(lNew);
    topLayout->addWidget(gridNew);
    auto *bottom = new QWidget(split);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto *lErrors = new QLabel(QStringLiteral("Řádky, které &nelze načíst:"), bottom);
    gridErrors = planView(QStringLiteral("gridErrors"), new PlanModel(m_plan, PlanModel::Rejected, this), bottom);
    lErrors->setBuddy(gridErrors);
    bottomLayout->addWidget(lErrors);
    bottomLayout->addWidget(gridErrors);
    split->addWidget(top);
    split->addWidget(bottom);
    layout->addWidget(split, 1);
    if (m_plan.rejected.isEmpty())
        bottom->hide();

    auto *buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QStringLiteral("&Importovat"), QDialogButtonBox::AcceptRole);
    bOK->setObjectName(QStringLiteral("bOK"));
    // Importing is offered only when something would be added. Import is then the default button,
    // otherwise Cancel is, so Enter never starts an empty import.
    bOK->setEnabled(added > 0);
    bCancel = buttons->addButton(QStringLiteral("&Zrušit"), QDialogButtonBox::RejectRole);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bHelp = buttons->addButton(QStringLiteral("Nápo&věda"), QDialogButtonBox::HelpRole);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    connect(bHelp, &QPushButton::clicked, this, [this] { helpClick(this); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    (added > 0 ? bOK : bCancel)->setDefault(true);

    // The default size comes first. A stored width and height, both positive, override it; a
    // missing or zero entry keeps 760×520.
    resize(760, 520);
    if (dm && dm->iniFile) {
        const int w = dm->iniFile->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("Width"), 0);
        const int h = dm->iniFile->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("Height"), 0);
        if (w > 0 && h > 0)
            restoreWindowSize(this, w, h);
    }
}

TfImport::~TfImport() = default;

// Accepting, cancelling and Escape all pass through done, so the size is stored on every close
// whatever the result.
void TfImport::done(int result)
{
    if (dm && dm->iniFile) {
        dm->iniFile->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("Width"), width());
        dm->iniFile->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("Height"), height());
    }
    QDialog::done(result);
}

bool TfImport::importFile(const QString &path, std::optional<qint64> defaultDevice, QWidget *parent,
                          Exchange::ImportResult *written)
{
    const QString title = QStringLiteral("Import z CSV");
    Exchange::Importer importer(dm->db);
    Exchange::ImportPlan plan;
    {
        CoreUi::ProgressGuard busy(QStringLiteral("Načítání souboru..."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // An exception from planning becomes a failed plan, so both kinds of failure end in the
        // same error report below.
        try {
            plan = importer.planFile(path, defaultDevice);
        } catch (const std::exception &error) {
            plan.ok = false;
            plan.error = QString::fromUtf8(error.what());
        }
        QApplication::restoreOverrideCursor();
    }
    if (!plan.ok) {
        showDialog(title, QStringLiteral("Soubor nelze importovat, nic nebylo zapsáno.\n") + plan.error, dkError);
        return false;
    }
    // The dialog receives a copy of the plan; the local plan is the one applied afterwards.
    std::unique_ptr<TfImport> window = std::make_unique<TfImport>(path, plan, parent);
    if (window->exec() != QDialog::Accepted)
        return false;
    // The preview is destroyed, and so leaves the screen, before the database is written.
    window.reset();
    Exchange::ImportResult result;
    try {
        CoreUi::ProgressGuard busy(QStringLiteral("Probíhá import..."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The inner catch restores the cursor for any exception, std or not, and rethrows. The
        // outer catch reports only std::exception; other exceptions leave this function once the
        // busy guard has unwound.
        try {
            result = importer.apply(plan);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    } catch (const std::exception &error) {
        showDialog(title, QStringLiteral("Import se nezdařil, nic nebylo zapsáno.\n") + QString::fromUtf8(error.what()),
                   dkError);
        return false;
    }
    // The caller may pass null when it does not need the counts.
    if (written)
        *written = result;
    // True only when rows were actually added, even though the dialog was accepted.
    return result.devicesAdded + result.recordsAdded > 0;
}
