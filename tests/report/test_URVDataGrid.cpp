/*
 * Drives the report window TRVOutPutFrm as a user would, with clicks, keys and dialogs, and reads
 * the PDF files it writes back as text. A test loads RVF bytes into a form, or lets
 * ShowCalculationPrintout open the window, then compares the window, the messages and the PDF
 * pages with German texts. A modal window blocks the call that opens it, so a test first arms
 * WhenModal or WhenModalOf, then makes the call, and the armed action works from inside the
 * window's event loop and has to close it. The tests share m_dir with the settings stored in it,
 * and two environment variables that the test changing them must put back.
 */
#include "PdfTools.h"
#include "PrintoutSheet.h"

#include "files/uUserMode.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONStreamer.h"
#include "report/URVDataGrid.h"
#include "report/URVDocument.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "ui/dialogs/UQtTranslations.h"

#include "AccessibilitySupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QAccessible>
#include <QtTest>

#include <functional>

namespace {

// Forced breaks before the second and third paragraph give exactly three pages whatever the font
// or paper size, so tests can count pages and know which word stands on which.
QByteArray ThreePages()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(QStringLiteral("<p>Erste Seite</p><p style=\"page-break-before:always\">Zweite Seite</p>"
                               "<p style=\"page-break-before:always\">Dritte Seite</p>"));
    return SaveRVF(doc);
}

// Runs action on the next modal window once it is shown.
void WhenModal(std::function<void(QWidget *)> action)
{
    // Arm this before the call that opens the window, because that call returns only after the
    // window is closed. The timer has no parent and polls every 20 ms until it meets a modal
    // window, so every armed action needs a window of its own; a left-over timer would take the
    // window of a later test.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before action runs, so that action runs once even though it may run an event
            // loop itself.
            timer->stop();
            // The running lambda and its captured action belong to the timer's connection, so the
            // timer may go only after the lambda has returned.
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// Runs action on the next modal window of the given kind once it is shown.
template <class T>
void WhenModalOf(std::function<void(T *)> action)
{
    // Works like WhenModal but keeps polling while a modal window of another kind is active. That
    // matters when it is armed from inside a dialog that is just closing: WhenModal could still
    // meet the old dialog instead of the one that follows.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

} // namespace

// Qt Test calls initTestCase first and then the slots in the order declared here, so a later test
// finds the settings and files that earlier ones left in m_dir.
class TestURVDataGrid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void escapeCloses();
    void printPagesWithPageTexts();
    void exportDialogAppendsExtensionAndRemembersFolder();
    void exportDialogSpeaksGerman();
    void cancelledExport();
    void overwriteQuestionCoversNameWritten();
    void typedTextIsExported();
    void exportErrorIsShown();
    void exportWithoutViewerSaysWhere();
    void printoutWindow();
    void printoutWindowSections();
    void longPrintoutLoadedInSteps();
    void printoutForScreenReaderAndKeyboard();

private:
    // Removed with the test object. Tests give their files different names, so that none reads the
    // output of another.
    QTemporaryDir m_dir;
    // Held by pointer because it is created in initTestCase, after the locale is set, and not
    // together with the test object.
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
};

void TestURVDataGrid::initTestCase()
{
    // Set before any form exists, since the tests compare German captions and messages word for
    // word.
    kxtest::useGermanLocale();
    m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
    // Stays set for every test except exportWithoutViewerSaysWhere, which clears it for one export
    // and sets it again for the tests after it.
    qputenv(kNoViewerVariable, "1");
    // A skip in initTestCase skips the whole class, including tests that read no PDF. The one
    // program looked for stands for its package: printoutWindow also runs pdfinfo.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils are needed to read the PDF files back");
}

