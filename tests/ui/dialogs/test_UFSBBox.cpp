/*
 * Checks the text conversions behind the message and question boxes, and how those boxes react to
 * keys, buttons, window focus and a screen reader. The conversion tests compare plain strings.
 * AskQuestion and ShowMessageBox block until their box closes, so a test first queues an action
 * with whenBoxShows and then makes the call. The action runs inside the modal loop and has to
 * close the box. What it stores in the test's local variables is checked once the call has
 * returned.
 */
#include "TestSupport.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "AccessibilitySupport.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace {

// Runs action on the box once it is shown modally; the box must be gone again
// when the call under test returns.
void whenBoxShows(std::function<void(TFSB_BOX *)> action)
{
    // The timer fires only when an event loop runs, which here is the loop of the modal call that
    // follows. whenBoxShows therefore has to come before the call that opens the box.
    QTimer::singleShot(0, [action] {
        // With nested boxes this yields the one opened last.
        auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
        // QVERIFY returns from this lambda only. The failure is recorded, but the test function
        // itself goes on once its blocked call returns.
        QVERIFY(box);
        // Without an active window QApplication::focusWidget() can be null, and the actions send
        // their keys there.
        QVERIFY(QTest::qWaitForWindowActive(box));
        action(box);
        // The failure test comes first, so after a passing action the box is not touched again.
        if (QTest::currentTestFailed() && box->isVisible())
            box->reject(); // never leave a failed test hanging in the modal loop
    });
}

// Counts the events of one type that reach a widget while it lives.
class EventCounter : public QObject {
public:
    EventCounter(QObject *watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++m_count;
        // False passes the event on, so counting does not change how the widget behaves.
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

// Both ends are included: lines(1, 3) gives "Zeile 1<br>Zeile 2<br>Zeile 3". If from is greater
// than to, the result is empty.
QString lines(int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << QStringLiteral("Zeile %1").arg(i);
    return l.join(QLatin1String("<br>"));
}

} // namespace

// Qt Test runs initTestCase first and then the other private slots. A slot with a partner ending
// in _data runs once for each row that partner adds.
class TestFSBBox : public QObject {
    Q_OBJECT

private slots:
    // Boxes opened without a title show this name, and two tests below compare against it.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Kalkulation")); }

    void markup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // The pair counts as one break; taken singly, its two characters would give
        // "Eins<br><br>Zwei".
        QTest::newRow("CR LF") << "Eins\r\nZwei" << "Eins<br>Zwei";
        QTest::newRow("BR upper") << "Eins<BR>Zwei" << "Eins<br>Zwei";
        QTest::newRow("br lower") << "Eins<br>Zwei" << "Eins<br>Zwei";
        QTest::newRow("bR mixed") << "Eins<bR>Zwei" << "Eins<br>Zwei";
        QTest::newRow("LF and CR") << "A\nB\rC" << "A<br>B<br>C";
        QTest::newRow("leading empty lines vanish") << "<br><br>Drei" << "Drei";
        QTest::newRow("inner empty line stays") << "A<br><br>B" << "A<br><br>B";
        // The unclosed tag passes through, and no closing tag is added.
        QTest::newRow("bold kept") << "<b>Jetzt speichern?" << "<b>Jetzt speichern?";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("21 lines unchanged") << lines(1, 21) << lines(1, 21);
        // The limit is 21 lines. Above it the first 21 stay, followed by a line of dots and the
        // last line, so 22 lines become 23 and nothing is saved yet. With 30 lines, 22 to 29 are
        // dropped.
        QTest::newRow("22 lines elided") << lines(1, 22) << lines(1, 21) + "<br>................<br>Zeile 22";
        QTest::newRow("30 lines elided") << lines(1, 30) << lines(1, 21) + "<br>................<br>Zeile 30";
    }

