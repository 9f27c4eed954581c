#include "ToolCommands.h"

#include <QTextStream>

int RunKeyCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return 2;
}

int RunStemCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return 2;
}

int RunRowKeyCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return 2;
}

int RunMemoryCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return 2;
}

