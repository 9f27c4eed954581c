#pragma once

#include <QString>

#include <functional>

class QWidget;
class TDataGrid;
class TDBBind;

// "Auto": fills every row of the calculation sheet whose description has a
// stored calculation with the first one stored for its key.

// The question asked first and the result message, as the user sees them.
extern const QString kAutoCalculationQuestion;
QString AutoCalculationResultText(int found);
// Added to the error that ended a run early: how many rows were filled.
QString AutoCalculationCutOffText(int filled);

// The lookups alone, on an open memory (FillFromMemory on the sheet's
// document): the sheet shows the filled rows with their prices once the run
// ends. Shows the busy cursor and, when the run takes more than a second, a
// progress window over progressOwner. Errors of the memory end the run where
// they happen and propagate; rows filled before stay filled. Returns the
// number of rows filled.
int RunAutoCalculation(TDataGrid &sheet, TDBBind &memory, QWidget *progressOwner = nullptr,
                       const std::function<void(int row)> &onFilled = {});

// The whole action of the "Auto" button: nothing on a read-only sheet; asks
// the question; opens the memory on dbPath; runs the lookups; shows the
// result, or the error that ended the run. Returns the number of rows filled
// (also when an error ended the run early).
int AutoCalculate(TDataGrid &sheet, TDBBind &memory, const QString &dbPath, QWidget *owner = nullptr);