void TestURVDataGrid::window()
{
    TRVOutPutFrm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Kalvo"));
    QCOMPARE(form.minimumSize(), QSize(770, 500));
    QCOMPARE(form.FlatSpeedButton1->text(), QStringLiteral("&Drucken"));
    QCOMPARE(form.FlatSpeedButton2->text(), QStringLiteral("&Export"));
    QCOMPARE(form.fclose->text(), QStringLiteral("Schliessen"));
    // The placeholders are filled in for each page: &p becomes the page number and &P the page
    // count, so page 2 of 3 shows "2 von 3", as printPagesWithPageTexts reads it.
    QCOMPARE(form.Header.text, QStringLiteral(" &p von &P"));
    QVERIFY(form.Footer.text.isEmpty());
    QVERIFY(!form.RV->isReadOnly());
    // The extension is added only where the name has none: "/a/b" gets ".PDF", while "/a/b.pdf"
    // keeps its own in lower case. In "/a.x/b" the dot belongs to the folder, so the name still
    // counts as having no extension.
    QCOMPARE(TRVOutPutFrm::PdfFileName(QStringLiteral("/a/b")), QStringLiteral("/a/b.PDF"));
    QCOMPARE(TRVOutPutFrm::PdfFileName(QStringLiteral("/a/b.pdf")), QStringLiteral("/a/b.pdf"));
    QCOMPARE(TRVOutPutFrm::PdfFileName(QStringLiteral("/a.x/b")), QStringLiteral("/a.x/b.PDF"));
}

void TestURVDataGrid::escapeCloses()
{
    TRVOutPutFrm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Escape acts through the close button: as long as that button is disabled, the key must leave
    // the window open.
    form.fclose->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    form.fclose->setEnabled(true);
    // With the focus in the editor the key goes to the text widget first, so this shows that it
    // still closes the window from there.
    form.RV->setFocus();
    QTest::keyClick(form.RV, Qt::Key_Escape); // from the editor too
    QVERIFY(!form.isVisible());
    // The same form is shown a second time after closing, so closing may hide it but not use it
    // up.
    form.show();
    form.fclose->click();
    QVERIFY(!form.isVisible());
}

void TestURVDataGrid::printPagesWithPageTexts()
{
    TRVOutPutFrm form;
    form.LoadDocument(ThreePages());
    // A printer that writes PDF takes the same PrintTo call as a paper printer, and its pages can
    // be read back as text.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_dir.filePath(QStringLiteral("gedruckt.pdf"));
    printer.setOutputFileName(pdf);
    QVERIFY(form.PrintTo(printer));
    const QStringList pages = pdftest::PageTexts(pdf);
    QCOMPARE(pages.size(), 3);
    const QStringList names{"Erste", "Zweite", "Dritte"};
    for (int i = 0; i < 3; ++i) {
        // For i = 0 this expects "1 von 3" and "Erste Seite" on the first page, for i = 2 "3 von
        // 3" and "Dritte Seite" on the last.
        QVERIFY(pages[i].contains(QStringLiteral("%1 von 3").arg(i + 1)));
        QVERIFY(pages[i].contains(names[i] + QStringLiteral(" Seite")));
    }
    // A page range prints only its pages.
    QPageRanges ranges;
    // Page numbers in a range count from 1, so this is the page "Zweite Seite".
    ranges.addPage(2);
    printer.setPageRanges(ranges);
    // Prints to the same file name again, so the single page read next shows that the earlier
    // three were replaced.
    QVERIFY(form.PrintTo(printer));
    const QStringList second = pdftest::PageTexts(pdf);
    QCOMPARE(second.size(), 1);
    // Number and count refer to the whole document: the one page printed says "2 von 3", not "1
    // von 1".
    QVERIFY(second[0].contains(QStringLiteral("2 von 3")));
}

void TestURVDataGrid::exportDialogAppendsExtensionAndRemembersFolder()
{
    TRVOutPutFrm form;
    // The form keeps its remembered export folder in the settings here; the check further down
    // reads it back from the same place.
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    const QString folder = m_dir.filePath(QStringLiteral("export"));
    QVERIFY(QDir().mkpath(folder));
    QStringList filters;
    bool saving = false;
    // The click below returns only after the dialog has closed, so the locals captured by
    // reference are still alive when the action fills them.
    WhenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        filters = dialog->nameFilters();
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        dialog->setDirectory(folder);
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A native
        // dialog of the platform has no such child, so the tests depend on the widget dialog.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(QStringLiteral("Kalkulation"));
        // done() rather than accept(): accept() waits for the folder model
        // to load, which the offscreen platform may not finish in time.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    form.FlatSpeedButton2->click();
    QCOMPARE(filters, QStringList{QStringLiteral("PDF-Dateien (*.pdf)")});
    QVERIFY(saving);
    // The name was typed as "Kalkulation", so the extension in the file name was added by the
    // form.
    QVERIFY(QFile::exists(folder + QStringLiteral("/Kalkulation.PDF")));
    // The stored path may use the separators of the platform; it is turned back to "/" before it
    // is compared with Qt's path.
    QCOMPARE(QDir::fromNativeSeparators(ReadUserModeText(kPdfInitialDirKey, QString(), m_dir.path())), folder);

    // The next dialog starts in that folder.
    QString started;
    WhenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Read before rejecting, because the starting folder can be seen only while the dialog is
        // open.
        started = dialog->directory().absolutePath();
        dialog->reject();
    });
    form.FlatSpeedButton2->click();
    QCOMPARE(started, folder);
}