    void markup()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextToBoxMarkup(text), expected);
    }

    void richText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // Both attributes end up in one style, text colour first. The comparison is exact, so
        // order and separators matter.
        QTest::newRow("colours") << "<FONT color=#FF0000 bgcolor=#00FF00>x</FONT>"
                                 << "<span style=\"color:#FF0000;background-color:#00FF00\">x</span>";
        QTest::newRow("quoted lower case") << "<font color=\"#123456\">y</font>"
                                           << "<span style=\"color:#123456\">y</span>";
        // A colour written without the number sign gets one.
        QTest::newRow("bare hex") << "<FONT bgcolor=C0C0C0>z</FONT>"
                                  << "<span style=\"background-color:#C0C0C0\">z</span>";
        QTest::newRow("bold and break pass") << "<b>a</b><br>b" << "<b>a</b><br>b";
    }

    void richText()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(HtmlToRichText(html), expected);
    }

    void questionAnswers_data()
    {
        QTest::addColumn<bool>("noByDefault");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Enter on Ja") << false << QList<int>{Qt::Key_Return} << true;
        // The focus starts on "Ja", Right moves it to "Nein", and Enter presses whichever button
        // has it.
        QTest::newRow("Right then Enter gives Nein") << false << QList<int>{Qt::Key_Right, Qt::Key_Return} << false;
        QTest::newRow("Right Left Enter gives Ja")
            << false << QList<int>{Qt::Key_Right, Qt::Key_Left, Qt::Key_Return} << true;
        QTest::newRow("Escape") << false << QList<int>{Qt::Key_Escape} << false;
        QTest::newRow("F1 swallowed, then Escape") << false << QList<int>{Qt::Key_F1, Qt::Key_Escape} << false;
        // A question whose "Ja" destroys something: Enter gives "Nein".
        QTest::newRow("safe default: Enter on Nein") << true << QList<int>{Qt::Key_Return} << false;
        QTest::newRow("safe default: Enter key of the keypad") << true << QList<int>{Qt::Key_Enter} << false;
        QTest::newRow("safe default: Left then Enter gives Ja") << true << QList<int>{Qt::Key_Left, Qt::Key_Return}
                                                                 << true;
    }

    void questionAnswers()
    {
        QFETCH(bool, noByDefault);
        QFETCH(QList<int>, keys);
        QFETCH(bool, expected);
        whenBoxShows([keys, noByDefault](TFSB_BOX *box) {
            QCOMPARE(QApplication::focusWidget(), noByDefault ? box->BtnNo : box->BtnYes);
            // The focus widget is looked up anew for each key, because an arrow key may have moved
            // the focus.
            for (int k : keys)
                QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k));
        });
        QCOMPARE(AskQuestion(QStringLiteral("Änderungen nach Tarvex schreiben?"), QString(), QString(),
                             noByDefault ? TDefaultAnswer::No : TDefaultAnswer::Yes),
                 expected);
    }

    // A screen reader announces a message as an alert and a question as a
    // dialog, reads the text of each from its label, once, and hears the
    // focused button.
    void announcedWithItsText_data()
    {
        QTest::addColumn<bool>("question");
        // The role travels as an int, which QFETCH can handle without a registered metatype.
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("button");
        QTest::newRow("message") << false << int(QAccessible::AlertMessage) << "Schließen";
        QTest::newRow("question") << true << int(QAccessible::Dialog) << "Ja";
    }

    void announcedWithItsText()
    {
        QFETCH(bool, question);
        QFETCH(int, role);
        QFETCH(QString, button);
        const QString text = QStringLiteral("Diese Kalkulation wurde verändert!<br><b>Jetzt speichern?");
        // A start value that neither row expects, so the test fails if the action never gets this
        // far.
        QAccessible::Role seenRole = QAccessible::NoRole;
        QString name, description, focused, label;
        // Declared before the box opens, so that it is alive while the box raises its events and
        // the action reads them.
        kxtest::AccessibilityOn accessibility;
        QList<QAccessible::Event> boxEvents;
        // Capturing by reference is sound because the locals outlive the blocking call that runs
        // this action.
        whenBoxShows([&](TFSB_BOX *box) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
            seenRole = iface->role();
            name = iface->text(QAccessible::Name);
            description = iface->text(QAccessible::Description);
            // The names of all visible static texts are joined, so a text offered twice would
            // appear doubled and fail the comparison below.
            for (int i = 0; i < iface->childCount(); ++i)
                if (iface->child(i)->role() == QAccessible::StaticText && !iface->child(i)->state().invisible)
                    label += iface->child(i)->text(QAccessible::Name);
            focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name);
            // Other objects raise events too; only those of the box itself count.
            for (const kxtest::AccessibleEventRecord &e : kxtest::AccessibilityOn::events())
                if (e.object == box)
                    boxEvents << e.type;
            box->reject();
        });
        if (question)
            AskQuestion(text);
        else
            ShowMessageBox(text);
        QCOMPARE(int(seenRole), role);
        QCOMPARE(name, QStringLiteral("Kalkulation"));
        // A description beside the label would be read as well: the
        // screen-reader job hears each text once.
        QCOMPARE(label, QStringLiteral("Diese Kalkulation wurde verändert!\nJetzt speichern?"));
        QVERIFY(description.isEmpty());
        QCOMPARE(focused, button);
        // Only a message may raise the alert event; a question must not.
        QCOMPARE(boxEvents.contains(QAccessible::Alert), !question);
    }

    // Closing the window counts as "Nein". The second half asks the same question and clicks "Ja",
    // which shows that the answer depends on how the box was closed.
    void questionClosedByWindow()
    {
        whenBoxShows([](TFSB_BOX *box) { box->close(); });
        QVERIFY(!AskQuestion(QStringLiteral("Frage")));
        whenBoxShows([](TFSB_BOX *box) { box->BtnYes->click(); });
        QVERIFY(AskQuestion(QStringLiteral("Frage")));
    }

    void messageClosesOnPlainKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("letter") << int(Qt::Key_A);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void messageClosesOnPlainKeys()
    {
        QFETCH(int, key);
        bool shiftKeptOpen = false;
        bool ctrlKeptOpen = false;
        whenBoxShows([&, key](TFSB_BOX *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Kalkulation"));
            QVERIFY(box->MessageBar->isVisible());
            QVERIFY(!box->QuestionBar->isVisible());
            QVERIFY(!box->BtnHelp->isVisible());
            QTest::keyClick(box->BtnClose, Qt::Key_Shift, Qt::ShiftModifier);
            // Recorded at once, since the last key closes the box and visibility would then say
            // nothing about Shift.
            shiftKeptOpen = box->isVisible();
            QTest::keyClick(box->BtnClose, Qt::Key_C, Qt::ControlModifier);
            ctrlKeptOpen = box->isVisible();
            QTest::keyClick(box->BtnClose, static_cast<Qt::Key>(key));
        });
        ShowMessageBox(QStringLiteral("Datenübergabe fehlerhaft!"));
        QVERIFY(shiftKeptOpen);
        QVERIFY(ctrlKeptOpen);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void helpGrowsOnce()
    {
        int before = 0, after = 0, again = 0;
        bool disabled = false;
        whenBoxShows([&](TFSB_BOX *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Titel"));
            QVERIFY(box->BtnHelp->isVisible());
            before = box->height();
            box->BtnHelp->click();
            after = box->height();
            disabled = !box->BtnHelp->isEnabled();
            // click() on a disabled button does nothing, so the height has to stay as it was after
            // the first click.
            box->BtnHelp->click();
            again = box->height();
            QVERIFY(box->HelpArea->isVisible());
            // Line breaks in the help text are converted as well: CR LF arrives as one break tag.
            QCOMPARE(box->HelpLabel->html(), QStringLiteral("Erste<br>Zweite"));
            box->BtnClose->click();
        });
        ShowMessageBox(QStringLiteral("Text"), QStringLiteral("Erste\r\nZweite"), QStringLiteral("Titel"));
        QVERIFY(after > before);
        QVERIFY(disabled);
        QCOMPARE(again, after);
    }

    // A box keeps itself in front of other windows, but a box opened over it
    // keeps the front until it is answered.
    void staysInFrontUnlessABoxIsOverIt()
    {
        QWidget other;
        other.setWindowTitle(QStringLiteral("Anderes Fenster"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int outerDeactivations = 0;
        bool innerKeptFront = false;
        bool otherLostFront = false;
        whenBoxShows([&](TFSB_BOX *outer) {
            other.activateWindow();
            // Activation is asynchronous, so this waits until the box has taken the front back
            // from the other window.
            QTRY_VERIFY(outer->isActiveWindow());
            otherLostFront = !other.isActiveWindow();

            // Counting starts only now, so the loss of focus to the other window is left out. The
            // one deactivation expected at the end comes from the inner box opening; a struggle
            // for the front would add more.
            EventCounter deactivations(outer, QEvent::WindowDeactivate);
            // Queued from within the outer action, so it fires in the inner box's loop and finds
            // that box as the active modal widget.
            whenBoxShows([&](TFSB_BOX *inner) {
                // Let a box that wanted the front back have its turn first.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                innerKeptFront = inner->isActiveWindow();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            ShowMessageBox(QStringLiteral("Über der Frage"));
            outerDeactivations = deactivations.count();
            QTRY_VERIFY(outer->isActiveWindow());
            // Enter lands on "Ja", the default button, which is why AskQuestion is expected to
            // return true.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(AskQuestion(QStringLiteral("Frage")));
        QVERIFY(otherLostFront);
        QVERIFY(innerKeptFront);
        QCOMPARE(outerDeactivations, 1);
    }

    // The boxes are never shown, so their sizes must already be right after construction.
    void heightFollowsText()
    {
        TFSB_BOX one(TFSB_BOX::Kind::Message, QStringLiteral("Eine Zeile"), QString(), QString());
        TFSB_BOX many(TFSB_BOX::Kind::Message, lines(1, 10), QString(), QString());
        TFSB_BOX empty(TFSB_BOX::Kind::Question, QString(), QString(), QString());
        QVERIFY(many.height() > one.height());
        // The box is its label plus a fixed 37 pixels: a label 20 high would give a box of 57.
        QCOMPARE(one.height(), one.HTMLabel->height() + 37);
        QCOMPARE(empty.QuestionBar->y(), empty.HTMLabel->height() + 2);
    }
};

// The moc output is included below because a class with Q_OBJECT defined in a source file needs
// its meta-object code in the same unit.
QTEST_MAIN(TestFSBBox)
#include "test_UFSBBox.moc"
