#include "ToolCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include "text/UErrors.h"
#include "text/UTextUtil.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Command {
    const char *name;
    int (*run)(const QStringList &);
    const char *usage;
};

// One line each in the help; a call longer than the column gets its own line.
const Command kCommands[] = {
    {"json", RunJsonCommand, "json DATEI                    Datei einlesen und als kompaktes ANSI-JSON ausgeben"},
    {"key", RunKeyCommand, "key TEXT...                   Schlüssel je Beschreibung ausgeben"},
    {"stem", RunStemCommand, "stem < WÖRTER                 Wortstamm je Zeile der Standardeingabe ausgeben"},
    {"rowkey", RunRowKeyCommand, "rowkey POSITION BESCHREIBUNG  Zeilenschlüssel ausgeben"},
    {"memory", RunMemoryCommand,
     "memory --data DBPATH list|find TEXT|export DATEI|import DATEI|copy-to URL\n"
     "                                Kalkulationsgedächtnis auflisten, durchsuchen, sichern, einlesen, auf einen Server kopieren"},
    {"print", RunPrintCommand,
     "print --order AUFTRAG.json --data DATENORDNER [--out DATEI.pdf]\n"
     "                                Kalkulation als PDF drucken"},
    {"gaeb", RunGaebCommand,
     "gaeb order LV.X83 [--out AUFTRAG.json]\n"
     "                                Ausschreibung (GAEB X83, X81) als Auftragsdatei ausgeben\n"
     "  gaeb bid LV.X83 --data DATENORDNER [--auto] [--out LV.X84]\n"
     "                                Angebot (GAEB X84) aus der Kalkulation schreiben, mit --auto\n"
     "                                die nicht kalkulierten Positionen aus dem Kalkulationsgedächtnis"},
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printing lays out pages with fonts and needs a GUI application; the tool
// never shows a window, so it runs on the offscreen platform wherever it is.
bool NeedsGui(int argc, char *argv[])
{
    return argc > 1 && std::strcmp(argv[1], "print") == 0;
}

QtMessageHandler g_qtMessages = nullptr;

// Without a desktop session Qt notes on standard error that it made up a
// runtime folder of its own. The tool never uses one, and a run that worked
// writes nothing there (cron mails whatever a job writes); any other message
// of Qt still goes out.
void WithoutRuntimeFolderNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, message);
}

// The short form of the manual page: the commands, the options and what the
// exit codes mean.
void writeHelp(QTextStream &stream)
{
    stream << "Aufruf: kalk-tool BEFEHL [ARGUMENTE]\n"
              "       kalk-tool --help | --version\n\nBefehle:\n";
    for (const Command &c : kCommands)
        stream << "  " << QString::fromUtf8(c.usage) << '\n';
    stream << "\nOptionen:\n"
              "  -h, --help     diese Hilfe ausgeben\n"
              "  -v, --version  die Version ausgeben\n"
              "\nRückgabewert: 0 Erfolg, 1 Fehler (Meldung auf der Standardfehlerausgabe),"
              " 2 falscher Aufruf.\n"
              "Ausführlich: man kalk-tool\n";
}

// The commands fail by throwing EKXError with the German message for the
// user; anything else thrown is a fault of the tool, still told in German and
// never a crash.
int runGuarded(const Command &command, const QStringList &args)
{
    QTextStream err(stderr);
    try {
        return command.run(args);
    } catch (const EKXError &e) {
        err << e.message() << '\n';
    } catch (const std::exception &e) {
        err << "Unerwarteter Fehler in kalk-tool " << command.name << ": " << QString::fromLocal8Bit(e.what()) << '\n';
    } catch (...) {
        err << "Unerwarteter Fehler unbekannter Art in kalk-tool " << command.name << ".\n";
    }
    return kExitFailed;
}

int usage()
{
    QTextStream err(stderr);
    writeHelp(err);
    return kExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    if (NeedsGui(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_qtMessages = qInstallMessageHandler(WithoutRuntimeFolderNote);
    }
    const std::unique_ptr<QCoreApplication> app = NeedsGui(argc, argv)
                                                      ? std::make_unique<QGuiApplication>(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
    UseGermanNumbersWithoutLocale();
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString word = args.takeFirst();
    if (args.isEmpty() && (word == QLatin1String("--help") || word == QLatin1String("-h"))) {
        QTextStream out(stdout);
        writeHelp(out);
        return kExitOk;
    }
    if (args.isEmpty() && (word == QLatin1String("--version") || word == QLatin1String("-v"))) {
        QTextStream(stdout) << "kalk-tool " << QCoreApplication::applicationVersion() << '\n';
        return kExitOk;
    }
    for (const Command &c : kCommands) {
        if (word != QLatin1String(c.name))
            continue;
        // "kalk-tool gaeb --help": the command's own lines of the help.
        if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
            QTextStream(stdout) << "Aufruf: kalk-tool " << QString::fromUtf8(c.usage) << '\n';
            return kExitOk;
        }
        return runGuarded(c, args);
    }
    QTextStream(stderr) << "Unbekannter Befehl: " << word << '\n';
    return usage();
}
