#include "memory/UMemoryServer.h"

#include "files/uUserMode.h"
#include "memory/UKeys.h"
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
const QString kSslModeParameter = QStringLiteral("sslmode");
const QString kPasswordKey = QStringLiteral("PASSWORD");

// The parameters an office needs: encryption and who the server is, how long
// to wait, how the workstation is named. Everything else libpq knows could
// send the login elsewhere (hostaddr, service, passfile) or change the
// session (options), so it is refused. "host" is allowed only as the socket
// folder of a URL that names no host.
const QStringList &allowedParameters()
{
    static const QStringList names = {
        QStringLiteral("application_name"), QStringLiteral("channel_binding"), kTimeoutParameter,
        QStringLiteral("sslcert"), QStringLiteral("sslcrl"), QStringLiteral("sslkey"), kSslModeParameter,
        QStringLiteral("sslrootcert"),
    };
    return names;
}

// Parameters that would let whoever writes the shared data folder send the
// workstations' passwords elsewhere or change their sessions.
const QStringList &dangerousParameters()
{
    static const QStringList names = {QStringLiteral("hostaddr"), QStringLiteral("service"),
                                      QStringLiteral("passfile"), QStringLiteral("options")};
    return names;
}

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

// Fills STEMKEY of the rows an earlier version stored (the column's
// default marks them), in batches of one statement each.
void fillStemKeys(QSqlDatabase &db, const TMemoryServer &server, const QString &what)
{
    constexpr qsizetype kRowsPerUpdate = 5000;
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT ID, DESCRIPTION FROM VOBDIC WHERE STEMKEY = '' ORDER BY ID")))
        raiseServer(server, what, rows.lastError());
    QStringList ids;
    QStringList stemKeys;
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE VOBDIC SET STEMKEY = u.s FROM unnest(?::bigint[], ?::text[]) AS u(id, s) "
                                  "WHERE VOBDIC.ID = u.id"));
    const auto flush = [&] {
        if (ids.isEmpty())
            return;
        update.bindValue(0, PgArrayLiteral(ids));
        update.bindValue(1, PgArrayLiteral(stemKeys));
        run(update, server, what);
        update.finish();
        ids.clear();
        stemKeys.clear();
    };
    QList<QPair<QString, QString>> pending;
    while (rows.next())
        pending.append({rows.value(0).toString(), DescriptionId(rows.value(1).toString()).StemKey});
    rows.finish();
    for (const auto &[id, stemKey] : pending) {
        ids << id;
        stemKeys << stemKey;
        if (ids.size() == kRowsPerUpdate)
            flush();
    }
    flush();
}

