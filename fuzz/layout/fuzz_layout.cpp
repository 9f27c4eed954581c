// libFuzzer target for the column layout loader: any file content restores
// what it can into a grid of the sheet's kind and never fails the window.
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

// Kept to the end of the process: destroying them in exit handlers, after
// Qt's own statics are gone, crashes.
QApplication *app = nullptr;
TDataGrid *grid = nullptr;

const char *const kFieldNames[] = {"", "Description1", "PRICE", "LÖHNE", "STOFFE", "TIME", "INT_STOFFE"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    grid = new TDataGrid;
    grid->SetColCount(static_cast<int>(std::size(kFieldNames)));
    for (int c = 0; c < grid->ColCount(); ++c)
        grid->Columns()[c]->SetFieldName(QString::fromUtf8(kFieldNames[c]));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Start each run from the same widths; one column hidden.
    for (int c = 1; c < grid->ColCount(); ++c)
        grid->Columns()[c]->SetWidth(c == 3 ? -1 : 64);
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    grid->Columns().LoadColumnLayout(buffer, size % 2 == 0);
    if (size % 2 == 0 && grid->Columns()[3]->Width() != -1)
        std::abort(); // a hidden column stays hidden
    for (int c = 1; c < grid->ColCount(); ++c)
        if (grid->Columns()[c]->Width() < -1)
            std::abort();
    // What was loaded saves and loads again.
    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    grid->Columns().SaveColumnLayout(out);
    out.close();
    out.open(QIODevice::ReadOnly);
    grid->Columns().LoadColumnLayout(out, false);
    return 0;
}
