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

// One way to call a program: its leading words ("kalk-tool gaeb bid") and
// the long options it names, without the dashes.
struct Call {
    QString words;
    QStringList options;
};

QString leadingWords(const QStringList &tokens)
{
    static const QRegularExpression word(QStringLiteral("^[a-z][a-z-]*$"));
    QStringList words;
    for (const QString &token : tokens) {
        if (!word.match(token).hasMatch())
            break;
        words << token;
    }
    return words.join(u' ');
}

QStringList sortedOptions(const QString &text, const QRegularExpression &option)
{
    QStringList options;
    for (const auto &m : option.globalMatch(text))
        options << m.captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    options.sort();
    options.removeDuplicates();
    return options;
}

// The calls the help lists: the lines of its "Aufruf:" block, kalk-tool's
// "BEFEHL [ARGUMENTE]" spelt out as each line of "Befehle:" (the call up to
// the two blanks before its description).
QList<Call> helpCalls(const QString &help)
{
    static const QRegularExpression option(QStringLiteral("--([a-z][a-z-]*)"));
    static const QRegularExpression commandLine(QStringLiteral("^  ([a-z].*?)(?:  |$)"),
                                                QRegularExpression::MultilineOption);
    QList<Call> calls;
    const auto add = [&calls](const QString &usage) {
        calls.append({leadingWords(usage.split(u' ', Qt::SkipEmptyParts)), sortedOptions(usage, option)});
    };
    for (const QString &line : help.section(QStringLiteral("\n\n"), 0, 0).split(u'\n')) {
        const QString usage = line.startsWith(QLatin1String("Aufruf: ")) ? line.mid(8).trimmed() : line.trimmed();
        if (!usage.endsWith(QLatin1String(" BEFEHL [ARGUMENTE]"))) {
            add(usage);
            continue;
        }
        const QString program = usage.section(u' ', 0, 0);
        const qsizetype from = help.indexOf(QStringLiteral("Befehle:"));
        const qsizetype to = help.indexOf(QStringLiteral("Optionen:"));
        for (const auto &m : commandLine.globalMatch(help.mid(from, to - from)))
            add(program + u' ' + m.captured(1));
    }
    return calls;
}

// A section of a manual page source, from its ".SH" line to the next.
QString pageSection(const QString &page, const QString &heading)
{
    const QString start = QStringLiteral("\n.SH ") + heading + u'\n';
    const qsizetype from = page.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = page.indexOf(QStringLiteral("\n.SH "), from + 1);
    return page.mid(from + start.size(), to < 0 ? -1 : to - from - start.size());
}

// The forms of a page's synopsis, one between each ".br": leading words of
// the first ".B" line and the options written as roff's "\-\-name".
QList<Call> synopsisCalls(const QString &synopsis)
{
    static const QRegularExpression option(QStringLiteral("\\\\-\\\\-([a-z](?:[a-z]|\\\\-)*)"));
    QList<Call> calls;
    for (const QString &form : synopsis.split(QStringLiteral("\n.br\n"))) {
        const QString first = form.section(u'\n', 0, 0);
        const bool bold = first.startsWith(QLatin1String(".B "));
        calls.append({bold ? leadingWords(first.mid(3).split(u' ')) : QString(), sortedOptions(form, option)});
    }
    return calls;
}

QString describe(const Call &call)
{
    return call.words + QStringLiteral(" {") + call.options.join(u',') + u'}';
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
        for (const char *word : {"json", "key", "stem", "rowkey", "memory", "print", "gaeb"})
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
        // Started without the host on a tender, with a data folder of its own.
        QVERIFY(r.out.contains(QStringLiteral("kalkulation [--data DATENORDNER] LV.X83\n")));
    }

    // A call the window does not understand is told in German with the help,
    // before any display is needed, and no window opens.
    void programUsageError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("--data without a folder") << QStringList{QStringLiteral("--data")}
                                                 << QStringLiteral("--data braucht genau einen Ordner.");
        QTest::addRow("--data without a tender") << QStringList{QStringLiteral("--data"), QStringLiteral("daten")}
                                                 << QStringLiteral("--data gilt nur mit einer Ausschreibung.");
        QTest::addRow("two tenders") << QStringList{QStringLiteral("a.X83"), QStringLiteral("b.X83")}
                                     << QStringLiteral("Unbekanntes Argument: b.X83");
        QTest::addRow("unknown option") << QStringList{QStringLiteral("--nix"), QStringLiteral("a.X83")}
                                        << QStringLiteral("Unbekanntes Argument: --nix");
    }

    void programUsageError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString help = run(QStringLiteral("kalkulation"), {QStringLiteral("--help")}).out;
        const Run r = run(QStringLiteral("kalkulation"), args);
        QCOMPARE(r.exitCode, kExitUsage);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, message + QStringLiteral("\n\n") + help);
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

    // Each call the help lists is a form of the page's synopsis with the same
    // options, and each of kalk-tool's commands has its entry under the
    // commands; kx-exchange-service's help is Qt's and lists options only.
    void manPagesShowTheHelpsCalls_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("synopsis");
        QTest::addColumn<QString>("commands");
        for (const char *program : {"kalk-tool", "kalkulation"}) {
            QTest::addRow("de %s", program) << "de" << program << QStringLiteral("ÜBERSICHT")
                                            << QStringLiteral("BEFEHLE");
            QTest::addRow("en %s", program) << "en" << program << QStringLiteral("SYNOPSIS")
                                            << QStringLiteral("COMMANDS");
        }
    }

    void manPagesShowTheHelpsCalls()
    {
        QFETCH(QString, language);
        QFETCH(QString, program);
        QFETCH(QString, synopsis);
        QFETCH(QString, commands);
        const QString page = manPage(language, program);
        QVERIFY2(!page.isEmpty(), "manual page source not found (KX_TEST_SOURCE_DIR)");
        const Run r = run(program, {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);

        const QList<Call> calls = helpCalls(r.out);
        const QList<Call> forms = synopsisCalls(pageSection(page, synopsis));
        QVERIFY(calls.size() >= 2);
        QStringList described;
        for (const Call &form : forms)
            described << describe(form);
        for (const Call &call : calls)
            QVERIFY2(described.contains(describe(call)),
                     qPrintable(describe(call) + QStringLiteral(" not among ") + described.join(QStringLiteral(", "))));
        QCOMPARE(forms.size(), calls.size());

        if (program != QLatin1String("kalk-tool"))
            return;
        const QString entries = pageSection(page, commands);
        QVERIFY(!entries.isEmpty());
        int commandCalls = 0;
        for (const Call &call : calls) {
            const QString command = call.words.section(u' ', 1);
            if (command.isEmpty())
                continue;
            const QRegularExpression entry(QStringLiteral("^\\.TP\n\\.B[IR]? \"?") + QRegularExpression::escape(command)
                                               + QStringLiteral("[ \"]"),
                                           QRegularExpression::MultilineOption);
            QVERIFY2(entry.match(entries).hasMatch(), qPrintable(command));
            ++commandCalls;
        }
        QVERIFY(commandCalls >= 8);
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
