// The last-resort guard: whatever a slot or an event handler throws is told
// in the program's box, and the window goes on answering keys.
#include "app/UKXApplication.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include "AccessibilitySupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

constexpr char kNumbersChild[] = "--numbers-child";

enum class Kind { Program, Standard, Other };

// A window whose button fails the way the test asks: from its click slot or
// from a timer it starts.
class FailingWindow : public QWidget {
public:
    FailingWindow()
    {
        auto *layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Rechnen"), this);
        edit = new QLineEdit(this);
        layout->addWidget(button);
        layout->addWidget(edit);
        // Queued, so the exception leaves through the event loop and not
        // through the button's own frames: Qt Widgets is built without
        // unwinding clean-ups, and what those frames hold would leak.
        QObject::connect(
            button, &QPushButton::clicked, this,
            [this] {
                ++clicks;
                if (viaTimer)
                    QTimer::singleShot(0, this, [this] { fail(); });
                else
                    fail();
            },
            Qt::QueuedConnection);
    }

    void fail()
    {
        switch (kind) {
        case Kind::Program:
            throw EKXError(QStringLiteral("Die Datei <Kalk>.json kann nicht gelesen werden"));
        case Kind::Standard:
            throw std::runtime_error("vector::_M_range_check");
        case Kind::Other:
            throw 42;
        }
    }

    QPushButton *button;
    QLineEdit *edit;
    Kind kind = Kind::Program;
    bool viaTimer = false;
    int clicks = 0;
};

// An object whose every event fails with its name as the reason.
class Thrower : public QObject {
public:
    explicit Thrower(const QString &reason) { setObjectName(reason); }
    bool event(QEvent *) override { throw EKXError(objectName()); }
};

} // namespace

class TestKXApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(qobject_cast<TKXApplication *>(qApp)); }

    // The program as its own process in the environment a user, a service or
    // cron gives it: a chosen locale is followed, none at all (C, POSIX)
    // means German numbers, the program's language, and never the C
    // locale's points that read "980,00" from a calculation file as 98 000.
    void numbersFollowTheChosenLocale_data()
    {
        QTest::addColumn<QString>("lang");    // LANG and LC_ALL; empty: unset
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("German desktop") << "de_DE.UTF-8" << "1.234,5" << "1.234,50";
        QTest::newRow("English desktop") << "en_US.UTF-8" << "1,234.5" << "1,234.50";
        QTest::newRow("no locale") << "" << "1.234,5" << "1.234,50";
        QTest::newRow("C") << "C" << "980,00" << "980,00";
        QTest::newRow("C.UTF-8") << "C.UTF-8" << "0,08" << "0,08";
        QTest::newRow("POSIX") << "POSIX" << "4,8" << "4,80";
    }

    void numbersFollowTheChosenLocale()
    {
        QFETCH(QString, lang);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
                env.remove(name);
        if (!lang.isEmpty()) {
            env.insert(QStringLiteral("LANG"), lang);
            env.insert(QStringLiteral("LC_ALL"), lang);
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kNumbersChild), typed});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), shown);
    }

    void escapedErrorIsToldAndTheWindowGoesOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("viaTimer");
        QTest::addColumn<QString>("reason");
        const QString program = QStringLiteral("Grund: Die Datei &lt;Kalk&gt;.json kann nicht gelesen werden");
        QTest::newRow("program error in a slot") << int(Kind::Program) << false << program;
        QTest::newRow("program error in a timer") << int(Kind::Program) << true << program;
        QTest::newRow("standard exception") << int(Kind::Standard) << false
                                            << QStringLiteral("Grund: vector::_M_range_check");
        QTest::newRow("anything else") << int(Kind::Other) << true << QStringLiteral("Grund: unbekannt");
    }

    void escapedErrorIsToldAndTheWindowGoesOn()
    {
        QFETCH(int, kind);
        QFETCH(bool, viaTimer);
        QFETCH(QString, reason);
        FailingWindow window;
        window.kind = Kind(kind);
        window.viaTimer = viaTimer;
        window.show();
        QVERIFY(kxtest::activate(window.windowHandle()));
        window.button->setFocus();
        QTRY_VERIFY(window.button->hasFocus());

        QString title, html, description;
        bool answered = false;
        kxtest::AccessibilityOn accessibility;
        kxtest::onModal<TFSB_BOX>([&](TFSB_BOX *box) {
            title = box->windowTitle();
            html = box->HTMLabel->html();
            // An alert: a screen reader reads its label.
            description = QAccessible::queryAccessibleInterface(box->HTMLabel)->text(QAccessible::Name);
            QTest::keyClick(box, Qt::Key_Return); // closed from the keyboard
            answered = true;
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unerwarteter Fehler abgefangen")));
        QTest::keyClick(window.button, Qt::Key_Space);
        QTRY_VERIFY(answered);
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QCOMPARE(title, QStringLiteral("Kalkulation"));
        QVERIFY2(html.contains(QStringLiteral("unerwarteten Fehlers abgebrochen")), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("Die Kalkulation läuft weiter")), qPrintable(html));
        QVERIFY2(html.endsWith(reason), qPrintable(html));
        QVERIFY2(description.contains(QStringLiteral("unerwarteten Fehlers")), qPrintable(description));

        // The window still has the keyboard and answers it.
        QTRY_VERIFY(window.isActiveWindow());
        QTRY_VERIFY(window.button->hasFocus());
        QTest::keyClick(window.button, Qt::Key_Tab);
        QVERIFY(window.edit->hasFocus());
        QTest::keyClicks(window.edit, QStringLiteral("weiter"));
        QCOMPARE(window.edit->text(), QStringLiteral("weiter"));
        QCOMPARE(window.clicks, 1);
    }

    // Errors that come while the box is open, or that repeat, give no pile of
    // boxes: each reason is told once, in turn.
    void eachReasonToldOnce()
    {
        Thrower first(QStringLiteral("erster")), again(QStringLiteral("erster")), second(QStringLiteral("zweiter"));
        QStringList shown;
        QTimer *waiting = nullptr;
        std::function<void(TFSB_BOX *)> answer = [&](TFSB_BOX *box) {
            shown << box->HTMLabel->html().section(QStringLiteral("Grund: "), 1);
            if (shown.size() == 1) {
                QEvent event(QEvent::User);
                QCoreApplication::sendEvent(&again, &event);
                QCoreApplication::sendEvent(&second, &event);
            }
            waiting = kxtest::onModal<TFSB_BOX>(answer);
            box->accept();
        };
        waiting = kxtest::onModal<TFSB_BOX>(answer);
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unerwarteter Fehler abgefangen")));
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&first, &event);
        QTRY_COMPARE(shown, (QStringList{QStringLiteral("erster"), QStringLiteral("zweiter")}));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCoreApplication::processEvents(); // a third box would be posted by now
        QCOMPARE(shown.size(), 2);
        delete waiting;
    }
};

int main(int argc, char *argv[])
{
    // The child of numbersFollowTheChosenLocale: a typed price as the sheet
    // reads it and writes it back.
    if (argc == 3 && std::strcmp(argv[1], kNumbersChild) == 0) {
        int childArgc = 1;
        TKXApplication app(childArgc, argv);
        const QString typed = QString::fromLocal8Bit(argv[2]);
        std::fputs(FormatNumber(u"#,0.00", TextToNumber(StripThousandSeparators(typed))).toUtf8().constData(), stdout);
        return 0;
    }
    TKXApplication app(argc, argv);
    TestKXApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_UKXApplication.moc"
