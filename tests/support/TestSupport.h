#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Window tests find activate() here too; it lives apart so that a test of a
// core library does not pull in Qt Gui.
#include "WindowSupport.h"

namespace kxtest {

// Number texts in tests are German, whatever the machine's locale: the
// German locale is made active in Qt, in the C library and in the
// environment of programs the test starts. Stops the test program with a
// message when de_DE.UTF-8 is not installed.
void useGermanLocale();

// The repository's top folder (for fixtures under tests/ and data/).
QString sourceDir();

// Folder of the test executable (with a copy of install/Zelkan001 beside it,
// and where the code under test writes "UserMode.INI").
QString binDir();

// Folder of the built programs (kalkulation, kalk-tool, kx-exchange-service).
QString programDir();

// Empty, with a warning naming the file, when it cannot be read.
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

// Gives the offscreen platform one screen of 1920 x 1080 pixels, so real
// window sizes and positions fit. Call before the application object exists.
void useLargeOffscreenScreen();

// The substitute exchange service as its own process, started with args and
// ready (it has written its service file) when start() returns true. Call
// while an IsolatedRuntime is alive so the service file stays private.
class ServiceProcess {
public:
    explicit ServiceProcess(QStringList args);
    ~ServiceProcess();
    bool start();
    // The lines of answered commands so far, and their command words.
    QStringList lines();
    QStringList commands();
    QProcess &process() { return m_process; }

private:
    QStringList m_args;
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_pending;
    bool m_ready = false;
};

} // namespace kxtest

// A test main for window tests that need a desktop-sized screen.
#define KX_TEST_MAIN_LARGE_SCREEN(TestObject)                                                                          \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        kxtest::useLargeOffscreenScreen();                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
