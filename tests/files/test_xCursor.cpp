/*
 * Exercises a busy cursor kept on Qt's application-wide stack of override cursors: plain use,
 * nesting, one hide too many and an exception inside a guard. The tests share that stack, so each
 * one that passes leaves it empty for the next.
 */
#include "files/xCursor.h"

#include <QGuiApplication>
#include <QtTest>

#include <stdexcept>

class TestCursor : public QObject {
    Q_OBJECT

    static bool busy()
    {
        // An empty stack gives a null pointer here, so it is tested before the shape is read.
        const QCursor *cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->shape() == Qt::BusyCursor;
    }

private slots:
    void showAndHide()
    {
        QVERIFY(!busy());
        ShowBusyCursor();
        QVERIFY(busy());
        HideBusyCursor();
        QVERIFY(!busy());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void nestedCallsStayBusyUntilTheLastHide()
    {
        ShowBusyCursor();
        ShowBusyCursor();
        HideBusyCursor();
        QVERIFY(busy());
        HideBusyCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void surplusHideKeepsOtherOverrides()
    {
        // No busy cursor is shown at this point, so a hide that simply popped the stack would take
        // away the cross.
        QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        HideBusyCursor();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QGuiApplication::restoreOverrideCursor();
    }

    void guardHidesOnException()
    {
        try {
            TBusyCursor guard;
            QVERIFY(busy());
            throw std::runtime_error("fails");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

QTEST_MAIN(TestCursor)
#include "test_xCursor.moc"
