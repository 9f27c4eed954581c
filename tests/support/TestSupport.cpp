#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QLocale>

#include <clocale>
#include <cstring>

namespace kxtest {

void useGermanLocale()
{
    // The C library's locale as a German desktop sets it, not only Qt's: a
    // number path that leans on strtod or printf shows its fault only there.
    // The environment goes to the programs a test starts as well.
    static constexpr char kGerman[] = "de_DE.UTF-8";
    qputenv("LC_ALL", kGerman);
    const char *set = std::setlocale(LC_ALL, kGerman);
    if (!set || std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        qFatal("Das Gebietsschema %s ist nicht installiert (locale -a); scripts/install-deps.sh erzeugt es. "
               "Ohne es prüfen die Tests nicht, was deutsche Anwender sehen.",
               kGerman);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("KX_TEST_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(KX_BUILT_SOURCE_DIR) : dir;
}

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

QString programDir()
{
    return QStringLiteral(KX_BUILT_PROGRAM_DIR);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        return f.readAll();
    // A missing fixture names itself, rather than failing a compare later.
    qWarning("kxtest: %s lässt sich nicht lesen: %s", qPrintable(QDir::toNativeSeparators(path)),
             qPrintable(f.errorString()));
    return {};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

IsolatedRuntime::IsolatedRuntime()
    : m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")), m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
}

IsolatedRuntime::~IsolatedRuntime()
{
    if (m_hadRuntime)
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

namespace {
QString offscreenConfigPath()
{
    return QDir::temp().filePath(QStringLiteral("kx-offscreen-%1.json").arg(QCoreApplication::applicationPid()));
}
} // namespace

void useLargeOffscreenScreen()
{
    const QString config = offscreenConfigPath();
    writeFile(config, R"({"screens":[{"name":"kx","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    // The platform reads the file when the application starts; it goes when
    // the application ends, so no test leaves it behind.
    qAddPostRoutine([] { QFile::remove(offscreenConfigPath()); });
}

ServiceProcess::ServiceProcess(QStringList args) : m_args(std::move(args)) {}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool ServiceProcess::start()
{
    constexpr int kReadyTimeoutMs = 10000;
    m_process.setProgram(programDir() + QStringLiteral("/kx-exchange-service"));
    m_process.setArguments(m_args);
    m_process.start();
    if (!m_process.waitForStarted())
        return false;
    QDeadlineTimer deadline(kReadyTimeoutMs);
    while (!deadline.hasExpired()) {
        lines();
        if (m_ready)
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    }
    return false;
}

QStringList ServiceProcess::lines()
{
    // The service prints a command's line before its answer leaves, so the
    // lines of every answer received so far are in the pipe already.
    while (m_process.waitForReadyRead(0))
        m_pending += m_process.readAllStandardOutput();
    m_pending += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (line.startsWith(QLatin1String("kx-exchange-service bereit")))
            m_ready = true;
        else
            m_lines << line;
    }
    return m_lines;
}

QStringList ServiceProcess::commands()
{
    QStringList words;
    for (const QString &line : lines())
        words << line.section(u':', 0, 0);
    return words;
}

} // namespace kxtest
