#include "memory/UMemoryServer.h"

#include "files/uUserMode.h"
#include "memory/UDBBind.h"
#include "memory/UVobdicSchema.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kPasswordParameter = QStringLiteral("password");
const QString kTimeoutParameter = QStringLiteral("connect_timeout");
const QString kHostParameter = QStringLiteral("host");

[[noreturn]] void refuseUrl(const QString &shown, const QString &why)
{
    const QString server = shown.isEmpty() ? QString() : u' ' + shown;
    throw EKXDatabaseError(QStringLiteral("Die Adresse des Datenbankservers%1 ist nicht verwendbar: %2").arg(server, why));
}

QString passwordNotHere()
{
    return QStringLiteral("Sie enthält ein Passwort. Das Passwort gehört in die Passwortdatei des Benutzers "
                          "(PGPASSFILE oder .pgpass), nicht in %1.")
        .arg(kServerSettingsFile);
}

// libpq's quoting of a parameter value: single quotes, with quotes and
// backslashes escaped.
QString quotedOption(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// The server's SQLSTATE classes after which the connection is gone:
// connection exception and operator intervention (shutdown, crash).
bool isConnectionState(const QString &state)
{
    return state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
}

// libpq's words for a refused login, in its English and German texts.
bool isLoginRefused(const QString &engineText)
{
    static const QRegularExpression words(
        QStringLiteral("password|passwort|authenti|pg_hba|role|rolle|permission denied|keine berechtigung"),
        QRegularExpression::CaseInsensitiveOption);
    return engineText.contains(words);
}

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

[[noreturn]] void raiseServer(const TMemoryServer &server, const QString &what, const QSqlError &error)
{
    throw EKXDatabaseError(QStringLiteral("Fehler in der Kalkulationsdatenbank auf dem Datenbankserver %1 (%2):\n%3")
                               .arg(server.DisplayName(), what, engineText(error)));
}

void run(QSqlQuery &q, const TMemoryServer &server, const QString &what)
{
    if (!q.exec())
        raiseServer(server, what, q.lastError());
}

// Creates the table and its unique index when missing. Several workstations
// may connect to a fresh database at once: the advisory lock lets one create
// while the others wait and then find the table.
void ensureTable(QSqlDatabase &db, const TMemoryServer &server)
{
    const QString what = QStringLiteral("Tabelle VOBDIC anlegen");
    QSqlQuery missing(db);
    missing.setForwardOnly(true);
    missing.prepare(QStringLiteral("SELECT to_regclass(?) IS NULL OR to_regclass(?) IS NULL"));
    missing.bindValue(0, QString::fromLatin1(vobdic::kServerTable));
    missing.bindValue(1, QString::fromLatin1(vobdic::kServerIndex));
    const auto isMissing = [&] {
        run(missing, server, what);
        const bool answer = missing.next() && missing.value(0).toBool();
        missing.finish();
        return answer;
    };
    if (!isMissing())
        return;
    if (!db.transaction())
        raiseServer(server, what, db.lastError());
    try {
        QSqlQuery lock(db);
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        lock.bindValue(0, kServerSchemaLock);
        run(lock, server, what);
        lock.finish();
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        for (const auto &[name, create] : {std::pair{vobdic::kServerTable, vobdic::kCreateServerTable},
                                           std::pair{vobdic::kServerIndex, vobdic::kCreateServerIndex}}) {
            exists.bindValue(0, QString::fromLatin1(name));
            run(exists, server, what);
            const bool there = exists.next() && exists.value(0).toBool();
            exists.finish();
            if (there)
                continue;
            QSqlQuery ddl(db);
            if (!ddl.exec(QString::fromLatin1(create)))
                raiseServer(server, what, ddl.lastError());
        }
        if (!db.commit())
            raiseServer(server, what, db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace

QString TMemoryServer::DisplayName() const
{
    QString shown = QUrl(Url).toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery);
    for (const auto &[key, value] : Options)
        if (key == kHostParameter)
            shown += QStringLiteral(" (host=%1)").arg(value);
    return shown;
}

QString TMemoryServer::ConnectOptions() const
{
    QStringList parts;
    bool timeout = false;
    for (const auto &[key, value] : Options) {
        parts << key + u'=' + quotedOption(value);
        timeout = timeout || key == kTimeoutParameter;
    }
    if (!timeout)
        parts << kTimeoutParameter + u'=' + QString::number(kServerConnectTimeoutSeconds);
    // Qt separates the options by ';' and hands them to libpq with blanks.
    return parts.join(u';');
}

TMemoryServer ParseMemoryServerUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // A text that is no such URL is not repeated: it may hold a password.
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        refuseUrl({}, QStringLiteral("Erwartet wird postgresql://benutzer@server:port/datenbank."));
    const QString shown = url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery);
    if (!url.password().isEmpty())
        refuseUrl(shown, passwordNotHere());
    if (url.hasFragment())
        refuseUrl(shown, QStringLiteral("Ein Abschnitt mit \"#\" ist nicht erlaubt."));

    TMemoryServer server;
    server.Url = trimmed;
    server.Host = url.host();
    server.Port = url.port(-1);
    server.User = url.userName();
    server.Database = url.path().mid(1);
    if (server.Database.contains(u'/'))
        refuseUrl(shown, QStringLiteral("Der Datenbankname darf keinen \"/\" enthalten."));
    static const QRegularExpression parameterName(QStringLiteral("^[a-z_]+$"));
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == kPasswordParameter)
            refuseUrl(shown, passwordNotHere());
        if (!parameterName.match(key).hasMatch())
            refuseUrl(shown, QStringLiteral("Der Parameter \"%1\" ist unbekannt.").arg(key));
        if (value.contains(u';'))
            refuseUrl(shown, QStringLiteral("Der Wert des Parameters \"%1\" darf kein \";\" enthalten.").arg(key));
        server.Options.append({key, value});
    }
    return server;
}

