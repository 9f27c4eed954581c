/*
 * Turns an order file and its saved calculation into a PDF without opening a window.
 * RunPrintCommand checks the options and hands them to PrintOrder, which loads the order, finds
 * the calculation file by the order's LUID, builds the sheet from both, renders it to a report in
 * memory and exports that. A wrong call returns 2, whereas failures in PrintOrder leave as
 * EKXError.
 */
#include "ToolCommands.h"

#include "workflow/USheetOrder.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONStreamer.h"
#include "report/UCalcPrintout.h"
#include "report/URVPages.h"
#include "text/UErrors.h"
#include "sheet/SheetData.h"
#include "sheet/USheetDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kPdfResolution = 1200; // dots per inch of the pages drawn
const QString kPrintUsage = QStringLiteral("print --order AUFTRAG.json --data DATENORDNER [--out DATEI.pdf]");

// An empty string means the option was not given; ParseOptions relies on this to find repeated and
// missing options.
struct TPrintOptions {
    QString order;
    QString data;
    QString out;
};

bool ParseOptions(const QStringList &args, TPrintOptions &options)
{
    // Options are read as name and value pairs in any order. A last name without a value is not
    // reached here and fails on the odd count below.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        QString *target = args[i] == QLatin1String("--order") ? &options.order
                          : args[i] == QLatin1String("--data") ? &options.data
                          : args[i] == QLatin1String("--out")  ? &options.out
                                                               : nullptr;
        // Refuses an unknown name, an option given twice and an empty value, which would otherwise
        // look like an option not given.
        if (!target || !target->isEmpty() || args[i + 1].isEmpty())
            return false;
        *target = args[i + 1];
    }
    return args.size() % 2 == 0 && !options.order.isEmpty() && !options.data.isEmpty();
}

// Prints the order; failures throw EKXError with the message for the user.
void PrintOrder(const TPrintOptions &options)
{
    if (!QFileInfo(options.data).isDir())
        throw EKXError(QStringLiteral("Der Datenordner %1 ist nicht vorhanden.").arg(options.data));
    // The program keeps data only under an absolute data folder.
    const QString data = QDir::toNativeSeparators(QFileInfo(options.data).absoluteFilePath());
    // Stays null when the path is no file, so a missing file and one that yields no document share
    // the message below.
    std::unique_ptr<TKXCustomJSON> document;
    if (QFileInfo(options.order).isFile())
        document = TKXJSONStreamer::LoadDocument(options.order);
    if (!document)
        throw EKXError(QStringLiteral("Die Auftragsdatei %1 kann nicht gelesen werden.").arg(options.order));
    const TKXCustomJSON *orders = document->Member(OrderMembers::Order);
    // Just the first order of the list is printed. It is a plain pointer into document, which must
    // outlive its use.
    const TKXCustomJSON *order = orders && orders->ItemCount() > 0 ? orders->GetItem(0) : nullptr;
    if (!order || !order->Member(OrderMembers::Parts))
        throw EKXError(QStringLiteral("Die Datei %1 enthält keinen Auftrag mit Positionen.").arg(options.order));
    const QString luid = order->MemberText(OrderMembers::LUID);
    // The LUID goes into the calculation file's path and the default PDF name, so it is checked
    // before either is built.
    if (!IsSafeLUID(luid))
        throw EKXError(QStringLiteral("Datenübergabe fehlerhaft! Der Auftrag in %1 hat keine gültige LUID.")
                           .arg(options.order));

    const std::unique_ptr<TKXCustomJSON> calculation = LoadCalcFile(CalcFilePath(data, luid));
    const std::unique_ptr<TSheetDocument> sheet = OrderSheet(*order, CalcItems(calculation.get()));
    const TPrintoutOrder printoutOrder = PrintoutOrderOf(order);
    QByteArray rvf;
    QStringList placeholderLog;
    // Fills rvf with the finished report, which the export below turns into pages.
    BuildCalculationPrintout(TGridPrintoutSheet<TSheetData>(sheet->Data()), data, rvf, placeholderLog, printoutOrder);

    THFInfo upper, lower;
    upper.text = kPageNumberText;
    // Without --out the PDF lands in the current folder, not the data folder, under the order's
    // LUID.
    const QString out = options.out.isEmpty() ? QDir::current().filePath(luid + QStringLiteral(".pdf")) : options.out;
    ExportReportPDF(rvf, out, upper, lower, kPdfResolution, printoutOrder.Title());
}

} // namespace

// kalk-tool print: the calculation printout of an order as a PDF file,
// without a window, for archiving and for checking templates.
int RunPrintCommand(const QStringList &args)
{
    TPrintOptions options;
    if (!ParseOptions(args, options)) {
        QTextStream(stderr) << "Aufruf: kalk-tool " << kPrintUsage << '\n';
        return kExitUsage;
    }
    PrintOrder(options); // a failure throws EKXError; main tells it and exits with 1
    return kExitOk;
}
