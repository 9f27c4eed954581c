/*
 * Checks that a window's size and position survive a store and a load under the same name, and how
 * loading copes with values that are absent, too small or off the screen. Each test that touches
 * the settings makes its own QTemporaryDir and passes its path to the writer and the loader alike,
 * so no test sees the values of another.
 */
#include "TestSupport.h"
#include "files/uUserMode.h"
#include "ui/dialogs/UFormPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

class TestFormPlacement : public QObject {
    Q_OBJECT

private slots:
    void storeAndLoadRoundTrip()
    {
        QTemporaryDir folder;
        QWidget stored;
        stored.setMinimumSize(500, 500);
        stored.setGeometry(100, 120, 700, 550);
        StoreWindowPlacement(&stored, QStringLiteral("zelka01"), folder.path());
        QCOMPARE(ReadUserModeInt(QStringLiteral("zelka01.Width"), 0, folder.path()), 700);
        QCOMPARE(ReadUserModeInt(QStringLiteral("zelka01.Height"), 0, folder.path()), 550);

        QWidget loaded;
        loaded.setMinimumSize(500, 500);
        // The second window starts at another size, so a load that did nothing would fail the
        // check for 700 by 550.
        loaded.resize(1063, 629);
        LoadWindowPlacement(&loaded, QStringLiteral("zelka01"), TPositionMode::TopLeft, folder.path());
        QCOMPARE(loaded.size(), QSize(700, 550));
        QCOMPARE(loaded.pos(), stored.pos());
    }

    void sizeKeepsMinimum()
    {
        QTemporaryDir folder;
        // Stored sizes below the form's minimum are raised to it: 100 by 120 becomes 500 by 500.
        WriteUserModeInt(QStringLiteral("w.Width"), 100, folder.path());
        WriteUserModeInt(QStringLiteral("w.Height"), 120, folder.path());
        QWidget form;
        form.setMinimumSize(500, 500);
        LoadWindowPlacement(&form, QStringLiteral("w"), TPositionMode::SizeOnly, folder.path());
        QCOMPARE(form.size(), QSize(500, 500));
    }

    void defaultsFromMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPoint>("expected");
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("top left") << int(TPositionMode::TopLeft) << work.topLeft();
        // QRect::right() is left plus width minus one. In a work area 800 wide that starts at 0 it
        // is 799, so the form of width 300 is expected at x = 499. The centre row gives 799 / 2 -
        // 150 = 249 there, while centreInWorkArea halves the width and expects 250.
        QTest::newRow("top right") << int(TPositionMode::TopRight) << QPoint(work.right() - 300, work.top());
        QTest::newRow("centre") << int(TPositionMode::Centre)
                                << QPoint(work.right() / 2 - 150, work.bottom() / 2 - 100);
    }

    void defaultsFromMode()
    {
        QFETCH(int, mode);
        QFETCH(QPoint, expected);
        QTemporaryDir folder;
        QWidget form;
        form.resize(300, 200);
        // Nothing is stored under this name, so the position follows from the mode alone.
        LoadWindowPlacement(&form, QStringLiteral("none"), static_cast<TPositionMode>(mode), folder.path());
        QCOMPARE(form.pos(), expected);
    }

    void offScreenIsClampedIntoWorkArea()
    {
        QTemporaryDir folder;
        WriteUserModeInt(QStringLiteral("w.Left"), 50000, folder.path());
        WriteUserModeInt(QStringLiteral("w.Top"), -50000, folder.path());
        QWidget form;
        form.resize(300, 200);
        LoadWindowPlacement(&form, QStringLiteral("w"), TPositionMode::TopLeft, folder.path());
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(work.contains(form.frameGeometry()));
    }

    void centreInWorkArea()
    {
        QWidget form;
        form.resize(300, 200);
        form.move(0, 0);
        FitToMonitor(&form, true);
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(form.pos(), QPoint(work.left() + work.width() / 2 - 150, work.top() + work.height() / 2 - 100));
    }
};

QTEST_MAIN(TestFormPlacement)
#include "test_UFormPlacement.moc"
