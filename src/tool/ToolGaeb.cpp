/*
 * Turns a GAEB tender into an order document or into a priced bid. RunGaebCommand picks the action
 * and has ParseOptions fill a TGaebOptions; a malformed call ends in the usage text and exit code
 * 2 before any file is read. RunOrder and RunBid then read the tender, build their result and hand
 * the bytes to WriteOut. Failures travel as exceptions, so a normal return from either run means
 * the output was written.
 */
#include "ToolCommands.h"

#include "files/AFileUtil.h"
#include "gaeb/UGaebBid.h"
#include "gaeb/UGaebOrder.h"
#include "gaeb/UGaebTender.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "text/UErrors.h"
#include "workflow/UTenderBid.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
// Usage() puts the program name before the first line only, so the second line carries its own.
const QString kGaebUsage = QStringLiteral("gaeb order LV.X83 [--out AUFTRAG.json]\n"
                                          "       kalk-tool gaeb bid LV.X83 --data DATENORDNER [--auto] [--out LV.X84]");

int Usage()
{
    QTextStream(stderr) << "Aufruf: kalk-tool " << kGaebUsage << '\n';
    return kExitUsage;
}

struct TGaebOptions {
    QString tender;
    QString out;
    QString data;
    bool autoFill = false;
};

// The tender file first, then options in any order, each at most once.
bool ParseOptions(const QStringList &args, bool bid, TGaebOptions &options)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return false;
    options.tender = args.first();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &word = args[i];
        // A second "--auto" fails this test, finds no target below and so rejects the call.
        if (bid && word == QLatin1String("--auto") && !options.autoFill) {
            options.autoFill = true;
            continue;
        }
        QString *target = word == QLatin1String("--out")         ? &options.out
                          : bid && word == QLatin1String("--data") ? &options.data
                                                                 : nullptr;
        // An empty target doubles as the mark for "not given yet", which is why an empty value is
        // refused too. With "LV.X83 --data D --auto", i = 1 stores "D" and moves on to 2, so the
        // loop resumes at "--auto". For an order, "--data" has no target and is rejected.
        if (!target || !target->isEmpty() || i + 1 >= args.size() || args[i + 1].isEmpty())
            return false;
        *target = args[++i];
    }
    return !bid || !options.data.isEmpty();
}

// The reader's and writer's notes, on standard error so the output stays the document.
void TellNotes(const QStringList &notes)
{
    QTextStream err(stderr);
    for (const QString &note : notes)
        err << "Hinweis: " << note << '\n';
}

void WriteOut(const QByteArray &bytes, const QString &out)
{
    if (out.isEmpty()) {
        // Output is buffered, so a full disk may show only at the flush; both results must be
        // checked before reporting success.
        if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
                static_cast<std::size_t>(bytes.size()) ||
            std::fflush(stdout) != 0)
            throw EKXError(QStringLiteral("Die Ausgabe kann nicht geschrieben werden."));
        return;
    }
    SaveBytesAtomic(bytes, out); // throws with the German reason
}

int RunOrder(const TGaebOptions &options)
{
    const TGaebTender tender = ReadGaebTender(options.tender);
    TellNotes(tender.Report);
    const std::unique_ptr<TKXJSON> document = TenderOrderDocument(tender);
    WriteOut(TKXJSONText::GenerateDocument(document.get()), options.out);
    return kExitOk;
}

int RunBid(const TGaebOptions &options)
{
    // Checked before the tender is read, so a mistyped folder stops the run with nothing written.
    if (!QFileInfo(options.data).isDir())
        throw EKXError(QStringLiteral("Der Datenordner %1 ist nicht vorhanden.").arg(options.data));
    // The program keeps data only under an absolute data folder.
    const QString data = QDir::toNativeSeparators(QFileInfo(options.data).absoluteFilePath());
    const TGaebTender tender = ReadGaebTender(options.tender);
    TDBBind memory;
    // The null pointer is how a run without "--auto" withholds the memory.
    const TTenderBidRun run = BidForTender(tender, data, options.autoFill ? &memory : nullptr);
    const QString out = options.out.isEmpty() ? GaebBidPath(options.tender) : options.out;
    // Written before anything is reported: if this throws, the "geschrieben" line below never
    // appears.
    WriteOut(run.Bid.Xml, out);

    QStringList notes = tender.Report;
    // Only a note: the bid is written all the same and the exit code stays 0.
    if (!run.CalcFileFound)
        notes << QStringLiteral("Zu dieser Ausschreibung ist im Datenordner keine Kalkulation gespeichert (%1).")
                     .arg(QDir::toNativeSeparators(run.CalcFile));
    TellNotes(notes + run.Bid.Report);
    QTextStream stream(stdout);
    stream << "Angebot " << QDir::toNativeSeparators(out) << " geschrieben: " << run.Bid.Priced << " von "
           << run.Bid.Items << " Positionen mit Preis, Angebotssumme " << BidTotalText(tender, run.Bid) << ".\n";
    if (options.autoFill)
        stream << run.AutoFilled << (run.AutoFilled == 1 ? " Position" : " Positionen")
               << " aus dem Kalkulationsgedächtnis ausgefüllt.\n";
    return kExitOk;
}

} // namespace

// kalk-tool gaeb: a tender (GAEB X83 or X81) as an order document, and the
// priced bid (X84) from its calculation, without a window.
int RunGaebCommand(const QStringList &args)
{
    if (args.isEmpty())
        return Usage();
    const QString action = args.first();
    const bool bid = action == QLatin1String("bid");
    TGaebOptions options;
    // An unknown action short-circuits here, so its options are never parsed.
    if ((!bid && action != QLatin1String("order")) || !ParseOptions(args.mid(1), bid, options))
        return Usage();
    // A failure throws EKXError; main tells it and exits with 1.
    return bid ? RunBid(options) : RunOrder(options);
}