// Creates the table and its unique index when missing, or upgrades a table
// of an earlier version (unique on the key alone): STEMKEY added and filled,
// the unique index on key and STEMKEY made (the old index kept the keys
// unique, so it cannot fail), the old one dropped, all in one transaction.
// Several workstations may connect to a fresh database at once: the advisory
// lock lets one create while the others wait and then find the table.
void ensureTable(QSqlDatabase &db, const TMemoryServer &server)
{
    const QString what = QStringLiteral("Tabelle VOBDIC anlegen");
    QSqlQuery missing(db);
    missing.setForwardOnly(true);
    missing.prepare(QStringLiteral("SELECT to_regclass(?) IS NULL OR to_regclass(?) IS NULL"));
    missing.bindValue(0, QString::fromLatin1(vobdic::kServerTable));
    missing.bindValue(1, QString::fromLatin1(vobdic::kServerIndex));
    run(missing, server, what);
    const bool isMissing = missing.next() && missing.value(0).toBool();
    missing.finish();
    if (!isMissing)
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
        const auto there = [&](const char *name) {
            exists.bindValue(0, QString::fromLatin1(name));
            run(exists, server, what);
            const bool answer = exists.next() && exists.value(0).toBool();
            exists.finish();
            return answer;
        };
        const auto ddl = [&](const char *sql) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(sql)))
                raiseServer(server, what, q.lastError());
        };
        if (!there(vobdic::kServerTable)) {
            ddl(vobdic::kCreateServerTable);
        } else if (!there(vobdic::kServerIndex)) {
            ddl(vobdic::kAddServerStemKey);
            fillStemKeys(db, server, what);
        }
        if (!there(vobdic::kServerIndex)) {
            ddl(vobdic::kCreateServerIndex);
            ddl(vobdic::kDropServerKeyOnlyIndex);
        }
        if (!db.commit())
            raiseServer(server, what, db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

QString sslMode(const TMemoryServer &server)
{
    for (const auto &[key, value] : server.Options)
        if (key == kSslModeParameter)
            return value;
    return {};
}

// A failed login told for what it is: a refused login, a database that is
// not there, the SSL settings, a setting libpq rejects, or a server that
// cannot be reached. libpq's and the server's texts come in English or, with
// a German locale, in German.
EKXDatabaseError connectError(const TMemoryServer &server, const QString &why)
{
    const QString name = server.DisplayName();
    const auto has = [&why](const char *pattern) {
        return why.contains(QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption));
    };
    if (has("does not support SSL|unterstützt kein SSL"))
        return EKXDatabaseError(QStringLiteral("Der Datenbankserver %1 bietet keine verschlüsselte Verbindung (SSL) an, "
                                               "%2 verlangt sie aber (sslmode=%3). Richten Sie SSL auf dem Server ein "
                                               "(empfohlen) oder ändern Sie sslmode in %2.\n%4")
                                    .arg(name, kServerSettingsFile, sslMode(server), why));
    if (has("database \\S+ does not exist|datenbank \\S+ existiert nicht"))
        return EKXDatabaseError(QStringLiteral("Auf dem Datenbankserver %1 gibt es die Datenbank \"%2\" nicht. Bitte "
                                               "prüfen Sie den Namen der Datenbank in %3.\n%4")
                                    .arg(name, server.Database, kServerSettingsFile, why));
    if (has("invalid \\S+ value|ungültiger \\S+-wert|invalid connection option|ungültige verbindungsoption|"
            "invalid integer value|ungültiger integer-wert"))
        return EKXDatabaseError(QStringLiteral("Eine Einstellung der Adresse des Datenbankservers %1 in %2 ist "
                                               "ungültig.\n%3")
                                    .arg(name, kServerSettingsFile, why));
    if (isLoginRefused(why))
        return EKXDatabaseError(
            QStringLiteral("Der Datenbankserver %1 hat die Anmeldung abgelehnt. Bitte prüfen Sie den Benutzer in "
                           "%2 und sein Passwort in der Passwortdatei (PGPASSFILE oder .pgpass).\n%3")
                .arg(name, kServerSettingsFile, why));
    if (has("certificate|zertifikat|\\bssl\\b"))
        return EKXDatabaseError(QStringLiteral("Die verschlüsselte Verbindung zum Datenbankserver %1 scheitert an den "
                                               "SSL-Einstellungen (sslmode, sslrootcert in %2) oder am Zertifikat des "
                                               "Servers.\n%3")
                                    .arg(name, kServerSettingsFile, why));
    return EKXDatabaseError(QStringLiteral("Der Datenbankserver %1 ist nicht erreichbar; die Kalkulationsdatenbank "
                                           "kann nicht benutzt werden.\n%2")
                                .arg(name, why));
}

} // namespace

QString TMemoryServer::DisplayName() const
{
    QString shown = Shown;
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
    // libpq's socket-folder form puts the folder, percent-encoded, where the
    // host stands (postgresql://user@%2Fvar%2Frun%2Fpostgresql:5432/db); QUrl
    // takes no "/" in a host, so the folder is read here and a stand-in host
    // parsed in its place.
    static const QRegularExpression socketForm(
        QStringLiteral("^(postgres(?:ql)?://(?:[^@/?#]*@)?)(%2F[^:/?#]*)(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch socket = socketForm.match(trimmed);
    const QString socketDir = socket.hasMatch() ? QUrl::fromPercentEncoding(socket.captured(2).toUtf8()) : QString();
    const QUrl url(socket.hasMatch() ? socket.captured(1) + QStringLiteral("localhost") + socket.captured(3) : trimmed,
                   QUrl::StrictMode);
    // A text that is no such URL is not repeated: it may hold a password.
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        refuseUrl({}, QStringLiteral("Erwartet wird postgresql://benutzer@server:port/datenbank."));
    QString shown = url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery);
    if (socket.hasMatch())
        shown = url.scheme() + QStringLiteral("://") + (url.userName().isEmpty() ? QString() : url.userName() + u'@')
                + socketDir + (url.port() < 0 ? QString() : u':' + QString::number(url.port())) + url.path();
    if (!url.password().isEmpty())
        refuseUrl(shown, passwordNotHere());
    if (url.hasFragment())
        refuseUrl(shown, QStringLiteral("Ein Abschnitt mit \"#\" ist nicht erlaubt."));

    TMemoryServer server;
    server.Url = trimmed;
    server.Shown = shown;
    server.Host = socket.hasMatch() ? socketDir : url.host();
    server.Port = url.port(-1);
    server.User = url.userName();
    server.Database = url.path().mid(1);
    if (server.Database.contains(u'/'))
        refuseUrl(shown, QStringLiteral("Der Datenbankname darf keinen \"/\" enthalten."));
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == kPasswordParameter)
            refuseUrl(shown, passwordNotHere());
        if (dangerousParameters().contains(key))
            refuseUrl(shown, QStringLiteral("Der Parameter \"%1\" ist nicht erlaubt: Mit ihm könnte die Anmeldung "
                                            "mit dem Passwort an einen anderen Rechner gehen oder die Sitzung "
                                            "verändert werden. Erlaubt sind: %2.")
                                 .arg(key, allowedParameters().join(QStringLiteral(", "))));
        const bool socketFolder = key == kHostParameter && server.Host.isEmpty();
        if (key == kHostParameter && !socketFolder)
            refuseUrl(shown, QStringLiteral("Der Parameter \"host\" ist neben dem Server der Adresse nicht "
                                            "erlaubt; er ist nur für den Socket-Ordner einer Adresse ohne Server "
                                            "gedacht."));
        if (!socketFolder && !allowedParameters().contains(key))
            refuseUrl(shown, QStringLiteral("Der Parameter \"%1\" ist unbekannt oder nicht erlaubt. Erlaubt sind: "
                                            "%2.")
                                 .arg(key, allowedParameters().join(QStringLiteral(", "))));
        if (value.contains(u';'))
            refuseUrl(shown, QStringLiteral("Der Wert des Parameters \"%1\" darf kein \";\" enthalten.").arg(key));
        server.Options.append({key, value});
    }
    return server;
}

