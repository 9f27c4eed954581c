/*
 * Runs a throwaway PostgreSQL server as a child process for the tests. start() finds the programs,
 * has initdb create the data folder once, launches postgres and polls it with SQL until it
 * answers, then makes sure the test database exists. SQL goes through run(), which opens a new
 * connection over the socket for each statement, while url() and usePasswordFile() serve clients
 * that connect over TCP. Both use the port chosen by start(), so they have to be called after it.
 * Failures leave their text in m_error.
 */
#include "PostgresCluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QVersionNumber>

#include <algorithm>
#include <atomic>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kxtest {

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kPollMs = 100;
constexpr int kStopTimeoutMs = 30000;
constexpr int kPortAttempts = 5;
const char kServiceUser[] = "nobody";

// The folder of initdb and postgres: KX_PG_BINDIR, Debian's newest
// /usr/lib/postgresql/N/bin, or the PATH.
QString serverBinDir()
{
    // A folder given by the environment is final: if it has no initdb the result is empty, with no
    // fall back to the installed versions or the PATH.
    const QString given = qEnvironmentVariable("KX_PG_BINDIR");
    if (!given.isEmpty())
        return QFile::exists(given + QStringLiteral("/initdb")) ? given : QString();
    QDir debian(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &version : debian.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = debian.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        // Versions are compared as numbers, because as text "9.6" would sort after "16". A folder
        // whose name does not start with a number yields a null version, which is not greater than
        // the initial one, and is passed over.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && number > bestVersion) {
            best = bin;
            bestVersion = number;
        }
    }
    if (!best.isEmpty())
        return best;
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

// Listening on port 0 lets the system pick an unused port. The probe closes on return, so the port
// is only likely to be free afterwards; 0 means that listening failed.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// earlier connection, so each call counts up.
QString connectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kx-test-pg-%1").arg(++counter);
}

} // namespace

PostgresCluster::PostgresCluster() : m_bin(serverBinDir())
{
    m_data = m_dir.filePath(QStringLiteral("data"));
}

// The server has to stop here, before the members are destroyed, because m_dir removes the folder
// holding its data and socket. m_hadPassFile tells a variable that was unset from one that was set
// but empty.
PostgresCluster::~PostgresCluster()
{
    stop();
    if (m_setPassFile) {
        if (m_hadPassFile)
            qputenv("PGPASSFILE", m_oldPassFile);
        else
            qunsetenv("PGPASSFILE");
    }
}

QString PostgresCluster::missingReason()
{
    if (serverBinDir().isEmpty())
        return QStringLiteral("PostgreSQL (initdb) ist nicht installiert");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Der PostgreSQL-Treiber von Qt (libqt6sql6-psql) ist nicht installiert");
    return {};
}

