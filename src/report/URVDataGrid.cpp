#include "report/URVDataGrid.h"

#include "files/uUserMode.h"
#include "files/xCursor.h"
#include "report/UCalcPrintout.h"
#include "report/URVDocument.h"
#include "text/UErrors.h"
#include "ui/dialogs/UEnterClicks.h"
#include "ui/dialogs/UAccessibleText.h"
#include "ui/dialogs/UFSBBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace {

constexpr int kMinWidth = 770;
constexpr int kMinHeight = 500;
constexpr int kTopPanelHeight = 13;
constexpr int kTopRightPanelWidth = 234;
constexpr int kBottomPanelHeight = 46;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 35;
constexpr int kCloseButtonWidth = 96;
constexpr int kClosePanelWidth = 110;
constexpr int kFormFontPointSize = 9;
constexpr int kPdfResolution = 1200; // dots per inch of the exported pages
// Parts (positions, titles) of a printout added to the window at a time: the
// first pages show at once, each step keeps the window responsive, and the
// HTML reader never holds more than one step's elements (for a whole long
// printout it would need several times the memory of its pages).
constexpr qsizetype kLoadStepParts = 32;
// Qt goes through the whole document for the tables after each step that
// adds some: steps grow with the document, by this share of what it holds,
// so that work stays linear in the printout's length.
constexpr qsizetype kLoadStepShare = 4;
// Steps read from HTML ahead of the one the window adds: enough to keep the
// reader busy while the window lays a step out.
constexpr size_t kStepsReadAhead = 2;

// Where a step may end: before a part that begins with a table. Added after
// the document's last paragraph, it lies as in the whole document's HTML; a
// paragraph added there would lose its own margins to that paragraph.
bool StartsWithTable(const QString &body)
{
    return QStringView(body).trimmed().startsWith(QLatin1String("<table"), Qt::CaseInsensitive);
}

// The number of parts from first that make the next step.
qsizetype StepParts(const TRVFParts &parts, qsizetype first)
{
    qsizetype count = qMin(qMax(kLoadStepParts, first / kLoadStepShare), parts.bodies.size() - first);
    while (first + count < parts.bodies.size() && !StartsWithTable(parts.bodies[first + count]))
        ++count;
    return count;
}


QWidget *Panel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    return panel;
}

QPushButton *FlatButton(const QString &caption, const QString &icon, int width, QWidget *parent)
{
    auto *button = new QPushButton(QIcon::fromTheme(icon), caption, parent);
    button->setFlat(true);
    button->setFixedSize(width, kButtonHeight);
    button->setAutoDefault(false);
    ClickOnEnter(button);
    return button;
}

} // namespace

// The steps of a long printout still to be added, read from HTML on a thread
// of their own while the window lays out the steps before: that thread reads
// only the printout's parts, never the window's document. The window takes
// the steps in order; a few are read ahead.
class TRVOutPutFrm::TStepReader {
public:
    TStepReader(const TRVFParts &parts, qsizetype first) : m_parts(parts)
    {
        m_thread.reset(QThread::create([this, first] { read(first); }));
        m_thread->start();
    }

    ~TStepReader()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        {
            // Told under the reader's own lock, which ThreadSanitizer sees, as
            // it does not see QThread::wait().
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_finished; });
        }
        m_thread->wait();
    }

    TStepReader(const TStepReader &) = delete;
    TStepReader &operator=(const TStepReader &) = delete;

    // The next step: its parts and what the HTML reader made of them, as
    // QTextCursor::insertHtml would insert it.
    std::pair<qsizetype, QTextDocumentFragment> Next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        std::pair<qsizetype, QTextDocumentFragment> step = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return step;
    }

private:
    void read(qsizetype first)
    {
        readSteps(first);
        // Told under the lock: the reader may go as soon as it is released.
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    void readSteps(qsizetype first)
    {
        // insertHtml reads with the window's document as the provider of
        // resources and of a default style sheet; it has neither.
        QTextDocument provider;
        while (first < m_parts.bodies.size()) {
            const qsizetype count = StepParts(m_parts, first);
            QTextDocumentFragment fragment =
                QTextDocumentFragment::fromHtml(HtmlFromParts(m_parts, first, count), &provider);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kStepsReadAhead; });
            if (m_stop)
                return;
            m_ready.emplace_back(count, std::move(fragment));
            lock.unlock();
            m_changed.notify_all();
            first += count;
        }
    }

    const TRVFParts m_parts;
    std::mutex m_mutex;
    std::condition_variable m_changed; // a step was read or taken, or the reader is to stop
    std::deque<std::pair<qsizetype, QTextDocumentFragment>> m_ready;
    bool m_stop = false;
    bool m_finished = false; // the thread has left its work
    std::unique_ptr<QThread> m_thread;
};

