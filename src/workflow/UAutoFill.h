#pragma once

#include <functional>

class TDBBind;
class TSheetDocument;

// "Auto" without a window: for every data row, in order, the first stored
// calculation of the row's description is copied into the row's ten
// component cells. The rows are written in one edit of the document, so each
// filled row's price follows once, when the run ends, also when a memory
// error ends it early (the error propagates; the rows filled before stay
// filled). Rows are looked up ahead in batches, each description once (its
// key and stems), all in one read of the memory.
//
// progress(row) runs every few rows and may stop the run by returning false;
// onFilled(row) runs before a row is written; wanted(row), when given,
// leaves the rows it refuses alone and unlooked-up. Returns the rows filled.
int FillFromMemory(TSheetDocument &sheet, TDBBind &memory, const std::function<bool(int row)> &progress = {},
                   const std::function<void(int row)> &onFilled = {}, const std::function<bool(int row)> &wanted = {});

// Rows between two progress calls.
inline constexpr int kFillProgressStep = 64;