// Qt's own texts of the save dialog come from Qt's German catalogue.
void TestURVDataGrid::exportDialogSpeaksGerman()
{
    QTranslator *german = LoadQtTranslations(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY2(german, "Qt's German catalogue qtbase_de is missing (Debian: qt6-translations-l10n)");
    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    QStringList buttons;
    WhenModal([&](QWidget *modal) {
        if (auto *box = modal->findChild<QDialogButtonBox *>())
            for (QAbstractButton *b : box->buttons())
                buttons << b->text().remove(u'&');
        // Closing a dialog counts as rejecting it, so the click returns and no PDF is written.
        modal->close();
    });
    form.FlatSpeedButton2->click();
    // Removed and deleted before the checks on the buttons: a failed check leaves the test at
    // once, and the translator would then stay active for the tests that follow.
    QCoreApplication::removeTranslator(german);
    delete german;
    QVERIFY2(buttons.contains(QStringLiteral("Speichern")), qPrintable(buttons.join(u',')));
    QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join(u',')));
}

void TestURVDataGrid::cancelledExport()
{
    TRVOutPutFrm form;
    // A settings folder of its own is needed: m_dir already holds a settings file from the export
    // tests before, and the check is that cancelling creates none.
    QTemporaryDir settings;
    form.SettingsFolder = settings.path();
    WhenModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    form.FlatSpeedButton2->click();
    QVERIFY(!QFile::exists(UserModeFilePath(settings.path())));
}

// Typing "angebot" writes "angebot.PDF": when that file exists the user is
// asked about it, "Nein" leaves it alone and returns to the dialog, "Ja"
// replaces it.
void TestURVDataGrid::overwriteQuestionCoversNameWritten()
{
    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    const QString folder = m_dir.filePath(QStringLiteral("ueberschreiben"));
    QVERIFY(QDir().mkpath(folder));
    const QString existing = folder + QStringLiteral("/angebot.PDF");
    // The short content tells the two outcomes apart: "alt" means the file was left alone, a start
    // of "%PDF-" means it was replaced.
    QVERIFY(kxtest::writeFile(existing, "alt"));

    // Accepts the dialog with the name typed without an extension. No file "angebot" exists, so
    // the question can only come from a check of the name that is really written, "angebot.PDF".
    auto typeName = [&](QFileDialog *dialog) {
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("angebot"));
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    };
    // The question is answered with real keys: Enter alone must not replace
    // the file, "Ja" needs the arrow key first.
    QString question;
    QString focused; // the button Enter answers with
    // Builds the action for the question box. yes is copied because the returned function runs
    // after answer has returned; question and focused are locals of the test and outlive both
    // clicks.
    auto answer = [&question, &focused](bool yes) {
        return std::function<void(TFSB_BOX *)>([yes, &question, &focused](TFSB_BOX *box) {
            question = box->HTMLabel->html();
            QApplication::setActiveWindow(box); // over the file dialog that just closed
            QWidget *button = QApplication::focusWidget();
            QVERIFY(button);
            // Noted before any key is sent, so it names the button that has the focus when the box
            // opens.
            focused = button->objectName();
            if (yes)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    };

    // Enter: "Nein"; the dialog comes back with the name; cancelling it writes nothing.
    QString nameAgain;
    // The three actions follow the windows: file dialog, question, file dialog again. Each is
    // armed from inside the one before, so no action waits for a window before its turn.
    WhenModalOf<QFileDialog>([&](QFileDialog *dialog) {
        typeName(dialog);
        WhenModalOf<TFSB_BOX>([&](TFSB_BOX *box) {
            // answer(false) only returns a function, which is called here at once and closes the
            // box with Enter. The action for the returning dialog is armed after that, and the
            // dialog appears when control goes back to the form.
            answer(false)(box);
            WhenModalOf<QFileDialog>([&](QFileDialog *again) {
                nameAgain = again->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
                again->reject();
            });
        });
    });
    form.FlatSpeedButton2->click();
    QCOMPARE(question, QStringLiteral("Die Datei %1 ist schon vorhanden.<br>Soll sie ersetzt werden?")
                           .arg(QDir::toNativeSeparators(existing)));
    QCOMPARE(focused, QStringLiteral("BtnNo"));
    // The dialog offers the name as it was typed, "angebot", not the completed "angebot.PDF".
    QCOMPARE(nameAgain, QStringLiteral("angebot"));
    QCOMPARE(kxtest::readFile(existing), QByteArray("alt"));

    // Left, Enter: "Ja" replaces it.
    question.clear();
    WhenModalOf<QFileDialog>([&](QFileDialog *dialog) {
        typeName(dialog);
        WhenModalOf<TFSB_BOX>(answer(true));
    });
    form.FlatSpeedButton2->click();
    // question was cleared before this round, so its text shows that the user was asked a second
    // time.
    QVERIFY(question.contains(QStringLiteral("angebot.PDF")));
    QVERIFY(kxtest::readFile(existing).startsWith("%PDF-"));
    // One file in the folder means the export went into the existing file and left no second one
    // beside it, such as one without an extension.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("angebot.PDF")});
}

void TestURVDataGrid::typedTextIsExported()
{
    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.RV->setFocus();
    // The caret is moved to the end so that the typed words join the last paragraph and page 3
    // reads "Dritte Seite Nachtrag".
    form.RV->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.RV, QStringLiteral(" Nachtrag"));
    const QString pdf = m_dir.filePath(QStringLiteral("getippt.pdf"));
    // The export has to take the text from the editor; the bytes given to LoadDocument do not
    // contain the addition.
    QVERIFY(form.ExportTo(pdf));
    const QStringList pages = pdftest::PageTexts(pdf);
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages[2].contains(QStringLiteral("Dritte Seite Nachtrag")));
}

