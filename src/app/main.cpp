#include "app/UKXApplication.h"
#include "app/ULiveImportFrm.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UQtTranslations.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr char kHelp[] =
    "Aufruf: kalkulation\n"
    "       kalkulation --help | --version\n"
    "\n"
    "Tarvex startet die Kalkulation ohne Argumente für den dort geöffneten Auftrag.\n"
    "Zum Ausprobieren ohne Tarvex: kx-exchange-service (siehe man kx-exchange-service).\n"
    "\n"
    "  -h, --help     diese Hilfe ausgeben\n"
    "  -v, --version  die Version ausgeben\n";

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
        window.show();
        result = app.exec();
    }
    return result;
}