// The pages of the loaded printout for the export, laid out on a thread of
// their own while the window loads and the user reads: the export then only
// draws them. The pages are made and freed on that thread, which waits in
// between: their documents are its objects, and the fonts of what it laid
// out live in its font cache.
class TRVOutPutFrm::TPagesAhead {
public:
    explicit TPagesAhead(const QByteArray &rvf)
    {
        m_thread.reset(QThread::create([this, rvf] { run(rvf); }));
        m_thread->start();
    }

    ~TPagesAhead()
    {
        m_cancelled = true; // a layout still at work stops after its run
        {
            std::unique_lock lock(m_mutex);
            m_release = true;
            m_changed.notify_all();
            // Told under the lock, which ThreadSanitizer sees, as it does not
            // see QThread::wait().
            m_changed.wait(lock, [this] { return m_finished; });
        }
        m_thread->wait();
    }

    TPagesAhead(const TPagesAhead &) = delete;
    TPagesAhead &operator=(const TPagesAhead &) = delete;

    // The pages, waiting while they are laid out; what their layout threw.
    const TReportPages &Get()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        return *m_pages;
    }

private:
    void run(const QByteArray &rvf)
    {
        std::unique_ptr<TReportPages> pages;
        std::exception_ptr failure;
        try {
            pages = std::make_unique<TReportPages>(rvf, ReportPageLayout(), &m_cancelled);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(m_mutex);
        m_pages = std::move(pages);
        m_failure = failure;
        m_ready = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_release; });
        pages = std::move(m_pages);
        lock.unlock();
        pages.reset();
        lock.lock();
        m_finished = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<TReportPages> m_pages;
    std::exception_ptr m_failure;
    std::atomic_bool m_cancelled = false;
    bool m_ready = false;    // laid out, or failed
    bool m_release = false;  // the window needs them no more
    bool m_finished = false; // freed, the thread is leaving
    std::unique_ptr<QThread> m_thread;
};

TRVOutPutFrm::TRVOutPutFrm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Kalvo"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(kMinWidth, kMinHeight);
    QFont formFont(QStringLiteral("Tahoma"), kFormFontPointSize);
    setFont(formFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel4 = Panel(this);
    Panel4->setFixedHeight(kTopPanelHeight);
    auto *top = new QHBoxLayout(Panel4);
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch();
    Panel7 = Panel(Panel4);
    Panel7->setFixedWidth(kTopRightPanelWidth);
    top->addWidget(Panel7);
    layout->addWidget(Panel4);

    PRV = Panel(this);
    auto *middle = new QVBoxLayout(PRV);
    middle->setContentsMargins(0, 0, 0, 0);
    InstallTextAccessibility();
    RV = new QTextEdit(PRV);
    RV->setAcceptRichText(true);
    // Tab goes on to the buttons instead of into the text: the keyboard and
    // a screen reader reach them without knowing their Alt keys.
    RV->setTabChangesFocus(true);
    RV->setAccessibleName(QStringLiteral("Ausdruck"));
    RV->setAccessibleDescription(
        QStringLiteral("Tab führt zu Drucken (Alt+D), Export (Alt+E) und Schliessen (Escape)"));
    RV->document()->setDefaultFont(ReportDefaultFont());
    middle->addWidget(RV);
    layout->addWidget(PRV, 1);
    RV->setFocus(); // the keyboard reads and corrects the printout first

    Panel3 = Panel(this);
    Panel3->setFixedHeight(kBottomPanelHeight);
    auto *bottom = new QHBoxLayout(Panel3);
    bottom->setContentsMargins(4, 0, 0, 0);
    FlatSpeedButton1 = FlatButton(QStringLiteral("&Drucken"), QStringLiteral("document-print"), kButtonWidth, Panel3);
    FlatSpeedButton2 = FlatButton(QStringLiteral("&Export"), QStringLiteral("document-save-as"), kButtonWidth, Panel3);
    bottom->addWidget(FlatSpeedButton1);
    bottom->addWidget(FlatSpeedButton2);
    bottom->addStretch();
    Panel5 = Panel(Panel3);
    Panel5->setFixedWidth(kClosePanelWidth);
    auto *closeBox = new QHBoxLayout(Panel5);
    closeBox->setContentsMargins(0, 0, 0, 0);
    fclose = FlatButton(QStringLiteral("Schliessen"), QStringLiteral("window-close"), kCloseButtonWidth, Panel5);
    FlatSpeedButton1->setAccessibleDescription(QStringLiteral("Alt+D"));
    FlatSpeedButton2->setAccessibleDescription(QStringLiteral("Alt+E"));
    fclose->setAccessibleDescription(QStringLiteral("Escape"));
    closeBox->addWidget(fclose);
    closeBox->addWidget(new QSizeGrip(Panel5), 0, Qt::AlignBottom | Qt::AlignRight);
    bottom->addWidget(Panel5);
    layout->addWidget(Panel3);

    Header.text = kPageNumberText;
    Header.alignment = kHFCenter;
    Footer.alignment = kHFCenter;

    m_loadTimer = new QTimer(this);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &TRVOutPutFrm::loadNext);

    connect(FlatSpeedButton1, &QPushButton::clicked, this, &TRVOutPutFrm::FlatSpeedButton1Click);
    connect(FlatSpeedButton2, &QPushButton::clicked, this, &TRVOutPutFrm::FlatSpeedButton2Click);
    connect(fclose, &QPushButton::clicked, this, &TRVOutPutFrm::fcloseClick);
}

