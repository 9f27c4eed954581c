#include "memory/UAutoCalc.h"

#include "app/USheetColumns.h"
#include "files/xCursor.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/grid/DataGrid.h"

#include <QProgressDialog>

#include <QStringList>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// A run that is not done after this long shows its progress.
constexpr int kProgressDelayMs = 1000;
// Rows between two progress updates; once the progress window shows, each
// update repaints it.
constexpr int kProgressStep = 64;
// Rows whose descriptions are looked up in one call.
constexpr int kLookupRows = 1000;

} // namespace

const QString kAutoCalculationQuestion = QStringLiteral(
    "<b>Alle Zeilen auf Grund älterer Kalkulationen ausfüllen?</b><br>Es werden dabei alle bereits erstellte "
    "Kalkulationen durchsucht.");

QString AutoCalculationResultText(int found)
{
    return QStringLiteral("</b>Insgesamt <b>") + FormatNumber(u"#0", found) + QStringLiteral("</b> gefunden.");
}

QString AutoCalculationCutOffText(int filled)
{
    return filled == 1 ? QStringLiteral("Bis dahin wurde 1 Zeile ausgefüllt; sie behält ihre Kalkulation.")
                       : QStringLiteral("Bis dahin wurden %1 Zeilen ausgefüllt; sie behalten ihre Kalkulation.")
                             .arg(filled);
}

namespace {

// The rows "Auto" fills are written inside the sheet's update bracket: no
// after-write event per cell and no repaint per row. When the run ends, each
// filled row gets the after-write event once (as its last written cell), so
// the sheet's own rule recalculates its price a single time, and the bracket
// closes with one repaint.
class TFillBracket {
public:
    explicit TFillBracket(TDataGrid &sheet)
        : m_sheet(sheet), m_own(!sheet.IsUpdating()), m_editing(sheet.EditorMode()), m_lastCol(lastComponentCol(sheet))
    {
        if (m_own)
            m_sheet.BeginUpdate();
    }
    ~TFillBracket()
    {
        if (m_own && m_sheet.IsUpdating())
            m_sheet.EndUpdate(false);
    }
    TFillBracket(const TFillBracket &) = delete;
    TFillBracket &operator=(const TFillBracket &) = delete;

    void Filled(int row) { m_rows.push_back(row); }

    // Inside an outer bracket the writes stay silent, as they always are there.
    void Finish()
    {
        if (!m_own)
            return;
        if (m_lastCol > 0)
            for (const int row : m_rows)
                m_sheet.NotifyAfterCellWrite(m_lastCol, row);
        m_sheet.EndUpdate(false);
        // The bracket closed an open cell editor; the user goes on typing there.
        if (m_editing && !m_sheet.EditorMode())
            m_sheet.SetEditorMode(true);
    }

private:
    static int lastComponentCol(const TDataGrid &sheet)
    {
        const QStringList &members = TDBBind::ComponentMembers();
        for (auto it = members.crbegin(); it != members.crend(); ++it)
            if (const int col = sheet.FieldIndex(*it); col >= 0)
                return col;
        return -1;
    }

    TDataGrid &m_sheet;
    const bool m_own;
    const bool m_editing;
    const int m_lastCol;
    std::vector<int> m_rows;
};

} // namespace

int RunAutoCalculation(TDataGrid &sheet, TDBBind &memory, QWidget *progressOwner,
                       const std::function<void(int row)> &onFilled)
{
    TBusyCursor busy;
    const int descriptionCol = sheet.FieldIndex(SheetFields::Description1);
    const int lastRow = sheet.RowCount() - 1;

    // Application-modal and without a cancel button: while it repaints, the
    // user cannot start another action on the half-filled sheet. Closing it
    // stops the run after the current row.
    QProgressDialog progress(QStringLiteral("Frühere Kalkulationen werden gesucht …"), QString(), 0, lastRow,
                             progressOwner);
    progress.setWindowTitle(QStringLiteral("Kalkulation"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(kProgressDelayMs);
    progress.setValue(0);

    // Rows are looked up ahead in batches, each description once (an order
    // repeats them, and every row of one takes the same first stored item):
    // on the server one query answers a batch.
    std::unordered_map<QString, std::unique_ptr<TKXCustomJSON>> items;
    int lookedUpTo = 0;
    const auto lookUpFrom = [&](int first) {
        const int last = std::min(lastRow, first + kLookupRows - 1);
        QStringList descriptions;
        QStringList ids;
        for (int r = first; r <= last; ++r) {
            const QString description = sheet.Cells(descriptionCol, r);
            QString id = DescriptionId(description).StemKey;
            if (items.contains(id) || ids.contains(id))
                continue;
            descriptions << description;
            ids << std::move(id);
        }
        const QList<std::optional<QString>> texts = memory.FindCalculationTexts(descriptions);
        for (qsizetype i = 0; i < ids.size(); ++i)
            items.emplace(ids[i], texts[i] ? TDBBind::ParseCalculationItem(*texts[i]) : nullptr);
        lookedUpTo = last;
    };
    const TMemoryReadScope reading(memory);
    TFillBracket bracket(sheet);
    int found = 0;
    try {
        for (int row = 1; row <= lastRow; ++row) {
            if (row % kProgressStep == 0) {
                progress.setValue(row);
                if (progress.wasCanceled())
                    break;
            }
            if (row > lookedUpTo)
                lookUpFrom(row);
            const auto it = items.find(DescriptionId(sheet.Cells(descriptionCol, row)).StemKey);
            if (it == items.end() || !it->second)
                continue;
            if (onFilled)
                onFilled(row);
            TDBBind::ApplyCalculationItem(sheet.Data(), row, *it->second);
            bracket.Filled(row);
            ++found;
        }
    } catch (...) {
        // The rows filled before the error keep their calculation and price.
        bracket.Finish();
        throw;
    }
    bracket.Finish();
    return found;
}

int AutoCalculate(TDataGrid &sheet, TDBBind &memory, const QString &dbPath, QWidget *owner)
{
    if (sheet.ReadOnlyMode())
        return 0;
    if (!AskQuestion(kAutoCalculationQuestion))
        return 0;
    int filled = 0;
    try {
        memory.OpenMemory(dbPath);
        RunAutoCalculation(sheet, memory, owner, [&filled](int) { ++filled; });
    } catch (const EKXError &e) {
        ShowMessageBox(e.message() + u'\n' + AutoCalculationCutOffText(filled));
        return filled;
    }
    ShowMessageBox(AutoCalculationResultText(filled));
    return filled;
}
