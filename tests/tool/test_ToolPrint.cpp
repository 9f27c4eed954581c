#include "json/UCalcDocument.h"
#include "memory/UKeys.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// kalk-tool print, run as administrators run it: a process without a
// display, on the sample order with a calculation file in a data folder.
namespace {

const QString kLuid = QStringLiteral("5E1B7C3A-92D4-4F08-B6A1-3C9D2E7F4A10");

struct TResult {
    int code;
    QString err;
};

QString Run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestToolPrint : public QObject {
    Q_OBJECT

private:
    // Runs kalk-tool print in the working folder, with the locale given
    // (German unless told; empty: none at all, as under cron) and no display
    // or platform chosen for it; without session: no runtime folder either,
    // as under cron.
    TResult print(const QStringList &args, const QString &lang = QStringLiteral("de_DE.UTF-8"), bool session = true)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LANG"})
            env.remove(QString::fromLatin1(name));
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("LC_")))
                env.remove(name);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (session)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        if (!lang.isEmpty()) {
            env.insert(QStringLiteral("LC_ALL"), lang);
            env.insert(QStringLiteral("LANG"), lang);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_work.path());
        p.start(kxtest::programDir() + QStringLiteral("/kalk-tool"), QStringList{QStringLiteral("print")} + args);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList pdfFiles() const
    {
        return QDir(m_work.path()).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files);
    }

    QString m_order;
    QTemporaryDir m_runtime; // the user's own runtime folder, as a session has one
    QTemporaryDir m_data;
    QTemporaryDir m_work;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
            QSKIP("poppler-utils and qpdf are needed to read the PDF files back");
        m_order = kxtest::sourceDir() + QStringLiteral("/data/sample-order.json");
        // Two positions calculated earlier; the others keep the order's price.
        TCalcItem site;
        site.Hash = RowKey(QStringLiteral("01.0010"), QStringLiteral("Baustelleneinrichtung"));
        site.Value(CalcMembers::Time) = QStringLiteral("1.225,00");
        site.Value(CalcMembers::Loehne) = QStringLiteral("980,00");
        site.Value(CalcMembers::Stoffe) = QStringLiteral("1.102,50");
        site.Value(CalcMembers::Geraete) = QStringLiteral("245,00");
        site.Value(CalcMembers::Sonstiges) = QStringLiteral("122,50");
        TCalcItem soil;
        soil.Hash = RowKey(QStringLiteral("01.0020"), QStringLiteral("Oberboden abtragen, d = 20 cm"));
        soil.Value(CalcMembers::Loehne) = QStringLiteral("2,00");
        soil.Value(CalcMembers::Stoffe) = QStringLiteral("3,25");
        SaveCalcFile({site, soil}, CalcFilePath(m_data.path(), kLuid));
    }

    void sampleOrder()
    {
        const TResult r = print({QStringLiteral("--order"), m_order, QStringLiteral("--data"), m_data.path()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString());
        const QString pdf = m_work.filePath(kLuid + QStringLiteral(".pdf"));
        QCOMPARE(pdfFiles(), QStringList{kLuid + QStringLiteral(".pdf")});

        QStringList pages = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                .split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        QVERIFY(pages.size() >= 2);
        const QString all = pages.join(QString());
        QVERIFY(pages.first().contains(QStringLiteral("1 von %1").arg(pages.size())));
        QVERIFY(pages.first().contains(QStringLiteral("Auftrag 2024-0815 Neubau Einfamilienhaus")));
        QVERIFY(pages.first().contains(QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn")));
        QVERIFY(!all.contains(QStringLiteral(".json")));
        // The order's titles head their positions, each closed by its
        // subtotal: the sum of the line totals printed between them.
        for (const QString &title : {QStringLiteral("01 Rohbauarbeiten"), QStringLiteral("02 Putzarbeiten"),
                                     QStringLiteral("03 Malerarbeiten")}) {
            const QRegularExpression head(QStringLiteral("\\n *") + QRegularExpression::escape(title) + QStringLiteral(" *\\n"));
            const QRegularExpression foot(QStringLiteral("Summe ") + QRegularExpression::escape(title) + QStringLiteral(" +([0-9.]+,[0-9]{2}) €"));
            const QRegularExpressionMatch h = head.match(all);
            const QRegularExpressionMatch f = foot.match(all);
            QVERIFY2(h.hasMatch() && f.hasMatch() && h.capturedStart() < f.capturedStart(), qPrintable(title));
            // A position's line ends with its unit price and its line total.
            static const QRegularExpression line(QStringLiteral("\\n *\\d\\d\\.\\d{4} .* ([0-9.]+,[0-9]{2}) € +([0-9.]+,[0-9]{2}) €"));
            qint64 cents = 0;
            int positions = 0;
            for (const QRegularExpressionMatch &m : line.globalMatch(all.mid(h.capturedEnd() - 1, f.capturedStart() - h.capturedEnd() + 1))) {
                cents += qRound64(QString(m.captured(2)).remove(u'.').replace(u',', u'.').toDouble() * 100);
                ++positions;
            }
            QVERIFY(positions > 0);
            QCOMPARE(cents, qRound64(QString(f.captured(1)).remove(u'.').replace(u',', u'.').toDouble() * 100));
        }
        // A description line with its long text, and a position's long text.
        QVERIFY(all.contains(QStringLiteral("Baustrom und Bauwasser werden vom Bauherrn gestellt.")));
        QVERIFY(all.contains(QStringLiteral("Alle Farbtöne nach Bemusterung durch den Bauherrn.")));
        QVERIFY(all.contains(QStringLiteral("Baustelle einrichten, vorhalten und räumen,")));
        QVERIFY(all.contains(QStringLiteral("einschließlich Bauzaun, Container und Baustromverteiler.")));
        QVERIFY(all.contains(QStringLiteral("Stahlzargen lackieren")));
        // Restored from the calculation file: 2,00 + 3,25 a square metre for
        // 185,5 m²; a position without calculation keeps its price.
        QVERIFY2(all.contains(QStringLiteral("5,25 €")), qPrintable(all));
        QVERIFY(all.contains(QStringLiteral("973,88 €")));
        QVERIFY(all.contains(QStringLiteral("2.697,98 €"))); // 142,75 m³ × 18,90
        QVERIFY(all.contains(QStringLiteral("1.225,00")));

        int exitCode = -1;
        Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral(
                     "Title: +Familie Becker, Lindenweg 12, 74072 Heilbronn  Auftrag 2024-0815 Neubau Einfamilienhaus\n"))),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator: +Kalkulation\n"))), qPrintable(info));
        // The templates were provided into the data folder, as the program does.
        QVERIFY(QFile::exists(m_data.filePath(QStringLiteral("Zelkan001/detail.rvf"))));
        QVERIFY(QFile::remove(pdf));

        // --out names the file; an existing one is replaced. The data folder
        // may be given relative to the current folder.
        const QString out = m_work.filePath(QStringLiteral("archiv/angebot.pdf"));
        QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("archiv"))));
        QVERIFY(kxtest::writeFile(out, "alt"));
        const QString relativeData = QDir(m_work.path()).relativeFilePath(m_data.path());
        QVERIFY(QFile::remove(m_data.filePath(QStringLiteral("Zelkan001/detail.rvf"))));
        const TResult named = print({QStringLiteral("--data"), relativeData, QStringLiteral("--order"), m_order,
                                     QStringLiteral("--out"), out});
        QVERIFY2(named.code == 0, qPrintable(named.err));
        QVERIFY(kxtest::readFile(out).startsWith("%PDF-"));
        QVERIFY(pdfFiles().isEmpty());
        QVERIFY(QFile::exists(m_data.filePath(QStringLiteral("Zelkan001/detail.rvf"))));
    }

    // The same order and calculation printed under a German, an English and
    // no locale: the order's values (185.5 m² at 4.80) and the calculation
    // file's texts keep every decimal. A process without any locale writes
    // German numbers, the program's language.
    void numbersInTheToolsLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("costs"); // the site's wages, materials, equipment, other as stored
        QTest::addColumn<QStringList>("expected");
        const QStringList german{"980,00", "1.102,50", "245,00", "122,75"};
        const QStringList germanTexts{"185,500", "4,80", "890,40 €", "2.450,25 €", "2.697,98 €"};
        QTest::newRow("German desktop") << "de_DE.UTF-8" << german << germanTexts;
        QTest::newRow("no locale (cron, service)") << "" << german << germanTexts;
        QTest::newRow("C") << "C" << german << germanTexts;
        QTest::newRow("English desktop") << "en_US.UTF-8" << QStringList{"980.00", "1,102.50", "245.00", "122.75"}
                                         << QStringList{"185.500", "4.80", "890.40 €", "2,450.25 €", "2,697.98 €"};
    }

    void numbersInTheToolsLocale()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, costs);
        QFETCH(QStringList, expected);
        QTemporaryDir data;
        TCalcItem site;
        site.Hash = RowKey(QStringLiteral("01.0010"), QStringLiteral("Baustelleneinrichtung"));
        site.Value(CalcMembers::Loehne) = costs[0];
        site.Value(CalcMembers::Stoffe) = costs[1];
        site.Value(CalcMembers::Geraete) = costs[2];
        site.Value(CalcMembers::Sonstiges) = costs[3];
        SaveCalcFile({site}, CalcFilePath(data.path(), kLuid));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("zahlen.pdf"));
        const TResult r = print({QStringLiteral("--order"), m_order, QStringLiteral("--data"), data.path(),
                                 QStringLiteral("--out"), pdf},
                                lang);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString text = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        for (const QString &value : expected)
            QVERIFY2(text.contains(value), qPrintable(value + QStringLiteral(" fehlt in:\n") + text));
    }

    // An order without name and address: the PDF's title is made by the
    // same rule as in the window, and a run without a desktop session (as
    // from cron) that works writes nothing on standard error.
    void titleAndSilenceWithoutSession()
    {
        QTemporaryDir input;
        const QString order = input.filePath(QStringLiteral("auftrag.json"));
        QVERIFY(kxtest::writeFile(order, R"({"Order":[{"LUID":"A1B2","Parts":[]}]})"));
        const QString out = m_work.filePath(QStringLiteral("ohne-namen.pdf"));
        const TResult r = print({QStringLiteral("--order"), order, QStringLiteral("--data"), m_data.path(),
                                 QStringLiteral("--out"), out},
                                QStringLiteral("de_DE.UTF-8"), false);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const QString info = Run(QStringLiteral("pdfinfo"), {out});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title: +Kalkulation A1B2\n"))), qPrintable(info));
        QVERIFY(QFile::remove(out));
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("orderText"); // empty: no order file at all
        QTest::addColumn<QString>("out");       // in the input folder, which holds a file "datei"
        QTest::addColumn<bool>("dataFolder");
        QTest::addColumn<QString>("message");
        const QString order = QStringLiteral(R"({"Order":[{"LUID":"%1","PrintName":"X","Parts":[]}]})");
        QTest::newRow("no order file") << QString() << QString() << true << "kann nicht gelesen werden";
        QTest::newRow("not JSON") << "Auftrag" << QString() << true << "kann nicht gelesen werden";
        QTest::newRow("no order") << R"({"Order":[]})" << QString() << true << "enthält keinen Auftrag";
        QTest::newRow("no LUID") << order.arg(QString()) << QString() << true << "keine gültige LUID";
        QTest::newRow("LUID with a folder") << order.arg("../x") << QString() << true << "keine gültige LUID";
        QTest::newRow("position without row")
            << R"({"Order":[{"LUID":"L","Parts":[{"Position":"1"}]}]})" << QString() << true
            << "Tarvex Version zu gering!";
        // "%1": the input folder; such a message is the whole of standard error.
        QTest::newRow("unwritable output")
            << order.arg("L") << "datei/x.pdf" << true
            << "Die PDF-Datei %1/datei/x.pdf kann nicht geschrieben werden. %1/datei ist eine Datei und kein Ordner.";
        QTest::newRow("no data folder") << order.arg("L") << QString() << false << "ist nicht vorhanden";
    }

    void badInput()
    {
        QFETCH(QString, orderText);
        QFETCH(QString, out);
        QFETCH(bool, dataFolder);
        QFETCH(QString, message);
        QTemporaryDir input;
        QVERIFY(kxtest::writeFile(input.filePath(QStringLiteral("datei")), "keine Ordner")); // a file is no folder
        const QString order = input.filePath(QStringLiteral("auftrag.json"));
        if (!orderText.isEmpty())
            QVERIFY(kxtest::writeFile(order, orderText.toUtf8()));
        QStringList args{QStringLiteral("--order"), order, QStringLiteral("--data"),
                         dataFolder ? m_data.path() : input.filePath(QStringLiteral("fehlt"))};
        if (!out.isEmpty())
            args << QStringLiteral("--out") << input.filePath(out);
        const TResult r = print(args);
        QCOMPARE(r.code, 1);
        if (message.contains(QLatin1String("%1")))
            QCOMPARE(r.err, message.arg(input.path()) + u'\n');
        QVERIFY2(r.err.contains(message) || message.contains(QLatin1String("%1")), qPrintable(r.err));
        QVERIFY(r.err.endsWith(u'\n'));
        QVERIFY(pdfFiles().isEmpty());
        if (!out.isEmpty())
            QCOMPARE(QDir(input.path()).entryList(QDir::Files), (QStringList{"auftrag.json", "datei"}));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no data folder") << QStringList{"--order", "a.json"};
        QTest::newRow("unknown option") << QStringList{"--order", "a.json", "--data", ".", "--seiten", "2"};
        QTest::newRow("option without value") << QStringList{"--order", "a.json", "--data"};
        QTest::newRow("option twice") << QStringList{"--order", "a.json", "--data", ".", "--order", "b.json"};
    }

    void usage()
    {
        QFETCH(QStringList, args);
        const TResult r = print(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("kalk-tool print --order")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestToolPrint)
#include "test_ToolPrint.moc"