void PostgresCluster::prepareProcess(QProcess &p) const
{
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() != 0)
        return;
    const passwd *user = ::getpwnam(kServiceUser);
    if (!user)
        return;
    // Copied by value because getpwnam returns static storage and must not be called between fork
    // and exec.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    // Runs in the child between fork and exec: system calls only.
    p.setChildProcessModifier([uid, gid] {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. If a step fails the child exits with 127 rather than going on as root.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
        // Set after the user change, which clears it: the server goes when
        // the test goes, even when the test is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

bool PostgresCluster::initCluster()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("kein temporärer Ordner");
        return false;
    }
    // The temporary folder is created for its owner alone, so without this change of owner the
    // service user could not enter it.
    if (::geteuid() == 0) {
        const passwd *user = ::getpwnam(kServiceUser);
        if (!user || ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("der Ordner kann dem Benutzer %1 nicht übergeben werden").arg(kServiceUser);
            return false;
        }
    }
    const QString pwFile = m_dir.filePath(QStringLiteral("superuser.pw"));
    {
        // The inner block closes the file, and so flushes the password, before initdb reads it.
        QFile f(pwFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(kPassword.toUtf8() + '\n') < 0) {
            m_error = QStringLiteral("Passwortdatei für initdb");
            return false;
        }
    }
    // The file was created by root after the folder changed hands, so it needs its own change of
    // owner.
    if (::geteuid() == 0) {
        if (const passwd *user = ::getpwnam(kServiceUser))
            (void)::chown(QFile::encodeName(pwFile).constData(), user->pw_uid, user->pw_gid);
    }
    QProcess initdb;
    prepareProcess(initdb);
    initdb.start(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-U"), kSuperuser, QStringLiteral("--pwfile"), pwFile,
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    if (!initdb.waitForFinished(kStartTimeoutMs) || initdb.exitStatus() != QProcess::NormalExit
        || initdb.exitCode() != 0) {
        m_error = QStringLiteral("initdb: ") + QString::fromLocal8Bit(initdb.readAll());
        return false;
    }
    QFile::remove(pwFile);
    // Set only on success, so a later start() after stop() reuses the existing data folder, while
    // a failed attempt runs initdb again.
    m_initialised = true;
    return true;
}

bool PostgresCluster::start()
{
    if (running())
        return true;
    const QString missing = missingReason();
    if (!missing.isEmpty()) {
        m_error = missing;
        return false;
    }
    if (!m_initialised && !initCluster())
        return false;
    // The port is free when probed; another program may take it before the
    // server does, so a server that stops at once tries the next one.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        // A restart first tries the port it had before, so URLs and password files already handed
        // out stay valid. Only a first start or a retry picks a new one.
        if (m_port == 0 || attempt > 0)
            m_port = freePort();
        prepareProcess(m_server);
        // The server's log goes to a file: a pipe nobody reads while a test
        // waits for the server would fill up and stop the server mid-statement.
        m_server.setStandardOutputFile(serverLog(), QIODevice::Append);
        m_server.start(m_bin + QStringLiteral("/postgres"),
                       {QStringLiteral("-D"), m_data, QStringLiteral("-p"), QString::number(m_port),
                        QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"),
                        QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                        QStringLiteral("-c"), QStringLiteral("max_connections=40")});
        if (!m_server.waitForStarted()) {
            m_error = QStringLiteral("postgres startet nicht: ") + m_server.errorString();
            return false;
        }
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && running()) {
            // Asks the postgres database, which initdb creates, because kDatabase may not exist
            // yet. Failed polls write to m_error too, so error() has meaning only after start()
            // has returned false.
            if (value(QStringLiteral("SELECT 1"), QStringLiteral("postgres")) == QLatin1String("1")) {
                // CREATE DATABASE has no IF NOT EXISTS form, so the catalogue is asked first;
                // after a restart the database is already there.
                if (value(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(kDatabase),
                          QStringLiteral("postgres"))
                        != QLatin1String("1")
                    && !exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(kDatabase),
                             QStringLiteral("postgres")))
                    return false;
                return true;
            }
            // Serves as the pause between polls, yet returns at once when the server exits, which
            // ends the loop and leads to the next attempt.
            m_server.waitForFinished(kPollMs);
        }
        // Still running here means the time ran out, not that the port was taken, so another port
        // is not tried.
        if (running()) {
            m_error = QStringLiteral("postgres antwortet nicht: ") + logTail();
            stop();
            return false;
        }
        m_error = QStringLiteral("postgres endet: ") + logTail();
    }
    return false;
}

QString PostgresCluster::serverLog() const
{
    return m_dir.filePath(QStringLiteral("server.log"));
}

QString PostgresCluster::logTail() const
{
    constexpr qint64 kTailBytes = 2000;
    QFile log(serverLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // A log of 5000 bytes is read from byte 3000; one shorter than the tail is read from the
    // start.
    log.seek(std::max<qint64>(0, log.size() - kTailBytes));
    return QString::fromLocal8Bit(log.readAll());
}

void PostgresCluster::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGINT: fast shutdown, open connections are cut (SIGTERM would wait
    // for them).
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    if (!m_server.waitForFinished(kStopTimeoutMs)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString PostgresCluster::url(const QString &database, const QString &query) const
{
    QString text = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(kSuperuser).arg(m_port).arg(database);
    if (!query.isEmpty())
        text += u'?' + query;
    return text;
}

QString PostgresCluster::usePasswordFile(const QString &password)
{
    const QString path = m_dir.filePath(QStringLiteral("pgpass-%1").arg(++m_connections));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_port).arg(kSuperuser, password).toUtf8());
    f.close();
    // libpq ignores a password file that others may read.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The original value is saved on the first call only. A second call would otherwise save the
    // path set by the first, and the destructor would restore that.
    if (!m_setPassFile) {
        m_hadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
        m_oldPassFile = qgetenv("PGPASSFILE");
        m_setPassFile = true;
    }
    qputenv("PGPASSFILE", QFile::encodeName(path));
    return path;
}

bool PostgresCluster::run(const QString &sql, const QString &database, QString *first)
{
    const QString name = connectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // libpq takes a host that begins with a slash as a socket folder. Local connections are
        // set to trust in initCluster, so no password is needed.
        db.setHostName(m_dir.path());
        db.setPort(m_port);
        db.setDatabaseName(database);
        db.setUserName(kSuperuser);
        // "IF EXISTS" and the like notify; the tests need no notices.
        db.setConnectOptions(QStringLiteral("options='-c client_min_messages=warning'"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (ok && first)
                *first = q.next() ? q.value(0).toString() : QString();
            if (!ok)
                m_error = q.lastError().text();
        } else {
            m_error = db.lastError().text();
        }
    }
    // Must come after the block above: db and the query have to be gone first, or Qt warns that
    // the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool PostgresCluster::exec(const QString &sql, const QString &database)
{
    return run(sql, database, nullptr);
}

// An empty result can mean a failed query, no row or a NULL, so compare with an expected text, as
// start() does with "1".
QString PostgresCluster::value(const QString &sql, const QString &database)
{
    QString result;
    run(sql, database, &result);
    return result;
}

} // namespace kxtest
