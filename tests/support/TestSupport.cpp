#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

namespace kxtest {

void useGermanLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("KX_TEST_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

} // namespace kxtest
