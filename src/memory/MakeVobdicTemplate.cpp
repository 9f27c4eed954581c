// Build-time tool: writes the empty template files of the calculation memory
// (VOBDIC.adt, VOBDIC.adi, VOBDIC.adm) into the folder given as argument.

#include "memory/UVobdicSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

// Replaces what the file held. The flush counts towards the result because write may only fill
// QFile's buffer, so a full disk can show up as late as here. The text ends at its first zero
// byte.
bool writeText(const QString &path, const char *text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) >= 0 && f.flush();
}

int fail(const QString &message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is args[0], so exactly one folder makes two.
    if (args.size() != 2)
        return fail(QStringLiteral("Aufruf: make-vobdic-template ZIELORDNER"));
    const QDir dir(args[1]);
    if (!QDir().mkpath(dir.path()))
        return fail(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(dir.path()));

    // Written under a temporary name and renamed, so an interrupted build
    // never leaves a half-made template behind.
    const QString table = dir.filePath(QLatin1String(vobdic::kTableFile));
    const QString temp = table + QStringLiteral(".tmp");
    // A leftover of an interrupted run would otherwise be opened and the schema run on top of it.
    QFile::remove(temp);
    {
        // The handle and the query live only in this block: removeDatabase below needs every user
        // of the connection gone, or Qt warns and the queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("template"));
        db.setDatabaseName(temp);
        if (!db.open())
            return fail(db.lastError().text());
        QSqlQuery q(db);
        for (const char *sql : {vobdic::kCreateTable, vobdic::kCreateIndex})
            if (!q.exec(QLatin1String(sql)))
                return fail(q.lastError().text());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("template"));
    // QFile::rename does not overwrite, so a table from an earlier run has to go first, and only
    // once the new one is complete.
    QFile::remove(table);
    if (!QFile::rename(temp, table))
        return fail(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(table));
    // Written directly under their final names, and only after the table is in place; the first
    // failure skips the second file.
    if (!writeText(dir.filePath(QLatin1String(vobdic::kIndexFile)), vobdic::kIndexFileText)
        || !writeText(dir.filePath(QLatin1String(vobdic::kMemoFile)), vobdic::kMemoFileText))
        return fail(QStringLiteral("Vorlagendateien in %1 können nicht erstellt werden").arg(dir.path()));
    return 0;
}