std::optional<TMemoryServer> MemoryServerOfDataDir(const QString &dataDir)
{
    const QString path = QDir(dataDir).filePath(kServerSettingsFile);
    const QString shownPath = QDir::toNativeSeparators(path);
    bool unreadable = false;
    const std::optional<TIniSection> section = ReadIniFileSection(path, kServerSection, &unreadable);
    if (unreadable)
        throw EKXDatabaseError(QStringLiteral("Die Datei %1 kann nicht gelesen werden; ohne sie ist unklar, welche "
                                              "Kalkulationsdatenbank gilt.")
                                   .arg(shownPath));
    if (!section || section->Occurrences == 0)
        return std::nullopt;
    // Which of two sections or URLs a workstation takes would decide between
    // the shared server and a memory of its own: told, never guessed.
    if (section->Occurrences > 1)
        throw EKXDatabaseError(QStringLiteral("Die Datei %1 enthält den Abschnitt [%2] %3-mal; es ist unklar, welcher "
                                              "gilt. Bitte lassen Sie nur einen stehen.")
                                   .arg(shownPath, kServerSection)
                                   .arg(section->Occurrences));
    std::optional<QString> url;
    for (const auto &[key, value] : section->Entries) {
        if (key.compare(kPasswordKey, Qt::CaseInsensitive) == 0)
            throw EKXDatabaseError(QStringLiteral("Die Datei %1 enthält ein Passwort (%2=). Jeder, der den Datenordner "
                                                  "lesen kann, liest es dort. Bitte löschen Sie die Zeile, ändern Sie "
                                                  "das Passwort auf dem Datenbankserver und legen Sie es in die "
                                                  "Passwortdatei des Benutzers (PGPASSFILE oder .pgpass).")
                                       .arg(shownPath, kPasswordKey));
        if (key.compare(kServerUrlKey, Qt::CaseInsensitive) != 0)
            continue;
        if (url)
            throw EKXDatabaseError(QStringLiteral("Die Datei %1 nennt %2= mehrmals; es ist unklar, welcher Eintrag "
                                                  "gilt. Bitte lassen Sie nur einen stehen.")
                                       .arg(shownPath, kServerUrlKey));
        url = value;
    }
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
    if (!db.open())
        throw connectError(server, engineText(db.lastError()));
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
    ensureTable(db, server);
    // A statement waiting for a lock another workstation holds gives up after
    // one short slice; the memory then waits between attempts without
    // freezing the window.
    setup.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, false)"));
    setup.bindValue(0, QString::number(lockTimeoutMs));
    run(setup, server, QStringLiteral("Verbindung einrichten"));
    setup.finish();
}

bool IsServerConnectionLost(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    return state.isEmpty() || isConnectionState(state);
}

bool IsServerLockTimeout(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String("55P03");
}

QString PgArrayLiteral(const QStringList &values)
{
    QString out;
    out.reserve(values.size() * 2 + 2);
    out += u'{';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        out += u'"';
        for (const QChar c : values[i]) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}