void TestURVDataGrid::exportErrorIsShown()
{
    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    // A plain file used as a folder makes writing fail for every user, even one whose rights would
    // allow writing anywhere.
    const QString blocker = m_dir.filePath(QStringLiteral("datei"));
    QVERIFY(kxtest::writeFile(blocker, "x"));
    QStringList messages;
    WhenModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<TFSB_BOX *>(modal))
            messages << box->HTMLabel->html();
        // Rejects whatever modal window appears, also an unexpected one, so the test ends with a
        // failed comparison and does not hang.
        static_cast<QDialog *>(modal)->reject();
    });
    QVERIFY(!form.ExportTo(blocker + QStringLiteral("/unter.pdf"))); // a file is no folder
    // "%1" stands twice in the text and one arg() call fills both places with the same path.
    QCOMPARE(messages, QStringList{QStringLiteral("Die PDF-Datei %1/unter.pdf kann nicht geschrieben werden. "
                                                  "%1 ist eine Datei und kein Ordner.")
                                       .arg(QDir::toNativeSeparators(blocker))});
}

// No program opens the written PDF (no viewer, xdg-open missing): the user
// learns where it was written.
void TestURVDataGrid::exportWithoutViewerSaysWhere()
{
    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(ThreePages());
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    // With PATH pointing to an empty folder no program can be found by name, which gives the same
    // result on machines with and without a PDF viewer.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv(kNoViewerVariable);
    QStringList messages;
    WhenModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<TFSB_BOX *>(modal))
            messages << box->HTMLabel->html();
        static_cast<QDialog *>(modal)->reject();
    });
    const QString pdf = m_dir.filePath(QStringLiteral("ohne-betrachter.pdf"));
    const bool written = form.ExportTo(pdf);
    // Put back before the first check, since a failed check leaves the test at once. Later tests
    // need PATH to find pdftotext and pdfinfo, and the variable to export without the viewer step.
    qputenv("PATH", path);
    qputenv(kNoViewerVariable, "1");
    // The missing viewer does not make the export fail: the result is true and the file is there,
    // the message only adds where.
    QVERIFY(written);
    QVERIFY(kxtest::readFile(pdf).startsWith("%PDF-"));
    QCOMPARE(messages, QStringList{QStringLiteral("Die PDF-Datei wurde gespeichert unter:<br>%1<br><br>Sie kann nicht "
                                                  "angezeigt werden, weil kein Programm zum Anzeigen von PDF-Dateien "
                                                  "eingerichtet ist.")
                                       .arg(QDir::toNativeSeparators(pdf))});
}

