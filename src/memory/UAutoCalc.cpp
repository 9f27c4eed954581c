/*
 * Fills the sheet from stored calculations and tells the user how many rows were filled.
 * AutoCalculate checks the sheet and asks the user before it opens the memory, then hands over to
 * RunAutoCalculation, which wraps FillFromMemory in a busy cursor and a progress window. Two
 * callbacks link the layers: one reports the current row and can stop the run, the other announces
 * each filled row.
 */
#include "memory/UAutoCalc.h"

#include "files/xCursor.h"
#include "memory/UDBBind.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "workflow/UAutoFill.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/grid/DataGrid.h"

#include <QProgressDialog>

namespace {

// A run that is not done after this long shows its progress.
constexpr int kProgressDelayMs = 1000;

} // namespace

const QString kAutoCalculationQuestion = QStringLiteral(
    "<b>Alle Zeilen auf Grund älterer Kalkulationen ausfüllen?</b><br>Es werden dabei alle bereits erstellte "
    "Kalkulationen durchsucht.");

QString AutoCalculationResultText(int found)
{
    return QStringLiteral("</b>Insgesamt <b>") + FormatNumber(u"#0", found) + QStringLiteral("</b> gefunden.");
}

// Only 1 takes the singular; 0 gives "0 Zeilen" in the plural form.
QString AutoCalculationCutOffText(int filled)
{
    return filled == 1 ? QStringLiteral("Bis dahin wurde 1 Zeile ausgefüllt; sie behält ihre Kalkulation.")
                       : QStringLiteral("Bis dahin wurden %1 Zeilen ausgefüllt; sie behalten ihre Kalkulation.")
                             .arg(filled);
}

int RunAutoCalculation(TDataGrid &sheet, TDBBind &memory, QWidget *progressOwner,
                       const std::function<void(int row)> &onFilled)
{
    TBusyCursor busy;
    // Application-modal and without a cancel button: while it repaints, the
    // user cannot start another action on the half-filled sheet. Closing it
    // stops the run after the current row.
    QProgressDialog progress(QStringLiteral("Frühere Kalkulationen werden gesucht …"), QString(), 0,
                             sheet.RowCount() - 1, progressOwner);
    progress.setWindowTitle(QStringLiteral("Kalkulation"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(kProgressDelayMs);
    // Starts the clock for the minimum duration.
    progress.setValue(0);
    return FillFromMemory(
        sheet.Document(), memory,
        [&progress](int row) {
            // On a modal dialog setValue also handles pending events, so a close by the user is
            // seen by the test that follows.
            progress.setValue(row);
            return !progress.wasCanceled();
        },
        onFilled);
}

int AutoCalculate(TDataGrid &sheet, TDBBind &memory, const QString &dbPath, QWidget *owner)
{
    if (sheet.ReadOnlyMode())
        return 0;
    if (!AskQuestion(kAutoCalculationQuestion))
        return 0;
    // Counted through the callback, since an exception loses the return value of
    // RunAutoCalculation.
    int filled = 0;
    try {
        memory.OpenMemory(dbPath);
        RunAutoCalculation(sheet, memory, owner, [&filled](int) { ++filled; });
    } catch (const EKXError &e) {
        // Also reached when opening the memory fails, with filled still 0. Errors of other types
        // pass through to the caller.
        ShowMessageBox(e.message() + u'\n' + AutoCalculationCutOffText(filled));
        return filled;
    }
    ShowMessageBox(AutoCalculationResultText(filled));
    return filled;
}
