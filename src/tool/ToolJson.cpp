#include "ToolCommands.h"

#include <QTextStream>

int RunJsonCommand(const QStringList &)
{
    QTextStream(stderr) << "Dieser Befehl ist noch nicht verfügbar.\n";
    return 2;
}