std::optional<TMemoryServer> MemoryServerOfDataDir(const QString &dataDir)
{
    const QString path = QDir(dataDir).filePath(kServerSettingsFile);
    bool unreadable = false;
    const std::optional<QString> url = ReadIniFileText(path, kServerSection, kServerUrlKey, &unreadable);
    if (unreadable)
        throw EKXDatabaseError(QStringLiteral("Die Datei %1 kann nicht gelesen werden; ohne sie ist unklar, welche "
                                              "Kalkulationsdatenbank gilt.")
                                   .arg(QDir::toNativeSeparators(path)));
    if (!url || url->trimmed().isEmpty())
        return std::nullopt;
    return ParseMemoryServerUrl(*url);
}

void ConnectMemoryServer(QSqlDatabase &db, const TMemoryServer &server, int lockTimeoutMs)
{
    db.setHostName(server.Host);
    db.setPort(server.Port);
    db.setDatabaseName(server.Database);
    db.setUserName(server.User);
    db.setConnectOptions(server.ConnectOptions());
    if (!db.open()) {
        const QString why = engineText(db.lastError());
        if (isLoginRefused(why))
            throw EKXDatabaseError(
                QStringLiteral("Der Datenbankserver %1 hat die Anmeldung abgelehnt. Bitte prüfen Sie den Benutzer in "
                               "%2 und sein Passwort in der Passwortdatei (PGPASSFILE oder .pgpass).\n%3")
                    .arg(server.DisplayName(), kServerSettingsFile, why));
        throw EKXDatabaseError(QStringLiteral("Der Datenbankserver %1 ist nicht erreichbar; die Kalkulationsdatenbank "
                                              "kann nicht benutzt werden.\n%2")
                                   .arg(server.DisplayName(), why));
    }
    QSqlQuery setup(db);
    setup.setForwardOnly(true);
    if (!setup.exec(QStringLiteral("SHOW server_encoding")) || !setup.next())
        raiseServer(server, QStringLiteral("Verbindung einrichten"), setup.lastError());
    const QString encoding = setup.value(0).toString();
    setup.finish();
    if (encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0)
        throw EKXDatabaseError(QStringLiteral("Die Datenbank auf dem Datenbankserver %1 hat die Kodierung %2; die "
                                              "Kalkulationsdatenbank braucht UTF8.")
                                   .arg(server.DisplayName(), encoding));
    // A store waiting for a row another workstation holds gives up after the
    // same time a SQLite writer waits.
    setup.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, false)"));
    setup.bindValue(0, QString::number(lockTimeoutMs));
    run(setup, server, QStringLiteral("Verbindung einrichten"));
    setup.finish();
    ensureTable(db, server);
}

bool IsServerConnectionLost(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    return state.isEmpty() || isConnectionState(state);
}