// The printout opens in the window at its first page, with the keyboard in
// the document; its PDF gets the title the headless path gives it.
void TestURVDataGrid::printoutWindow()
{
    TTestGrid grid;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    for (int i = 0; i < 4; ++i) // several pages
        FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    QTemporaryDir db;
    QWidget owner;
    owner.setGeometry(100, 120, 900, 640);
    // Starts with an old entry, so the empty log checked later shows that the call clears it and
    // does not merely add nothing.
    QStringList log{QStringLiteral("alt")};
    QString shown, firstVisible;
    QRect geometry;
    // Values the window cannot give, so the comparisons with 0 fail if the action never runs.
    int scrolled = -1, maximum = -1, caret = -1;
    bool focusInDocument = false;
    const QString pdf = m_dir.filePath(QStringLiteral("fenster.pdf"));
    WhenModal([&](QWidget *modal) {
        auto *form = qobject_cast<TRVOutPutFrm *>(modal);
        QVERIFY(form);
        // Scroll range and visible text depend on the layout of the shown window, so they are read
        // only after it is exposed and pending events are done.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QApplication::processEvents();
        shown = form->RV->toPlainText();
        geometry = form->geometry();
        scrolled = form->RV->verticalScrollBar()->value();
        maximum = form->RV->verticalScrollBar()->maximum();
        caret = form->RV->textCursor().position();
        // The point is in the coordinates of the visible area, so this finds the text at its top
        // left corner. Selecting a block can take in the paragraph separator before it, which
        // trimmed() drops.
        QTextCursor top = form->RV->cursorForPosition(QPoint(0, 0));
        top.select(QTextCursor::BlockUnderCursor);
        firstVisible = top.selectedText().trimmed();
        focusInDocument = QApplication::focusWidget() == form->RV;
        // Exported while the window is open; Escape then closes it and lets
        // ShowCalculationPrintout return.
        form->ExportTo(pdf);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    ShowCalculationPrintout(&owner, TGridPrintoutSheet<TTestGrid>(grid), db.path(), log,
                            TPrintoutOrder{QString(), QString(), QStringLiteral("A1B2")});
    QVERIFY(shown.contains(QStringLiteral("Baustelleneinrichtung")));
    QCOMPARE(geometry, owner.geometry());
    QVERIFY(log.isEmpty());
    // Without a scroll range the position 0 would prove nothing, which is why the grid was filled
    // five times.
    QVERIFY(maximum > 0); // longer than the window
    QCOMPARE(scrolled, 0);
    QCOMPARE(caret, 0);
    QCOMPARE(firstVisible, QStringLiteral("Kalkulation"));
    QVERIFY(focusInDocument);
    const QString info = pdftest::Run(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo pads its labels with a varying number of spaces, hence " +". The line end makes sure
    // that nothing follows the order's number in the title.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title: +Kalkulation A1B2\n"))), qPrintable(info));
}

// The window shows and exports the order's titles, description lines, long
// texts and subtotals, as the headless path prints them.
void TestURVDataGrid::printoutWindowSections()
{
    const QString orderFile = kxtest::sourceDir() + QStringLiteral("/data/sample-order.json");
    TTestGrid grid;
    FillSampleOrder(grid, orderFile);
    const auto document = TKXJSONStreamer::LoadDocument(orderFile);
    QVERIFY(document && document->Member(OrderMembers::Order));
    // Takes the titles and texts from the first order of the same file that filled the grid, so
    // rows and sections belong together.
    const TPrintoutOrder order = PrintoutOrderOf(document->Member(OrderMembers::Order)->GetItem(0));
    QTemporaryDir db;
    QWidget owner;
    QStringList log;
    QString shown;
    const QString pdf = m_dir.filePath(QStringLiteral("abschnitte.pdf"));
    WhenModal([&](QWidget *modal) {
        auto *form = qobject_cast<TRVOutPutFrm *>(modal);
        QVERIFY(form);
        shown = form->RV->toPlainText();
        form->ExportTo(pdf);
        form->close();
    });
    ShowCalculationPrintout(&owner, TGridPrintoutSheet<TTestGrid>(grid), db.path(), log, order);
    // The pages are joined into one text, because the test asks whether a section was printed, not
    // on which page.
    const QString exported = pdftest::PageTexts(pdf).join(QString());
    for (const QString &text : {QStringLiteral("01 Rohbauarbeiten"), QStringLiteral("Summe 02 Putzarbeiten"),
                                QStringLiteral("Alle Farbtöne nach Bemusterung durch den Bauherrn."),
                                QStringLiteral("Baustrom und Bauwasser werden vom Bauherrn gestellt."),
                                QStringLiteral("Oberfläche flügelgeglättet.")}) {
        // Each text is looked for in the window and in the PDF, so a section lost on the way to
        // either shows up by name.
        QVERIFY2(shown.contains(text), qPrintable(text));
        QVERIFY2(exported.contains(text), qPrintable(text));
    }
}

// A long printout shows its first pages at once and is added in steps; added
// up, the window holds the document the whole printout makes, and a change
// made before the last step is exported with all of the printout.
void TestURVDataGrid::longPrintoutLoadedInSteps()
{
    constexpr int kRows = 200;
    TTestGrid grid;
    FillMasonryRows(grid, kRows);
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log,
                             TPrintoutOrder{QStringLiteral("Lindenweg 12"), QStringLiteral("Anbau"), {}});
    // The reference: the same bytes loaded in one go, without a window.
    QTextDocument whole;
    LoadRVF(whole, rvf);

    TRVOutPutFrm form;
    form.SettingsFolder = m_dir.path();
    form.LoadDocument(rvf);
    QVERIFY(form.Loading());
    // Positions are numbered in tens, so row 1 is "01.0010" and row 200 is "01.2000". One shows
    // that the start is there, the other that the end is still to come.
    const QString last = QStringLiteral("01.%1").arg(kRows * 10);
    QVERIFY(form.RV->toPlainText().contains(QStringLiteral("01.0010")));
    QVERIFY(!form.RV->toPlainText().contains(last));
    QCOMPARE(form.RV->textCursor().position(), 0);
    // Text added by the loading steps must not count as a change by the user, neither now nor
    // after the last step.
    QVERIFY(!form.RV->document()->isModified());
    // Waits with the event loop running, which the loading steps need to go on.
    QTRY_VERIFY(!form.Loading());
    // The saved bytes are compared and not the plain text, so differences in formats or tables
    // between stepwise and whole loading show too.
    QCOMPARE(SaveRVF(*form.RV->document()), SaveRVF(whole));
    QVERIFY(!form.RV->document()->isModified());
    QCOMPARE(form.RV->textCursor().position(), 0);

    // Unchanged, the window exports the pages it laid out while loading,
    // once or again: those of the headless export.
    THFInfo upper, lower;
    // Header and footer must match those of the window, or the page texts would differ for that
    // reason alone.
    upper.text = kPageNumberText;
    const QString headless = m_dir.filePath(QStringLiteral("ohne-fenster.pdf"));
    ExportReportPDF(rvf, headless, upper, lower);
    const QStringList expected = pdftest::PageTexts(headless);
    QVERIFY(expected.size() > 8);
    // The second name repeats the export, so using the laid-out pages once must not use them up or
    // change them.
    for (const QString &name : {QStringLiteral("unveraendert.pdf"), QStringLiteral("nochmal.pdf")}) {
        QVERIFY(form.ExportTo(m_dir.filePath(name)));
        QCOMPARE(pdftest::PageTexts(m_dir.filePath(name)), expected);
    }

    // Closed before those pages are laid out, the window goes at once and
    // leaves nothing behind.
    {
        // Destroyed at the end of this block without the event loop having run, so loading is
        // still under way at that moment.
        TRVOutPutFrm closed;
        closed.LoadDocument(rvf);
    }

    TRVOutPutFrm changed;
    changed.SettingsFolder = m_dir.path();
    changed.LoadDocument(rvf);
    QVERIFY(changed.Loading());
    // Inserted while part of the printout is still missing, so the steps to come must keep it.
    changed.RV->textCursor().insertText(QStringLiteral("Geändert "));
    const QString pdf = m_dir.filePath(QStringLiteral("schritte.pdf"));
    // ExportTo has to bring in the rest first: Loading() is false afterwards although no event
    // loop was run here to let the steps finish.
    QVERIFY(changed.ExportTo(pdf));
    QVERIFY(!changed.Loading());
    const QString exported = pdftest::PageTexts(pdf).join(QString());
    QVERIFY(exported.contains(QStringLiteral("Geändert")));
    QVERIFY(exported.contains(last));
    QVERIFY(exported.contains(QStringLiteral("Alle Beträge in Euro ohne Umsatzsteuer.")));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestURVDataGrid)
#include "test_URVDataGrid.moc"

// A screen reader reads the printout's table cells as lines, without the
// document's cell marks, and the total on a line of its own; Tab leaves the
// text for the buttons, which tell their keys, and an export tells where the
// file went.
void TestURVDataGrid::printoutForScreenReaderAndKeyboard()
{
    TTestGrid grid;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log,
                             TPrintoutOrder{QString(), QString(), QStringLiteral("A1B2")});
    kxtest::AccessibilityOn accessibility;
    TRVOutPutFrm form;
    form.LoadDocument(rvf);
    // Loads the remaining steps now, since the character counts and line positions below hold only
    // for the complete document.
    form.FinishLoading();
    form.show();
    // Focus and Tab work only in the active window, so it is activated before the editor gets the
    // focus.
    QVERIFY(kxtest::activate(form.windowHandle()));
    form.RV->setFocus();
    QTRY_VERIFY(form.RV->hasFocus());

    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(form.RV);
    QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Ausdruck"));
    QAccessibleTextInterface *reading = text->textInterface();
    QVERIFY(reading);
    const QString all = reading->text(0, reading->characterCount());
    // QTextDocument counts one character more than the text has, the closing paragraph separator.
    // With that taken off, an offset of the screen reader equals a cursor position in the
    // document.
    QCOMPARE(all.size(), qsizetype(form.RV->document()->characterCount() - 1)); // a position for every character
    // The first two are the characters QTextDocument uses inside to mark where a frame or cell
    // begins and ends. They have to be replaced one for one, since the length checked before must
    // stay the same.
    for (const QChar mark : {QChar(0xfdd0), QChar(0xfdd1), QChar(QChar::ParagraphSeparator)})
        QVERIFY(!all.contains(mark));
    // Every line read whole: the last one of the document ends with its last
    // character, and the line around a value holds all of it.
    int start = -1;
    int end = -1;
    // The place after the last line break; a text without any would give -1 + 1 = 0, the whole
    // text as one line.
    const int lastLine = static_cast<int>(all.lastIndexOf(u'\n')) + 1;
    QCOMPARE(reading->textAtOffset(lastLine, QAccessible::LineBoundary, &start, &end), all.mid(lastLine));
    QCOMPARE(end, reading->characterCount());
    // Lines before and after join up; none lies beyond either end.
    int beforeStart = -1;
    int beforeEnd = -1;
    reading->textBeforeOffset(lastLine, QAccessible::LineBoundary, &beforeStart, &beforeEnd);
    QCOMPARE(beforeEnd, lastLine);
    reading->textAfterOffset(lastLine, QAccessible::LineBoundary, &start, &end);
    // start still held the place of the last line from the call before, so -1 shows that the call
    // reported "no such line" itself.
    QCOMPARE(start, -1);
    reading->textBeforeOffset(0, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, -1);
    const QString second = reading->textAfterOffset(0, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, static_cast<int>(all.indexOf(u'\n')) + 1);
    // The returned text has to be the same as the piece between the reported offsets, so a reader
    // can go on from them.
    QCOMPARE(second, all.mid(start, end - start));
    const int price = static_cast<int>(all.indexOf(QStringLiteral("2.450,00")));
    QVERIFY(price > 0);
    QVERIFY(reading->textAtOffset(price, QAccessible::LineBoundary, &start, &end).contains(QStringLiteral("2.450,00")));

    // Tab must move on and not be typed into the editable text, or a keyboard user could not leave
    // the document.
    QTest::keyClick(form.RV, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.FlatSpeedButton1));
    // The key comes from the caption: "&Drucken" gives Alt+D, and "&Export" below gives Alt+E.
    QCOMPARE(QAccessible::queryAccessibleInterface(form.FlatSpeedButton1)->text(QAccessible::Description),
             QStringLiteral("Alt+D"));
    // Qt delivers Shift+Tab as the key Backtab with Shift held, so it is sent that way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.RV));

    const QString pdf = m_dir.filePath(QStringLiteral("gesprochen.pdf"));
    QVERIFY(form.ExportTo(pdf));
    // The place of the file is added behind the key, so the button still tells its shortcut after
    // an export.
    QCOMPARE(QAccessible::queryAccessibleInterface(form.FlatSpeedButton2)->text(QAccessible::Description),
             QStringLiteral("Alt+E; gespeichert unter %1").arg(QDir::toNativeSeparators(pdf)));
}
