#include "ToolCommands.h"

#include "files/UFolders.h"
#include "files/UPaths.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"
#include "memory/UStemmer.h"
#include "memory/UVobdicSchema.h"
#include "text/UAnsi.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr char kMemoryUsage[] = "memory --data DBPATH list | find TEXT | export DATEI | import DATEI | copy-to URL";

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

namespace {

int listRows(TDBBind &db)
{
    QTextStream out(stdout);
    for (const TMemoryRow &row : db.AllRows())
        out << row.Hash << '\t' << row.Luid << '\t' << row.Description << '\n';
    return kExitOk;
}

int findRow(TDBBind &db, const QString &description)
{
    const std::unique_ptr<TKXCustomJSON> item = db.FindCalculation(description);
    if (!item)
        return kExitFailed;
    QTextStream(stdout) << TKXJSONText::GenerateText(item.get()) << '\n';
    return kExitOk;
}

// One JSON object a line, UTF-8: the whole table for backup or moving it to
// another installation.
int exportRows(TDBBind &db, const QString &file)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw EKXError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(file));
    for (const TMemoryRow &row : db.AllRows()) {
        const QJsonObject line{{QStringLiteral("HASH"), static_cast<qint64>(row.Hash)},
                               {QStringLiteral("LUID"), row.Luid},
                               {QStringLiteral("DESCRIPTION"), row.Description},
                               {QStringLiteral("TEXT"), row.Text},
                               {QStringLiteral("DATA"), row.Data}};
        out.write(QJsonDocument(line).toJson(QJsonDocument::Compact));
        out.write("\n");
    }
    if (!out.commit())
        throw EKXError(QStringLiteral("Datei %1 kann nicht geschrieben werden").arg(file));
    return kExitOk;
}

// Every line goes through StoreCalculation, so the keys are computed afresh
// and one row per description holds; all lines or none are stored.
int importRows(TDBBind &db, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw EKXError(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(file));
    TMemoryBatch batch(db);
    int lineNo = 0;
    int stored = 0;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty())
            continue;
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        const QJsonValue description = row.value(QStringLiteral("DESCRIPTION"));
        const QJsonValue data = row.value(QStringLiteral("DATA"));
        const QJsonValue luid = row.value(QStringLiteral("LUID"));
        if (!description.isString() || !data.isString() || !(luid.isString() || luid.isUndefined()))
            throw EKXError(QStringLiteral("Zeile %1 der Datei %2 ist kein gültiger Eintrag; nichts wurde importiert.")
                               .arg(lineNo)
                               .arg(file));
        db.StoreCalculation(luid.toString(), description.toString(), data.toString());
        ++stored;
    }
    batch.Commit();
    QTextStream(stdout) << stored << " Einträge importiert\n";
    return kExitOk;
}

// Moving an office onto a server: the data folder's SQLite memory, whatever
// its "VOBDIC.INI" says, into the server's table, all rows or none. Rows keep
// their keys; a description the server holds already keeps the server's row
// (it may be newer), and of several rows of one description (same key, same
// stems) only the first, the one lookups see, is copied. So a second run
// copies nothing.
int copyToServer(const QString &dbPath, const QString &url)
{
    const TMemoryServer server = ParseMemoryServerUrl(url);
    const QString table = GetDataDir(dbPath) + QLatin1String(vobdic::kTableFile);
    if (!FileExistsEx(table))
        throw EKXError(QStringLiteral("Es gibt keine Kalkulationsdatenbank %1.").arg(table));
    TDBBind source;
    source.OpenFileMemory(dbPath);
    TDBBind target;
    target.OpenServerMemory(server);
    int copied = 0;
    int present = 0;
    int repeated = 0;
    QSet<QString> descriptions;
    TMemoryBatch batch(target);
    for (const TMemoryRow &row : source.AllRows()) {
        const QString description = QString::number(row.Hash) + u':' + DescriptionId(row.Description).StemKey;
        if (descriptions.contains(description)) {
            ++repeated;
            continue;
        }
        descriptions.insert(description);
        if (target.InsertIfNew(row))
            ++copied;
        else
            ++present;
    }
    batch.Commit();
    QTextStream out(stdout);
    out << copied << " Zeilen kopiert, " << present << " schon auf dem Server " << server.DisplayName();
    if (repeated > 0)
        out << ", " << repeated << " weitere Zeilen einer schon kopierten Beschreibung übergangen";
    out << '\n';
    return kExitOk;
}

} // namespace

int RunMemoryCommand(const QStringList &args)
{
    if (args.size() < 3 || args[0] != QLatin1String("--data"))
        return usageError(kMemoryUsage);
    // The program refuses relative data folders; on the command line one
    // means the current folder.
    const QString dbPath = args[1].isEmpty() ? QString() : QFileInfo(args[1]).absoluteFilePath();
    const QString action = args[2];
    const QStringList rest = args.mid(3);
    const bool known = (action == QLatin1String("list") && rest.isEmpty())
        || ((action == QLatin1String("find") || action == QLatin1String("export")
             || action == QLatin1String("import") || action == QLatin1String("copy-to"))
            && rest.size() == 1);
    if (!known)
        return usageError(kMemoryUsage);
    // A failure throws EKXError; main tells it and exits with 1.
    if (action == QLatin1String("copy-to"))
        return copyToServer(dbPath, rest[0]);
    TDBBind db;
    db.OpenMemory(dbPath);
    if (action == QLatin1String("list"))
        return listRows(db);
    if (action == QLatin1String("find"))
        return findRow(db, rest[0]);
    if (action == QLatin1String("export"))
        return exportRows(db, rest[0]);
    return importRows(db, rest[0]);
}
