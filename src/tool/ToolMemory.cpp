#include "ToolCommands.h"

#include "memory/UKeys.h"
#include "memory/UStemmer.h"
#include "text/UAnsi.h"

#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

int usageError(const char *usage)
{
    QTextStream(stderr) << "Aufruf: kalk-tool " << QString::fromUtf8(usage) << '\n';
    return kExitUsage;
}

} // namespace

int RunKeyCommand(const QStringList &args)
{
    if (args.isEmpty())
        return usageError("key TEXT...");
    QTextStream out(stdout);
    for (const QString &text : args)
        out << DescriptionKey(text) << '\n';
    return kExitOk;
}

int RunStemCommand(const QStringList &args)
{
    if (!args.isEmpty())
        return usageError("stem < WOERTER");
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        out << FromAnsi(StemGerman2(ToAnsi(line))) << '\n';
    }
    return kExitOk;
}

int RunRowKeyCommand(const QStringList &args)
{
    if (args.size() != 2)
        return usageError("rowkey POSITION BESCHREIBUNG");
    QTextStream(stdout) << RowKey(args[0], args[1]) << '\n';
    return kExitOk;
}

int RunMemoryCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return kExitUsage;
}
