#include "ToolCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Command {
    const char *name;
    int (*run)(const QStringList &);
    const char *usage;
};

const Command kCommands[] = {
    {"json", RunJsonCommand, "json FILE                    Datei einlesen und als kompaktes ANSI-JSON ausgeben"},
    {"key", RunKeyCommand, "key TEXT...                  Schlüssel je Beschreibung ausgeben"},
    {"stem", RunStemCommand, "stem                         Wortstämme der Wörter von der Standardeingabe"},
    {"rowkey", RunRowKeyCommand, "rowkey POSITION BESCHREIBUNG  Zeilenschlüssel ausgeben"},
    {"memory", RunMemoryCommand, "memory --data DBPATH list|find TEXT|export DATEI|import DATEI"},
    {"print", RunPrintCommand, "print --order AUFTRAG.json --data DATENORDNER [--out DATEI.pdf]  Kalkulation als PDF"},
};

// Printing lays out pages with fonts and needs a GUI application; the tool
// never shows a window, so it runs on the offscreen platform wherever it is.
bool NeedsGui(int argc, char *argv[])
{
    return argc > 1 && std::strcmp(argv[1], "print") == 0;
}

int usage()
{
    QTextStream err(stderr);
    err << "Aufruf: kalk-tool BEFEHL [ARGUMENTE]\n\nBefehle:\n";
    for (const Command &c : kCommands)
        err << "  " << QString::fromUtf8(c.usage) << '\n';
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (NeedsGui(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = NeedsGui(argc, argv)
                                                      ? std::make_unique<QGuiApplication>(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString word = args.takeFirst();
    for (const Command &c : kCommands)
        if (word == QLatin1String(c.name))
            return c.run(args);
    QTextStream(stderr) << "Unbekannter Befehl: " << word << '\n';
    return usage();
}
