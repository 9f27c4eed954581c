#include "memory/UAutoCalc.h"

#include "files/xCursor.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/grid/DataGrid.h"

#include <QProgressDialog>

#include <memory>
#include <unordered_map>

namespace {

// A run that is not done after this long shows its progress.
constexpr int kProgressDelayMs = 1000;
// Rows between two progress updates; once the progress window shows, each
// update repaints it.
constexpr int kProgressStep = 64;

} // namespace

const QString kAutoCalculationQuestion = QStringLiteral(
    "<b>Alle Zeilen auf Grund älterer Kalkulationen ausfüllen?</b><br>Es werden dabei alle bereits erstellte "
    "Kalkulationen durchsucht.");

QString AutoCalculationResultText(int found)
{
    return QStringLiteral("</b>Insgesamt <b>") + FormatNumber(u"#0", found) + QStringLiteral("</b> gefunden.");
}

int RunAutoCalculation(TDataGrid &sheet, TDBBind &memory, QWidget *progressOwner,
                       const std::function<void(int row)> &onFilled)
{
    TBusyCursor busy;
    const int descriptionCol = sheet.FieldIndex(QStringLiteral("Description1"));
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

    // One lookup per description key: an order repeats its descriptions,
    // and every row of a key takes the same first stored item.
    std::unordered_map<quint32, std::unique_ptr<TKXCustomJSON>> items;
    const TMemoryReadScope reading(memory);
    int found = 0;
    for (int row = 1; row <= lastRow; ++row) {
        if (row % kProgressStep == 0) {
            progress.setValue(row);
            if (progress.wasCanceled())
                break;
        }
        const QString description = sheet.Cells(descriptionCol, row);
        const quint32 key = DescriptionKey(description);
        auto it = items.find(key);
        if (it == items.end())
            it = items.emplace(key, memory.FindCalculation(description)).first;
        if (!it->second)
            continue;
        if (onFilled)
            onFilled(row);
        TDBBind::ApplyCalculationItem(sheet.Data(), row, *it->second);
        ++found;
    }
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
        ShowMessageBox(e.message());
        return filled;
    }
    ShowMessageBox(AutoCalculationResultText(filled));
    return filled;
}