TRVOutPutFrm::~TRVOutPutFrm() = default;

bool TRVOutPutFrm::Loading() const
{
    return m_pending != nullptr;
}

void TRVOutPutFrm::FinishLoading()
{
    while (loadNext()) {
    }
}

bool TRVOutPutFrm::loadNext()
{
    if (!m_pending)
        return false;
    const TRVFParts &parts = *m_pending;
    auto [count, fragment] = m_reader->Next();
    QTextDocument *doc = RV->document();
    const bool changed = doc->isModified();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    const int from = end.position();
    // One edit: the added text is laid out once, with its formats restored.
    end.beginEditBlock();
    end.insertFragment(fragment);
    RestoreNoWrap(*doc, from);
    end.endEditBlock();
    doc->setModified(changed);
    m_nextPart += count;
    if (m_nextPart < parts.bodies.size())
        return true;
    m_reader.reset();
    m_pending.reset();
    m_loadTimer->stop();
    doc->setUndoRedoEnabled(true);
    return false;
}

void TRVOutPutFrm::LoadDocument(const QByteArray &rvf)
{
    // The first step is read before the editor has the document, which it
    // then lays out once; the timer adds the others.
    m_loadTimer->stop();
    m_reader.reset();
    m_pending.reset();
    m_ahead.reset();
    m_pages.reset();
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    if (!rvf.isEmpty()) {
        auto parts = std::make_unique<TRVFParts>(SplitRVFParts(rvf));
        const qsizetype count = StepParts(*parts, 0);
        if (count < parts->bodies.size()) {
            // The first step holds the head, so title, margins and styles
            // are those of the whole printout.
            LoadRVF(*doc, QByteArray(kRVFSignature) + '\n' + HtmlFromParts(*parts, 0, count).toUtf8());
            m_pending = std::move(parts);
            m_nextPart = count;
            m_reader = std::make_unique<TStepReader>(*m_pending, m_nextPart);
        } else {
            LoadRVF(*doc, rvf);
        }
    } else {
        LoadRVF(*doc, rvf);
    }
    if (!m_pending)
        doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    // The editor deletes a document of its own; one loaded here before is
    // the window's to delete.
    const QPointer<QTextDocument> previous = RV->document();
    doc->setParent(RV);
    RV->setDocument(doc.release());
    if (previous && previous->parent() == RV)
        delete previous;
    m_loaded = rvf;
    if (!rvf.isEmpty())
        m_ahead = std::make_unique<TPagesAhead>(rvf);
    // The new content pushed the caret to its end: the preview opens at page 1.
    RV->moveCursor(QTextCursor::Start);
    RV->ensureCursorVisible();
    // Before the window is shown its view is too small for the first line.
    RV->verticalScrollBar()->setValue(RV->verticalScrollBar()->minimum());
    if (m_pending)
        m_loadTimer->start();
}

void TRVOutPutFrm::FlatSpeedButton1Click()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        PrintTo(printer);
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()));
    }
}

