#include "app/UKXApplication.h"
#include "app/ULiveImportFrm.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UQtTranslations.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr char kHelp[] =
    "Aufruf: kalkulation\n"
    "       kalkulation [--data DATENORDNER] LV.X83\n"
    "       kalkulation --help | --version\n"
    "\n"
    "Tarvex startet die Kalkulation ohne Argumente für den dort geöffneten Auftrag.\n"
    "Mit einer Ausschreibung (GAEB X83 oder X81) kalkuliert sie diese ohne Tarvex; „Übernehmen“ schreibt das "
    "Angebot (X84) neben die Ausschreibung.\n"
    "Zum Ausprobieren ohne Tarvex: kx-exchange-service (siehe man kx-exchange-service).\n"
    "\n"
    "  --data ORDNER  Datenordner (Kalkulationsgedächtnis, Kalkulationen, Vorlagen)\n"
    "  -h, --help     diese Hilfe ausgeben\n"
    "  -v, --version  die Version ausgeben\n";

constexpr int kExitUsage = 2;

// A tender to work on without the host, and its data folder.
struct TTenderArgs {
    QString tender;
    QString data;
};

// "kalkulation [--data FOLDER] TENDER"; nullopt without a tender (the host's
// start), an error text for a call that is not understood.
std::optional<TTenderArgs> tenderArgs(const QStringList &args, QString &error)
{
    TTenderArgs result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--data")) {
            if (i + 1 >= args.size() || !result.data.isEmpty() || args[i + 1].isEmpty()) {
                error = QStringLiteral("--data braucht genau einen Ordner.");
                return std::nullopt;
            }
            result.data = args[++i];
        } else if (arg.startsWith(u'-') || !result.tender.isEmpty()) {
            error = QStringLiteral("Unbekanntes Argument: %1").arg(arg);
            return std::nullopt;
        } else {
            result.tender = arg;
        }
    }
    if (result.tender.isEmpty()) {
        if (!result.data.isEmpty())
            error = QStringLiteral("--data gilt nur mit einer Ausschreibung.");
        return std::nullopt;
    }
    return result;
}

// The host starts the program without arguments. An administrator asking for
// help or the version gets the answer without a window, so it works where
// there is no display.
std::optional<int> answerCommandLine(int argc, char *argv[])
{
    if (argc != 2)
        return std::nullopt;
    const char *arg = argv[1];
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
        std::printf("kalkulation %s\n", KX_VERSION);
        return 0;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    // Told before the application needs a display.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString argError;
    const std::optional<TTenderArgs> tender = tenderArgs(args, argError);
    if (!argError.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", argError.toLocal8Bit().constData(), kHelp);
        return kExitUsage;
    }

    TKXApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kalkulation"));
    QApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
    LoadQtTranslations();

    // The data module lives before and after the main window, which gets it
    // passed in.
    TDBBind dataModule;
    int result = 0;
    {
        TLiveImportFrm window(QString(), &dataModule);
        if (tender)
            window.OpenTender(tender->tender, tender->data);
        window.show();
        result = app.exec();
    }
    return result;
}
