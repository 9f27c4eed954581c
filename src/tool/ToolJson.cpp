/*
 * Parses one JSON file into the program's document tree and writes the regenerated bytes to
 * standard output, keeping messages on standard error so that they never mix with the JSON.
 */
#include "ToolCommands.h"

#include "json/UKXJSONText.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

// kalk-tool json FILE: the file parsed with the program's own codec and
// written as the program generates it (compact ANSI bytes).
int RunJsonCommand(const QStringList &args)
{
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "Aufruf: kalk-tool json DATEI\n";
        return 2;
    }
    const QString path = args.first();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        err << "Die Datei " << path << " kann nicht gelesen werden.\n";
        return 1;
    }
    const QByteArray text = file.readAll();
    const auto doc = TKXJSONText::ParseDocument(text);
    if (!doc) {
        err << "Die Datei " << path << " enthält kein gültiges JSON.\n";
        return 1;
    }
    const QByteArray out = TKXJSONText::GenerateDocument(doc.get());
    // The bytes go out through fwrite because a QTextStream would encode them again. stdout is
    // buffered, so a full disk may show only at the flush; both results are checked before success
    // is reported.
    if (std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout) != static_cast<std::size_t>(out.size())
        || std::fflush(stdout) != 0) {
        err << "Die Ausgabe kann nicht geschrieben werden.\n";
        return 1;
    }
    return 0;
}