bool TRVOutPutFrm::PrintTo(QPrinter &printer)
{
    TBusyCursor busy;
    QPageLayout layout = ReportPageLayout();
    if (!printer.setPageLayout(layout)) {
        // The printer cannot print that close to the edge: keep its minimum.
        const QMarginsF minimum = printer.pageLayout().minimumMargins();
        const QMarginsF wanted = layout.margins(QPageLayout::Point);
        layout.setUnits(QPageLayout::Point);
        layout.setMargins(QMarginsF(qMax(minimum.left(), wanted.left()), qMax(minimum.top(), wanted.top()),
                                    qMax(minimum.right(), wanted.right()), qMax(minimum.bottom(), wanted.bottom())));
        if (!printer.setPageLayout(layout))
            throw EKXError(QStringLiteral("Der Drucker nimmt das Seitenformat A4 nicht an."));
    }
    const TReportPages &pages = Pages(printer.pageLayout());
    if (pages.PageCount() < 1)
        return false;
    QList<int> list;
    const QPageRanges ranges = printer.pageRanges();
    for (int i = 0; i < pages.PageCount(); ++i)
        if (ranges.isEmpty() || ranges.contains(FirstPageNumber + i))
            list.append(i);
    if (list.isEmpty())
        return false;
    printer.setDocName(windowTitle());
    printer.setCopyCount(1);
    printer.setCollateCopies(false);
    pages.Paint(printer, Header, Footer, list, FirstPageNumber);
    return true;
}

const TReportPages &TRVOutPutFrm::Pages(const QPageLayout &layout)
{
    m_pages.reset();
    if (!m_loaded.isEmpty() && !RV->document()->isModified()) {
        if (m_ahead && layout.isEquivalentTo(ReportPageLayout()))
            return m_ahead->Get();
        m_pages = std::make_unique<TReportPages>(m_loaded, layout);
        return *m_pages;
    }
    // Changed by the user: the pages laid out ahead are not the printout's.
    m_ahead.reset();
    FinishLoading();
    m_pages = std::make_unique<TReportPages>(*RV->document(), layout);
    return *m_pages;
}

QString TRVOutPutFrm::PdfFileName(const QString &chosen)
{
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".PDF") : chosen;
}

void TRVOutPutFrm::FlatSpeedButton2Click()
{
    QString folder = ReadUserModeText(kPdfInitialDirKey, QString(), SettingsFolder);
    QString name;
    for (;;) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("PDF-Dateien (*.pdf)"));
        // The dialog would ask about the name typed, not about the one
        // written when ".PDF" is appended: the question is asked below.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setDirectory(folder);
        dialog.selectFile(name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString chosen = dialog.selectedFiles().constFirst();
        const QString fileName = PdfFileName(chosen);
        if (!QFileInfo::exists(fileName)
            || AskQuestion(QStringLiteral("Die Datei %1 ist schon vorhanden.<br>Soll sie ersetzt werden?")
                               .arg(QDir::toNativeSeparators(fileName).toHtmlEscaped()),
                           QString(), QString(), TDefaultAnswer::No)) {
            ExportTo(fileName);
            return;
        }
        folder = QFileInfo(fileName).absolutePath();
        name = QFileInfo(chosen).fileName();
    }
}

bool TRVOutPutFrm::ExportTo(const QString &chosen)
{
    const QString fileName = PdfFileName(chosen);
    WriteUserModeText(kPdfInitialDirKey, QDir::toNativeSeparators(QFileInfo(fileName).absolutePath()),
                      SettingsFolder);
    try {
        TBusyCursor busy;
        const QString title = RV->document()->metaInformation(QTextDocument::DocumentTitle);
        WriteReportPDF(Pages(ReportPageLayout()), fileName, Header, Footer, kPdfResolution,
                       title.isEmpty() ? TPrintoutOrder().Title() : title);
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()));
        return false;
    }
    // Told on the button too: a viewer that opens says nothing of where the
    // file went, and a screen reader hears the change on the focused button.
    FlatSpeedButton2->setAccessibleDescription(
        QStringLiteral("Alt+E; gespeichert unter %1").arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath())));
    if (qgetenv(kNoViewerVariable) != "1" && !QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
        ShowMessageBox(NoViewerMessage(fileName));
    return true;
}

QString TRVOutPutFrm::NoViewerMessage(const QString &fileName)
{
    return QStringLiteral("Die PDF-Datei wurde gespeichert unter:<br>%1<br><br>"
                          "Sie kann nicht angezeigt werden, weil kein Programm zum Anzeigen von PDF-Dateien "
                          "eingerichtet ist.")
        .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()).toHtmlEscaped());
}

void TRVOutPutFrm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (fclose->isEnabled())
            fcloseClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TRVOutPutFrm::fcloseClick()
{
    reject();
}

void ShowCalculationPrintout(QWidget *owner, const TPrintoutSheet &sheet, const QString &dbPath,
                             QStringList &printLines, const TPrintoutOrder &order)
{
    QByteArray rvf;
    TRVOutPutFrm window(owner);
    try {
        BuildCalculationPrintout(sheet, dbPath, rvf, printLines, order);
        window.LoadDocument(rvf);
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()));
        return;
    }
    if (owner)
        window.setGeometry(owner->geometry());
    window.exec();
}
