// RTF from outside with broken group structure reads what it can.
#include "report/URTF.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QtTest>

class TestFaultsRTF : public QObject {
    Q_OBJECT

private slots:
    void closingBracesWithoutGroup_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        // The first brace closes the only group, so the second finds none open.
        QTest::newRow("eine zu viel") << QByteArray("{\\rtf1 Preis}}") << QStringLiteral("Preis");
        // Text behind the surplus brace is expected to be left out.
        QTest::newRow("Text dahinter") << QByteArray("{\\rtf1 Preis\\par}} Rest") << QStringLiteral("Preis");
        // Here no \par ends the paragraph before the groups close, yet its text must be kept.
        QTest::newRow("offener Absatz") << QByteArray("{\\rtf1{\\b fett}} }") << QStringLiteral("fett");
    }

    void closingBracesWithoutGroup()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QTextDocument doc;
        LoadRTF(doc, rtf);
        // Trimming keeps a trailing empty paragraph from deciding the result.
        QCOMPARE(doc.toPlainText().trimmed(), text);
    }
};

QTEST_MAIN(TestFaultsRTF)
#include "test_FaultsRTF.moc"
