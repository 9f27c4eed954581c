#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kxtest {

// Number texts in tests are German, whatever the machine's locale.
void useGermanLocale();

// The repository's top folder (for fixtures under tests/ and data/).
QString sourceDir();

// Folder of the test executable (bin/, with install/Zelkan001 beside it).
QString binDir();

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Points the user's runtime folder (and so the temporary working folder) at a
// private temporary folder for the lifetime of the object, so tests never see
// the service file or layouts of a running program.
class IsolatedRuntime {
public:
    IsolatedRuntime();
    ~IsolatedRuntime();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
    bool m_hadRuntime;
};

} // namespace kxtest
