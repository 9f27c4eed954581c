/*
 * Starts the built programs as separate processes and checks what a user at a terminal gets from
 * version, help and wrong-usage calls. run() gathers exit code, standard output and standard error
 * into a Run, on which the slots assert. The help text also feeds further checks: toolCommands()
 * cuts the command words out of it, and the options and commands found there must stand in the
 * manual page sources. The programs have to be built beforehand, and the manual pages are read
 * from the source tree.
 */
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int kRunTimeoutMs = 30000;
constexpr int kExitUsage = 2;

// exitCode is -1 when the program did not finish in time or did not end normally, so it cannot be
// mistaken for an expected 0 or 2.
struct Run {
    int exitCode;
    QString out;
    QString err;
};

// Runs one of the built executables without a display: --help and --version
// must answer where there is none.
Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An inherited platform choice such as offscreen would hide that a program needs a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(kxtest::programDir() + u'/' + program, args);
    // Also false when the program could not be started, so a missing executable is reported as
    // "timed out" too. A program still running is killed when p is destroyed.
    if (!p.waitForFinished(kRunTimeoutMs))
        return {-1, {}, QStringLiteral("timed out")};
    // After a crash exitCode() has no meaning, hence -1; the output written until then is kept for
    // the failure message.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The source of a manual page in one language ("de" or "en").
QString manPage(const QString &language, const QString &program)
{
    return QString::fromUtf8(kxtest::readFile(kxtest::sourceDir() + QStringLiteral("/packaging/man/") + language
                                              + u'/' + program + QStringLiteral(".1.in")));
}

// The command words of kalk-tool's help: the first word of each line of the
// "Befehle:" block.
QStringList toolCommands(const QString &help)
{
    QStringList words;
    // Exactly two blanks and then a lowercase word: lines indented deeper do not match, since a
    // third blank is no letter. MultilineOption lets ^ and $ match at each line instead of only at
    // the ends of the text.
    const QRegularExpression line(QStringLiteral("^  ([a-z]+)( |$)"), QRegularExpression::MultilineOption);
    const qsizetype from = help.indexOf(QStringLiteral("Befehle:"));
    const qsizetype to = help.indexOf(QStringLiteral("Optionen:"));
    // A missing "Optionen:" gives -1, which is less than from, so this one comparison covers it as
    // well as a wrong order. The caller then gets an empty list.
    if (from < 0 || to < from)
        return words;
    for (const auto &m : line.globalMatch(help.mid(from, to - from)))
        words << m.captured(1);
    return words;
}

} // namespace

class TestToolMain : public QObject {
    Q_OBJECT

private slots:
    void version_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        for (const char *program : {"kalk-tool", "kalkulation", "kx-exchange-service"}) {
            QTest::addRow("%s --version", program) << program << "--version";
            QTest::addRow("%s -v", program) << program << "-v";
        }
    }

    void version()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        const Run r = run(program, {option});
        QCOMPARE(r.exitCode, 0);
        // KX_VERSION is a string literal that the compiler joins with its neighbours. The whole
        // output is compared, so an additional line would fail too.
        QCOMPARE(r.out, program + QStringLiteral(" " KX_VERSION "\n"));
    }

    void toolHelpListsEveryCommand()
    {
        const Run r = run(QStringLiteral("kalk-tool"), {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        const QStringList words = toolCommands(r.out);
        // A lower bound: a command missing from the help fails here, while a new one in the help
        // passes unless it is added to this list.
        for (const char *word : {"json", "key", "stem", "rowkey", "memory"})
            QVERIFY2(words.contains(QLatin1String(word)), word);
        QVERIFY(r.out.contains(QStringLiteral("--version")));
        QVERIFY(r.out.contains(QStringLiteral("Rückgabewert")));
        QCOMPARE(run(QStringLiteral("kalk-tool"), {QStringLiteral("-h")}).out, r.out);

        // Without a command the same text goes to standard error as a usage
        // error; so it does after an unknown command.
        const Run bare = run(QStringLiteral("kalk-tool"), {});
        QCOMPARE(bare.exitCode, kExitUsage);
        QVERIFY(bare.out.isEmpty());
        QCOMPARE(bare.err, r.out);
        const Run unknown = run(QStringLiteral("kalk-tool"), {QStringLiteral("nix")});
        QCOMPARE(unknown.exitCode, kExitUsage);
        QVERIFY(unknown.err.startsWith(QStringLiteral("Unbekannter Befehl: nix\n")));
    }

    void programHelp()
    {
        const Run r = run(QStringLiteral("kalkulation"), {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Aufruf: kalkulation\n")));
        QVERIFY(r.out.contains(QStringLiteral("--version")));
    }

    // Every command and option the help lists has its place in the German and
    // the English manual page, and each page tells the exit status.
    void manPagesCoverTheHelp_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exitStatus");
        for (const char *program : {"kalk-tool", "kx-exchange-service", "kalkulation"}) {
            QTest::addRow("de %s", program) << "de" << program << ".SH RÜCKGABEWERT";
            QTest::addRow("en %s", program) << "en" << program << ".SH EXIT STATUS";
        }
    }

    void manPagesCoverTheHelp()
    {
        QFETCH(QString, language);
        QFETCH(QString, program);
        QFETCH(QString, exitStatus);
        const QString page = manPage(language, program);
        // readFile() gives empty bytes for a missing file; without this check that would look like
        // an undocumented option.
        QVERIFY2(!page.isEmpty(), "manual page source not found (KX_TEST_SOURCE_DIR)");
        const Run r = run(program, {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);

        const QRegularExpression longOption(QStringLiteral("--([a-z][a-z-]*)"));
        int options = 0;
        for (const auto &m : longOption.globalMatch(r.out)) {
            // Manual page sources write a literal hyphen as \-, so an option --a-b is looked up as
            // \-\-a\-b.
            QString roff = m.captured(1);
            roff.replace(u'-', QStringLiteral("\\-"));
            QVERIFY2(page.contains(QStringLiteral("\\-\\-") + roff), qPrintable(m.captured(0)));
            ++options;
        }
        // Without a lower limit a help text with no match at all would pass the loop unnoticed.
        // Occurrences are counted, so an option named twice counts twice.
        QVERIFY(options >= 2);
        // Help without a "Befehle:" block gives no words, and the loop then checks nothing.
        for (const QString &word : toolCommands(r.out))
            QVERIFY2(page.contains(QStringLiteral(".B kalk-tool ") + word), qPrintable(word));
        QVERIFY(page.contains(exitStatus));
    }

    void serviceUsageError()
    {
        // --data without --order has to end in a usage error. A service that started and kept
        // running instead would hold run() up to its time limit and come back as -1.
        const Run r = run(QStringLiteral("kx-exchange-service"), {QStringLiteral("--data"), QStringLiteral(".")});
        QCOMPARE(r.exitCode, kExitUsage);
        QVERIFY(r.err.contains(QStringLiteral("--order DATEI")));
    }
};

QTEST_GUILESS_MAIN(TestToolMain)
#include "test_ToolMain.moc"
