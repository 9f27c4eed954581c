#include "report/URVPages.h"

#include "files/AFileUtil.h"
#include "report/URVDocument.h"
#include "text/UErrors.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThread>
#include <QUrl>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr int kReferenceDpi = 1200;     // the one resolution every layout is made at
constexpr qreal kPointsPerInch = 72.0;
constexpr qreal kPageMarginMm = 20.0;
constexpr int kPageTextGapDivisor = 20; // the page texts keep 1/20 inch from the text area
constexpr int kPageTextPointSize = 10;
// Reference pixels by which a page's content clip is narrowed: a line that
// starts exactly at the page's lower edge belongs to the next page and must
// not be drawn here, even clipped, or its text would be in both pages.
constexpr qreal kPageEdgeTolerance = 0.5;
// Passes of keeping parts together; each lays the document out once. The
// first moves every part its estimate finds split, the later ones only mend
// what the estimate missed.
constexpr int kKeepTogetherPasses = 4;
// Parts laid out together in one document at most, unless a run needs more
// to reach a page that starts with a part. Qt's layout and drawing cost per
// paragraph grows with the size of the document it is in: a long printout is
// laid out in runs of pages, each a document of its own, to stay linear.
// What follows a run's last page of its own is laid out again in the next
// run: a run of several pages lays out less of it twice.
constexpr qsizetype kSheetParts = 40;
// A run normally ends at the first part that has to start a new page: the
// pages before it are final after one layout, where moving the part inside
// the run would lay out all that follows a second time. The first run takes
// this many parts; each later one as many as the run before used, and these
// few more, so that it reaches the next such part at little waste.
constexpr qsizetype kFirstRunParts = 16;
constexpr qsizetype kRunSpareParts = 2;
// Threads besides the caller's that lay out runs ahead (fewer on a machine
// with fewer cores).
constexpr qsizetype kLayoutThreads = 8;
// Below this many threads the caller lays out runs ahead too.
constexpr qsizetype kCallerLaysOutAheadBelow = 3;
// Pages from which a PDF is drawn by those threads too, in parts joined
// afterwards.
constexpr int kJoinedPdfPages = 8;

bool BreaksBefore(QTextFormat::PageBreakFlags policy)
{
    return policy.testFlag(QTextFormat::PageBreak_AlwaysBefore);
}

// One part of a document: from a paragraph marked with kPartStartState (or
// the document's start) to the next mark, in top-level elements.
struct TPart {
    QTextBlock block;           // the part's first top-level paragraph, or
    QTextFrame *frame = nullptr; // its first top-level frame (a table)
    qreal top = 0;
    qreal bottom = 0;
    bool pageBreak = false;
    bool marked = false;        // begins with a paragraph marked kPartStartState
    // What precedes the part keeps no space below it (a table, or a paragraph
    // without bottom margin): on a new page the part lies as at a document's
    // start.
    bool cleanStart = true;
};

// The parts with where they lie; with a limit, only that many parts and
// without their places, so the document is not laid out for them.
QList<TPart> Parts(const QTextDocument &doc, qsizetype limit = -1)
{
    QAbstractTextDocumentLayout *layout = limit < 0 ? doc.documentLayout() : nullptr;
    QList<TPart> parts;
    qreal previousBottomMargin = 0;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        QTextFrame *frame = it.currentFrame();
        const QTextBlock block = frame ? frame->firstCursorPosition().block() : it.currentBlock();
        if ((parts.isEmpty() || block.userState() == kPartStartState) && parts.size() == limit)
            break;
        const QRectF rect = !layout ? QRectF()
                            : frame ? layout->frameBoundingRect(frame)
                                    : layout->blockBoundingRect(block);
        if (parts.isEmpty() || block.userState() == kPartStartState) {
            TPart part;
            part.block = frame ? QTextBlock() : block;
            part.frame = frame;
            part.top = rect.top();
            part.bottom = rect.bottom();
            part.pageBreak = BreaksBefore(frame ? frame->frameFormat().pageBreakPolicy()
                                                : block.blockFormat().pageBreakPolicy());
            part.marked = block.userState() == kPartStartState;
            part.cleanStart = previousBottomMargin <= 0;
            parts.append(part);
        } else {
            parts.last().bottom = qMax(parts.last().bottom, rect.bottom());
        }
        previousBottomMargin = frame ? 0 : block.blockFormat().bottomMargin();
    }
    return parts;
}

// A document that begins with a table holds an empty paragraph before it,
// which is no part of the stored form: 1 when the parts begin with it.
qsizetype LeadingParagraphs(const QList<TPart> &parts)
{
    return parts.size() > 1 && !parts[0].marked && !parts[0].frame && parts[0].block.length() == 1
                   && parts[1].marked && parts[1].frame
               ? 1
               : 0;
}

void SetBreakBefore(const TPart &part, bool on)
{
    auto policy = [on](QTextFormat::PageBreakFlags flags) {
        return on ? flags | QTextFormat::PageBreak_AlwaysBefore : flags & ~QTextFormat::PageBreak_AlwaysBefore;
    };
    if (part.frame) {
        QTextFrameFormat format = part.frame->frameFormat();
        format.setPageBreakPolicy(policy(format.pageBreakPolicy()));
        part.frame->setFrameFormat(format);
        return;
    }
    QTextBlockFormat format;
    format.setPageBreakPolicy(policy(part.block.blockFormat().pageBreakPolicy()));
    QTextCursor(part.block).mergeBlockFormat(format);
}

// Whether a part lying at top would be split across pages although it fits
// on one, and so has to start a new page.
bool MustStartPage(qreal top, qreal height, qreal pageHeight)
{
    const qreal pageTop = std::floor(top / pageHeight) * pageHeight;
    return top + height > pageTop + pageHeight + kPageEdgeTolerance && height <= pageHeight
           && top > pageTop + kPageEdgeTolerance;
}

// The first part after the run's first that begins a page, laid out as it
// is: one with a page break of its own, or one that has to be moved to a new
// page. All before it is final.
struct TPageStart {
    qsizetype index = 0; // in the laid-out parts
    int pages = 0;       // pages of the run before the part's own
    bool move = false;   // the part still has to be moved to its page
    // The part lies on its new page as at a document's start: nothing before
    // it keeps space below, and a moved part begins with a table (Qt lays a
    // paragraph's top margin out differently at a document's start).
    bool clean = false;
};

std::optional<TPageStart> FirstPageStart(const QList<TPart> &parts, qsizetype lead, qreal pageHeight)
{
    for (qsizetype i = lead + 1; i < parts.size(); ++i) {
        const TPart &part = parts[i];
        if (part.pageBreak)
            return TPageStart{i, int(std::floor((part.top + kPageEdgeTolerance) / pageHeight)), false,
                              part.cleanStart};
        if (MustStartPage(part.top, part.bottom - part.top, pageHeight))
            return TPageStart{i, int(std::floor(part.top / pageHeight)) + 1, true,
                              part.cleanStart && part.frame};
    }
    return std::nullopt;
}

// Starts every part that would be split across pages, but fits on one, on a
// new page. Where each part lands is estimated from one layout, so the work
// stays linear in the document's length.
void KeepPartsTogether(QTextDocument &doc)
{
    const qreal pageHeight = doc.pageSize().height();
    if (pageHeight <= 0)
        return;
    for (int pass = 0; pass < kKeepTogetherPasses; ++pass) {
        doc.pageCount(); // lays the whole document out
        const QList<TPart> parts = Parts(doc);
        QList<const TPart *> moves;
        qreal shift = 0; // how far the moves so far push what follows
        qreal previousBottom = 0;
        for (const TPart &part : parts) {
            qreal top = part.top + shift;
            if (part.pageBreak) {
                // Already on a new page: the page after what precedes it.
                const qreal offset = part.top - std::floor(part.top / pageHeight) * pageHeight;
                top = (std::floor(previousBottom / pageHeight) + 1) * pageHeight + offset;
                shift = top - part.top;
            } else if (MustStartPage(top, part.bottom - part.top, pageHeight)) {
                moves.append(&part);
                shift += (std::floor(top / pageHeight) + 1) * pageHeight - top;
            }
            previousBottom = part.bottom + shift;
        }
        if (moves.isEmpty())
            return;
        // One edit block: the layout is redone once for all the moves.
        QTextCursor edit(&doc);
        edit.beginEditBlock();
        for (const TPart *part : moves)
            SetBreakBefore(*part, true);
        edit.endEditBlock();
    }
    doc.pageCount();
}

// A value in a cell whose lines never break (white-space:pre) and that is
// wider than its column would widen the table beyond the page; it is drawn
// smaller instead, down to this share of its size, and what still does not
// fit is cut visibly with "…".
constexpr qreal kMinFitScale = 0.6;
constexpr qreal kCssDpi = 96.0;        // HTML lengths in pixels are 1/96 inch
constexpr qreal kFitTolerancePx = 1.0; // CSS pixels kept free for rounding
const QString kEllipsis = QStringLiteral("…");

// The content width the table's column constraints give a cell, in device
// pixels; none when a spanned column has no width of its own (Qt then sizes
// it to the content) or the table lies inside another.
std::optional<qreal> CellContentWidth(const QTextDocument &doc, QTextTable *table, const QTextTableCell &cell,
                                      qreal pxScale)
{
    if (table->parentFrame() != doc.rootFrame())
        return std::nullopt;
    const QTextTableFormat format = table->format();
    const QList<QTextLength> columns = format.columnWidthConstraints();
    if (columns.size() != table->columns() || format.width().type() == QTextLength::VariableLength)
        return std::nullopt;
    const qreal pageWidth = doc.pageSize().width();
    const qreal tableWidth = format.width().type() == QTextLength::FixedLength ? format.width().rawValue() * pxScale
                                                                               : format.width().value(pageWidth);
    const qreal inner = tableWidth - (2 * format.border() + (table->columns() + 1) * format.cellSpacing()
                                      + format.leftMargin() + format.rightMargin())
                                         * pxScale;
    qreal width = 0;
    for (int c = cell.column(); c < cell.column() + cell.columnSpan(); ++c) {
        const QTextLength &length = columns[c];
        if (length.type() == QTextLength::VariableLength)
            return std::nullopt;
        width += length.type() == QTextLength::FixedLength ? length.rawValue() * pxScale : length.value(inner);
    }
    const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
    const qreal left = cellFormat.hasProperty(QTextFormat::TableCellLeftPadding) ? cellFormat.leftPadding()
                                                                                : format.cellPadding();
    const qreal right = cellFormat.hasProperty(QTextFormat::TableCellRightPadding) ? cellFormat.rightPadding()
                                                                                  : format.cellPadding();
    return width - (left + right + format.border() + kFitTolerancePx) * pxScale;
}

QFont FragmentFont(const QTextDocument &doc, const QTextFragment &fragment)
{
    return fragment.charFormat().font().resolve(doc.defaultFont());
}

qreal NaturalWidth(const QTextDocument &doc, const QTextBlock &block, const QPaintDevice *device)
{
    qreal width = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        width += QFontMetricsF(FragmentFont(doc, it.fragment()), device).horizontalAdvance(it.fragment().text());
    return width;
}

void FitUnbreakableCells(QTextDocument &doc, const QPaintDevice *device)
{
    const qreal pxScale = device->logicalDpiX() / kCssDpi;
    struct TFit {
        QTextBlock block;
        qreal available;
        qreal natural;
    };
    QList<TFit> fits;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().nonBreakableLines() || block.length() <= 1)
            continue;
        QTextCursor cursor(block);
        QTextTable *table = cursor.currentTable();
        if (!table)
            continue;
        const std::optional<qreal> available = CellContentWidth(doc, table, table->cellAt(cursor), pxScale);
        const qreal natural = NaturalWidth(doc, block, device);
        if (available && *available > 0 && natural > *available)
            fits.append({block, *available, natural});
    }
    if (fits.isEmpty())
        return;
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (const TFit &fit : fits) {
        const qreal scale = qMax(kMinFitScale, fit.available / fit.natural);
        struct TRange {
            int position, length;
            qreal pointSize;
        };
        QList<TRange> ranges;
        for (auto it = fit.block.begin(); !it.atEnd(); ++it)
            ranges.append({it.fragment().position(), it.fragment().length(),
                           FragmentFont(doc, it.fragment()).pointSizeF()});
        for (const TRange &r : ranges) {
            QTextCursor c(&doc);
            c.setPosition(r.position);
            c.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
            QTextCharFormat smaller;
            smaller.setFontPointSize(r.pointSize * scale);
            c.mergeCharFormat(smaller);
        }
        if (NaturalWidth(doc, fit.block, device) <= fit.available)
            continue;
        // Still too wide at the smallest size: cut at the end, visibly.
        const QTextCharFormat format = fit.block.begin().fragment().charFormat();
        const QFontMetricsF metrics(format.font().resolve(doc.defaultFont()), device);
        QString text = fit.block.text();
        while (!text.isEmpty() && metrics.horizontalAdvance(text + kEllipsis) > fit.available)
            text.chop(1);
        QTextCursor c(fit.block);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(text + kEllipsis, format);
    }
    edit.endEditBlock();
}

} // namespace

THFInfo::THFInfo() : font(QStringLiteral("Arial"), kPageTextPointSize)
{
    font.setStyleHint(QFont::SansSerif);
}

QString ExpandPageText(const QString &text, int pageNumber, int pageCount, const QDateTime &now)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'&' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar code = text[i + 1];
        if (code == u'&')
            out += u'&';
        else if (code == u'p')
            out += QString::number(pageNumber);
        else if (code == u'P')
            out += QString::number(pageCount);
        else if (code == u'd')
            out += ReportDate(now.date());
        else if (code == u't')
            out += QLocale().toString(now.time(), QLocale::ShortFormat);
        else {
            out += c;
            continue; // the character after the "&" is copied as ordinary text
        }
        ++i;
    }
    return out;
}

QPageLayout ReportPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kPageMarginMm, kPageMarginMm, kPageMarginMm, kPageMarginMm), QPageLayout::Millimeter);
}

namespace {

// A document moved here from the thread that laid it out brings its layout's
// timers along in a queued call: delivered now, they can be stopped here when
// the document goes.
void AdoptTimers(QTextDocument *doc)
{
    if (!doc)
        return;
    QCoreApplication::sendPostedEvents(doc, QEvent::MetaCall);
    for (QObject *child : doc->findChildren<QObject *>())
        QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
}

} // namespace

struct TReportPages::TSheet {
    std::unique_ptr<QTextDocument> doc;
    int firstPage = 0; // the first of the printout's pages this document holds
    int pageCount = 0; // pages of the document that are the printout's
    int painter = 0;   // the thread that laid it out and draws it into PDF files
};

TReportPages::TReferenceDevice TReportPages::MakeReferenceDevice(const QPageLayout &layout)
{
    TReferenceDevice device{std::make_unique<QBuffer>(), nullptr};
    device.writer = std::make_unique<QPdfWriter>(device.buffer.get());
    // The reference device is never painted on; it only fixes the layout.
    device.writer->setResolution(kReferenceDpi);
    device.writer->setPageLayout(layout);
    return device;
}

TReportPages::TReportPages(const QPageLayout &layout) : m_layout(layout)
{
    TReferenceDevice device = MakeReferenceDevice(m_layout);
    m_referenceBuffer = std::move(device.buffer);
    m_reference = std::move(device.writer);
}

TReportPages::TReportPages(const QTextDocument &source, const QPageLayout &layout) : TReportPages(layout)
{
    bool joined = false;
    for (QTextBlock block = source.begin(); block.isValid() && !joined; block = block.next())
        joined = block.userState() == kPartStartState;
    if (joined) {
        layOutParts(SplitRVFParts(SaveRVF(source)));
        return;
    }
    std::unique_ptr<QTextDocument> doc(source.clone());
    const TLinks links = takeLinksOut(*doc);
    prepare(*doc, m_reference.get(), m_layout.paintRectPixels(kReferenceDpi).size());
    const int pages = layOut(*doc, false, m_reference.get());
    addSheet(std::move(doc), pages, links);
}

TReportPages::TReportPages(const QByteArray &rvf, const QPageLayout &layout, const std::atomic_bool *cancelled)
    : TReportPages(layout)
{
    layOutParts(SplitRVFParts(rvf), cancelled);
}

TReportPages::~TReportPages()
{
    // The documents go before the threads that laid them out: Qt keeps the
    // fonts a text was laid out with in that thread's font cache.
    m_sheets.clear();
}

int TReportPages::PageCount() const
{
    return m_pageCount;
}

namespace {

// Qt writes the document's default font on the body element, and reading
// that back sets the font on every format of the document, table cells
// included; the table layout copies cell formats thousands of times per
// table. The documents laid out here have the report's default font as
// their own, so a body that only repeats it is read without it: the same
// fonts and pages, with lighter formats.
QString WithoutDefaultFontBody(const QString &head)
{
    QTextDocument empty;
    PrepareReportDocument(empty);
    static const QRegularExpression bodyOpen(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QString own = bodyOpen.match(empty.toHtml()).captured(0);
    if (own.isEmpty() || !head.endsWith(own))
        return head;
    return head.left(head.size() - own.size()) + QStringLiteral("<body>");
}

} // namespace

// What one run of parts gives: the pages it finishes, and the run to lay out
// next. Without a document the run finished no page and is laid out again
// from the same part, as many parts as next take.
struct TReportPages::TStep {
    std::unique_ptr<QTextDocument> doc;
    int pages = 0;
    TLinks links;
    qsizetype nextFirst = 0;
    qsizetype nextTake = 0;
    bool done = false;   // the run held the printout's last part
    bool steady = false; // the run ended at a page start that lies as at a document's start
    int painter = 0;     // who laid it out: 0 the caller's thread, i the pool's thread i - 1
};

TReportPages::TStep TReportPages::layOutStep(const TRVFParts &parts, qsizetype first, qsizetype take,
                                             QPdfWriter *device, const QSizeF &pageSize)
{
    TStep step;
    step.nextFirst = first;
    const qsizetype count = qMin(take, parts.bodies.size() - first);
    // Device, margin and page size come first, so the text is laid out for
    // the reference device only. The content and the changes of its
    // paragraphs' formats are one edit: an edit made after the content would
    // be laid out again. Tables are known only after the edit.
    auto doc = std::make_unique<QTextDocument>();
    prepare(*doc, device, pageSize);
    doc->setDefaultFont(ReportDefaultFont());
    {
        QTextCursor edit(doc.get());
        edit.beginEditBlock();
        doc->setHtml(HtmlFromParts(parts, first, count));
        RestoreNoWrap(*doc);
        step.links = takeLinksOut(*doc);
        edit.endEditBlock();
    }
    const bool last = first + count == parts.bodies.size();
    prepareLayout(*doc, first > 0, device);
    const int laidPages = doc->pageCount();
    const qreal pageHeight = doc->pageSize().height();
    QList<TPart> laid = Parts(*doc);
    const qsizetype lead = LeadingParagraphs(laid);
    const bool matches = laid.size() - lead == count;
    if (matches) {
        const std::optional<TPageStart> start = FirstPageStart(laid, lead, pageHeight);
        if (start && start->clean && start->pages >= 1) {
            const qsizetype used = start->index - lead;
            // Moved as keeping parts together moves it: only the little
            // that follows it in this run is laid out again.
            if (start->move) {
                QTextCursor move(doc.get());
                move.beginEditBlock();
                SetBreakBefore(laid[start->index], true);
                move.endEditBlock();
                doc->pageCount();
            }
            step.doc = std::move(doc);
            step.pages = start->pages;
            step.nextFirst = first + used;
            step.nextTake = used + kRunSpareParts;
            step.steady = true;
            return step;
        }
        if (!start && last) {
            step.doc = std::move(doc);
            step.pages = laidPages;
            step.done = true;
            return step;
        }
        if (!start) {
            step.nextTake = take * 2;
            return step;
        }
    }
    // A page start that does not lie as at a document's start: the parts
    // are kept together inside this document, and the run ends at its last
    // page of its own.
    KeepPartsTogether(*doc);
    const int pages = doc->pageCount();
    if (last) {
        step.doc = std::move(doc);
        step.pages = pages;
        step.done = true;
        return step;
    }
    laid = Parts(*doc);
    int keep = 0;
    qsizetype next = first;
    if (matches) {
        for (qsizetype i = laid.size() - 1; i > lead && keep == 0; --i) {
            if (!laid[i].pageBreak || !laid[i].cleanStart)
                continue;
            keep = int(std::floor((laid[i].top + kPageEdgeTolerance) / pageHeight));
            next = first + i - lead;
        }
    }
    if (keep < 1) {
        // No page of its own starts in this run: take more parts, or all
        // that are left when the run does not hold its parts apart.
        step.nextTake = matches ? qMax(take * 2, kSheetParts) : parts.bodies.size();
        return step;
    }
    step.doc = std::move(doc);
    step.pages = keep;
    step.nextFirst = next;
    step.nextTake = kSheetParts;
    return step;
}

// Threads that lay out the runs the printout is expected to need next while
// the caller lays out the current one. A run's pages depend only on the part
// it starts with and how many it takes, so a run laid out ahead is the one
// the caller would lay out itself; runs nobody takes are dropped.
class TReportPages::TLayoutPool {
public:
    using TKey = std::pair<qsizetype, qsizetype>; // first part, parts taken

    // callerLaysOut: the caller lays out the current run and, while it
    // waits for a thread, the runs waiting (ClaimWhileWaiting).
    TLayoutPool(TRVFParts parts, const std::vector<QPdfWriter *> &devices, const QSizeF &pageSize, bool callerLaysOut)
        : m_parts(std::move(parts)), m_pageSize(pageSize), m_owner(QThread::currentThread()),
          m_callerLaysOut(callerLaysOut)
    {
        // Threads of Qt's own: the font cache of a thread starts timers.
        m_jobs.resize(devices.size());
        for (size_t i = 0; i < devices.size(); ++i) {
            m_threads.emplace_back(QThread::create([this, i, device = devices[i]] { work(i, device); }));
            m_threads.back()->start();
        }
    }

    ~TLayoutPool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        {
            // Told under the pool's own lock, which ThreadSanitizer sees, as
            // it does not see QThread::wait().
            std::unique_lock lock(m_mutex);
            m_done.wait(lock, [this] { return m_finished == m_threads.size(); });
        }
        for (const std::unique_ptr<QThread> &thread : m_threads)
            thread->wait();
        for (auto &result : m_results)
            if (result.second)
                AdoptTimers(result.second->doc.get());
    }

    TLayoutPool(const TLayoutPool &) = delete;
    TLayoutPool &operator=(const TLayoutPool &) = delete;

    // The runs expected next, the current one first: those not laid out or
    // begun yet are queued, other waiting requests and finished runs go.
    // Where the caller lays out runs too, the current one is its own unless
    // a thread has begun it already: queued, a thread would take it while
    // the caller waits, and with one thread the runs would be laid out one
    // by one.
    void Expect(const std::vector<TKey> &keys)
    {
        std::vector<TStep> dropped; // destroyed outside the lock
        {
            const std::lock_guard lock(m_mutex);
            m_queue.clear();
            for (auto it = m_results.begin(); it != m_results.end();) {
                if (it->second && std::find(keys.begin(), keys.end(), it->first) == keys.end()) {
                    dropped.push_back(std::move(*it->second));
                    it = m_results.erase(it);
                } else {
                    ++it;
                }
            }
            for (size_t i = m_callerLaysOut ? 1 : 0; i < keys.size(); ++i)
                if (m_results.find(keys[i]) == m_results.end())
                    m_queue.push_back(keys[i]);
        }
        m_wake.notify_all();
        for (TStep &step : dropped)
            AdoptTimers(step.doc.get());
    }

    // Waits for the runs begun and drops all: the threads are idle after it.
    void Drain()
    {
        std::map<TKey, std::optional<TStep>> dropped; // destroyed outside the lock
        {
            std::unique_lock lock(m_mutex);
            m_queue.clear();
            m_done.wait(lock, [this] {
                return std::all_of(m_results.begin(), m_results.end(),
                                   [](const auto &result) { return result.second.has_value(); });
            });
            dropped.swap(m_results);
        }
        for (auto &result : dropped)
            AdoptTimers(result.second->doc.get());
    }

    // Gives thread i jobs[i] (none where empty) once the pool is drained;
    // Finish() waits for them. The threads that laid pages out draw them, so
    // that the fonts of a text are only ever used by one thread.
    void Start(std::vector<std::function<void()>> jobs)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < jobs.size() && i < m_jobs.size(); ++i) {
                if (jobs[i]) {
                    m_jobs[i] = std::move(jobs[i]);
                    ++m_jobsLeft;
                }
            }
        }
        m_wake.notify_all();
    }
    void Finish()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_jobsLeft == 0; });
    }

    // While a thread lays out the run key and every other thread is busy,
    // the caller lays out a run expected after it that no thread has begun:
    // that run's key, now marked begun, or none when key is laid out
    // already, or not begun (the caller's own), or a thread is free for what
    // waits, or nothing waits.
    std::optional<TKey> ClaimWhileWaiting(const TKey &key)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_results.find(key);
        if (!m_callerLaysOut || it == m_results.end() || it->second || m_queue.empty() || m_idle > 0)
            return std::nullopt;
        const TKey claimed = m_queue.front();
        m_queue.pop_front();
        m_results[claimed]; // begun
        return claimed;
    }

    // A run the caller laid out ahead after claiming it.
    void Put(const TKey &key, TStep step)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_results[key] = std::move(step);
        }
        m_done.notify_all();
    }

    // The run laid out by a thread, waiting while one is at it; none when no
    // thread has begun it (the caller lays it out itself).
    std::optional<TStep> Take(const TKey &key)
    {
        std::unique_lock lock(m_mutex);
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), key), m_queue.end());
        const auto it = m_results.find(key);
        if (it == m_results.end())
            return std::nullopt;
        m_done.wait(lock, [&] { return it->second.has_value(); });
        std::optional<TStep> step = std::move(it->second);
        m_results.erase(it);
        lock.unlock();
        AdoptTimers(step->doc.get());
        return step;
    }

private:
    void work(size_t index, QPdfWriter *device)
    {
        for (;;) {
            TKey key;
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [this, index] { return m_stop || m_jobs[index] || !m_queue.empty(); });
                --m_idle;
                if (m_stop) {
                    // Told under the lock: the pool may go as soon as it is released.
                    ++m_finished;
                    m_done.notify_all();
                    return;
                }
                if (m_jobs[index]) {
                    job = std::move(m_jobs[index]);
                    m_jobs[index] = nullptr;
                } else {
                    key = m_queue.front();
                    m_queue.pop_front();
                    m_results[key]; // begun
                }
            }
            if (job) {
                job();
                job = nullptr; // what it holds goes here, before it is told
                {
                    const std::lock_guard lock(m_mutex);
                    --m_jobsLeft;
                }
                m_done.notify_all();
                continue;
            }
            TStep step = layOutStep(m_parts, key.first, key.second, device, m_pageSize);
            step.painter = int(index) + 1;
            // The caller's thread draws and deletes the document.
            if (step.doc)
                step.doc->moveToThread(m_owner);
            {
                const std::lock_guard lock(m_mutex);
                m_results[key] = std::move(step);
            }
            m_done.notify_all();
        }
    }

    const TRVFParts m_parts;
    const QSizeF m_pageSize;
    QThread *const m_owner;
    const bool m_callerLaysOut;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a run was queued, or the threads are to stop
    std::condition_variable m_done; // a run was laid out
    std::deque<TKey> m_queue;
    std::map<TKey, std::optional<TStep>> m_results; // begun (empty) or laid out
    std::vector<std::function<void()>> m_jobs;      // one waiting job a thread
    size_t m_jobsLeft = 0;                          // jobs given and not yet done
    size_t m_idle = 0;                              // threads waiting for work
    bool m_stop = false;
    size_t m_finished = 0; // threads that left their work
    std::vector<std::unique_ptr<QThread>> m_threads;
};

void TReportPages::layOutParts(const TRVFParts &stored, const std::atomic_bool *cancelled)
{
    const TRVFParts parts{WithoutDefaultFontBody(stored.head), stored.bodies};
    const QSizeF pageSize = m_layout.paintRectPixels(kReferenceDpi).size();
    // Each document holds a run of whole pages: after a part that starts a
    // page of its own, nothing depends on what came before, so the next
    // document begins with that part. What follows it in this document is
    // laid out again in the next.
    TLayoutPool *pool = nullptr;
    // The cores this process may run on, not those of the machine: a
    // container or a pinned process has fewer.
    const int cores = QThread::idealThreadCount();
    const qsizetype workers = cores > 1 ? qMin<qsizetype>(kLayoutThreads, cores - 1) : 0;
    if (workers > 0 && parts.bodies.size() > kFirstRunParts) {
        std::vector<QPdfWriter *> devices;
        for (qsizetype i = 0; i < workers; ++i) {
            m_workerDevices.push_back(MakeReferenceDevice(m_layout));
            devices.push_back(m_workerDevices.back().writer.get());
        }
        m_pool = std::make_unique<TLayoutPool>(parts, devices, pageSize, workers < kCallerLaysOutAheadBelow);
        pool = m_pool.get();
    }
    const auto idle = qScopeGuard([pool] {
        if (pool)
            pool->Drain();
    });
    qsizetype first = 0;
    qsizetype take = kFirstRunParts;
    bool steady = false;
    while (first < parts.bodies.size() && !(cancelled && cancelled->load())) {
        if (pool) {
            // A run that ended at a page start of its own is most likely
            // followed by runs of as many parts.
            std::vector<TLayoutPool::TKey> expected{{first, take}};
            const qsizetype used = take - kRunSpareParts;
            for (qsizetype i = 1; steady && i <= workers && first + i * used < parts.bodies.size(); ++i)
                expected.emplace_back(first + i * used, take);
            pool->Expect(expected);
        }
        std::optional<TStep> ahead;
        if (pool) {
            // With few threads, the caller lays out what waits rather than
            // wait for a thread; with many, it would only hold up the runs
            // it takes in order.
            while (const std::optional<TLayoutPool::TKey> other = pool->ClaimWhileWaiting({first, take}))
                pool->Put(*other, layOutStep(parts, other->first, other->second, m_reference.get(), pageSize));
            ahead = pool->Take({first, take});
        }
        TStep step = ahead ? std::move(*ahead) : layOutStep(parts, first, take, m_reference.get(), pageSize);
        if (step.doc)
            addSheet(std::move(step.doc), step.pages, step.links, step.painter);
        if (step.done)
            return;
        first = step.nextFirst;
        take = step.nextTake;
        steady = step.steady;
    }
}

void TReportPages::prepare(QTextDocument &doc, QPdfWriter *device, const QSizeF &pageSize)
{
    doc.setUndoRedoEnabled(false);
    doc.documentLayout()->setPaintDevice(device);
    doc.setDocumentMargin(0);
    doc.setPageSize(pageSize);
}

TReportPages::TLinks TReportPages::takeLinksOut(QTextDocument &doc)
{
    // Qt would write its own, unusable link annotations: take the targets out
    // and add the links to the PDF afterwards.
    TLinks links;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            if (!format.anchorNames().isEmpty())
                links.anchors.append({f.position(), format.anchorNames()});
            if (format.hasProperty(QTextFormat::AnchorHref))
                links.ranges.append({f.position(), f.length(), format.anchorHref()});
        }
    }
    for (const TLinkRange &r : links.ranges) {
        QTextCursor cursor(&doc);
        cursor.setPosition(r.position);
        cursor.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        cursor.setPosition(r.position + 1); // the format of the fragment's first character
        QTextCharFormat format = cursor.charFormat();
        format.clearProperty(QTextFormat::AnchorHref);
        if (format.anchorNames().isEmpty())
            format.clearProperty(QTextFormat::IsAnchor);
        cursor.setPosition(r.position);
        cursor.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    return links;
}

int TReportPages::layOut(QTextDocument &doc, bool continued, QPdfWriter *device)
{
    prepareLayout(doc, continued, device);
    KeepPartsTogether(doc);
    return doc.pageCount();
}

void TReportPages::prepareLayout(QTextDocument &doc, bool continued, QPdfWriter *device)
{
    // A document that continues the printout begins on a new page already.
    if (continued) {
        constexpr qsizetype kLeadingParts = 2; // a leading paragraph and the first part
        const QList<TPart> parts = Parts(doc, kLeadingParts);
        for (qsizetype i = 0; i < parts.size() && i <= LeadingParagraphs(parts); ++i)
            if (parts[i].pageBreak)
                SetBreakBefore(parts[i], false);
    }
    FitUnbreakableCells(doc, device);
}

void TReportPages::addSheet(std::unique_ptr<QTextDocument> doc, int pages, const TLinks &links, int painter)
{
    const int firstPage = m_pageCount;
    const qreal pageHeight = doc->pageSize().height();
    const qreal k = kPointsPerInch / kReferenceDpi;
    const QRectF area = m_layout.paintRect(QPageLayout::Point);
    const qreal fullHeight = m_layout.fullRect(QPageLayout::Point).height();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    auto pageOf = [&](qreal y) { return qMax(0, int(std::floor(y / pageHeight))); };
    auto toPdfY = [&](qreal y, int page) { return fullHeight - (area.top() + (y - page * pageHeight) * k); };

    for (const auto &[position, names] : links.anchors) {
        const QTextBlock block = doc->findBlock(position);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        const qreal y = layout->blockBoundingRect(block).top() + (line.isValid() ? line.y() : 0);
        const int page = pageOf(y + (line.isValid() ? line.height() / 2 : 0));
        if (page >= pages)
            continue;
        for (const QString &name : names)
            m_anchors.append({name, firstPage + page, toPdfY(y, page)});
    }
    for (const TLinkRange &r : links.ranges) {
        if (r.target.isEmpty())
            continue;
        const QTextBlock block = doc->findBlock(r.position);
        const QTextLayout *text = block.layout();
        const QRectF blockRect = layout->blockBoundingRect(block);
        const int start = r.position - block.position();
        const int end = start + r.length;
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const int from = qMax(start, line.textStart());
            const int to = qMin(end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = blockRect.left() + line.cursorToX(from);
            const qreal x2 = blockRect.left() + line.cursorToX(to);
            const qreal top = blockRect.top() + line.y();
            const int page = pageOf(top + line.height() / 2);
            if (page >= pages)
                continue;
            const qreal yTop = toPdfY(top, page);
            const qreal yBottom = toPdfY(top + line.height(), page);
            m_links.append({firstPage + page, QRectF(QPointF(area.left() + qMin(x1, x2) * k, yBottom),
                                                     QPointF(area.left() + qMax(x1, x2) * k, yTop)),
                            r.target});
        }
    }
    m_sheets.push_back({std::move(doc), firstPage, pages, painter});
    m_pageCount += pages;
}

void TReportPages::PaintPage(QPainter &painter, QPagedPaintDevice &device, int page, const THFInfo &upper,
                             const THFInfo &lower, int firstPageNumber) const
{
    const int dpi = device.logicalDpiY();
    const auto sheet = std::find_if(m_sheets.begin(), m_sheets.end(), [page](const TSheet &s) {
        return page >= s.firstPage && page < s.firstPage + s.pageCount;
    });
    if (sheet != m_sheets.end()) {
        const int local = page - sheet->firstPage;
        const QSizeF pageSize = sheet->doc->pageSize();
        painter.save();
        const qreal scale = qreal(dpi) / kReferenceDpi;
        painter.scale(scale, scale);
        painter.translate(0, -local * pageSize.height());
        const QRectF clip(0, local * pageSize.height(), pageSize.width(), pageSize.height());
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip.adjusted(0, kPageEdgeTolerance, 0, -kPageEdgeTolerance);
        context.palette.setColor(QPalette::Text, Qt::black);
        sheet->doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }

    // The page texts, in the device's own pixels.
    const QRect area = m_layout.paintRectPixels(dpi);
    const int gap = dpi / kPageTextGapDivisor;
    for (const THFInfo *info : {&upper, &lower}) {
        if (info->text.isEmpty() || (page == 0 && !info->onFirstPage))
            continue;
        const QString text = ExpandPageText(info->text, firstPageNumber + page, PageCount());
        const qreal height = QFontMetricsF(info->font, &device).height();
        const qreal y = info == &upper ? -height - gap : area.height() + gap;
        const Qt::Alignment align = info->alignment == kHFLeft    ? Qt::AlignLeft
                                    : info->alignment == kHFRight ? Qt::AlignRight
                                                                  : Qt::AlignHCenter;
        painter.save();
        painter.setClipping(false);
        painter.setFont(info->font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y, area.width(), height), int(align | Qt::AlignTop) | Qt::TextSingleLine
                                                                 | Qt::TextDontClip,
                         text);
        painter.restore();
    }
}

void TReportPages::Paint(QPagedPaintDevice &device, const THFInfo &upper, const THFInfo &lower,
                         const QList<int> &pages, int firstPageNumber) const
{
    QList<int> list = pages;
    if (list.isEmpty())
        for (int i = 0; i < PageCount(); ++i)
            list.append(i);
    QPainter painter;
    if (!painter.begin(&device))
        throw EKXError(QStringLiteral("Die Seiten können nicht gezeichnet werden."));
    bool first = true;
    for (int page : list) {
        if (page < 0 || page >= PageCount())
            continue;
        if (!first)
            device.newPage();
        first = false;
        PaintPage(painter, device, page, upper, lower, firstPageNumber);
    }
    painter.end();
}

QList<QList<int>> TReportPages::pagesByPainter() const
{
    QList<QList<int>> byPainter(1);
    for (const TSheet &sheet : m_sheets) {
        if (sheet.painter >= byPainter.size())
            byPainter.resize(sheet.painter + 1);
        for (int i = 0; i < sheet.pageCount; ++i)
            byPainter[sheet.painter].append(sheet.firstPage + i);
    }
    return byPainter;
}

QByteArray TReportPages::paintPdf(const QList<int> &pages, const THFInfo &upper, const THFInfo &lower,
                                  int resolution, const QString &title) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(resolution);
        writer.setPageLayout(m_layout);
        writer.setCreator(QStringLiteral("Kalkulation"));
        writer.setTitle(title);
        Paint(writer, upper, lower, pages);
    }
    return bytes;
}

QByteArray TReportPages::PdfBytes(const THFInfo &upper, const THFInfo &lower, int resolution,
                                  const QString &title) const
{
    const QList<QList<int>> byPainter = pagesByPainter();
    const auto painters = std::count_if(byPainter.begin(), byPainter.end(), [](const QList<int> &p) { return !p.isEmpty(); });
    // Joining costs a pass over the file and a copy of the fonts each part
    // embeds: a short printout is drawn in one piece.
    if (!m_pool || painters < 2 || m_pageCount < kJoinedPdfPages)
        return paintPdf({}, upper, lower, resolution, title);

    std::vector<QByteArray> parts(size_t(byPainter.size()));
    std::vector<std::exception_ptr> failures(parts.size());
    auto paintPart = [&](size_t i) {
        try {
            parts[i] = paintPdf(byPainter[qsizetype(i)], upper, lower, resolution, title);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::function<void()>> jobs(parts.size() - 1);
    for (size_t i = 1; i < parts.size(); ++i)
        if (!byPainter[qsizetype(i)].isEmpty())
            jobs[i - 1] = [&paintPart, i] { paintPart(i); };
    m_pool->Start(std::move(jobs));
    if (!byPainter.first().isEmpty())
        paintPart(0);
    m_pool->Finish();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    QList<int> order(m_pageCount, 0);
    for (qsizetype i = 0; i < byPainter.size(); ++i)
        for (int page : byPainter[i])
            order[page] = int(i);
    try {
        return JoinPdfParts(parts, order);
    } catch (const std::exception &) {
        // libqpdf's reason is English and about its own inner workings.
        throw EKXError(QStringLiteral("Die Seiten der PDF-Datei können nicht zusammengefügt werden."));
    }
}

namespace {

// A name of an embedded font with the subset tag given instead of its own
// ("ABCDEF+Name"), or with it in front of a name without one.
std::string RetaggedFontName(const std::string &name, const std::string &tag)
{
    constexpr size_t kTagLength = 6;
    const bool tagged = name.size() > kTagLength + 1 && name[kTagLength + 1] == '+'
                        && std::all_of(name.begin() + 1, name.begin() + kTagLength + 1,
                                       [](char c) { return c >= 'A' && c <= 'Z'; });
    return "/" + tag + "+" + name.substr(tagged ? kTagLength + 2 : 1);
}

// Qt tags the fonts it embeds after their object numbers, which repeat from
// file to file: the fonts of a page from another file get tags of their own
// ("K", the file's letter, a counter), so that no two fonts of the joined
// file share a name.
void RetagFonts(QPDFPageObjectHelper &page, int file, std::set<QPDFObjGen> &done, int &counter)
{
    constexpr int kLetters = 26;
    constexpr int kCounterLetters = 4;
    QPDFObjectHandle fonts = page.getObjectHandle().getKey("/Resources").getKey("/Font");
    if (!fonts.isDictionary())
        return;
    for (const std::string &key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        if (!font.isDictionary() || !done.insert(font.getObjGen()).second)
            continue;
        std::string tag(1, 'K');
        tag += char('A' + file % kLetters);
        for (int i = 0, n = counter++; i < kCounterLetters; ++i, n /= kLetters)
            tag += char('A' + n % kLetters);
        auto retag = [&tag](QPDFObjectHandle dict, const char *key) {
            if (dict.isDictionary() && dict.getKey(key).isName())
                dict.replaceKey(key, QPDFObjectHandle::newName(RetaggedFontName(dict.getKey(key).getName(), tag)));
        };
        retag(font, "/BaseFont");
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        for (int i = 0; descendants.isArray() && i < descendants.getArrayNItems(); ++i) {
            QPDFObjectHandle descendant = descendants.getArrayItem(i);
            retag(descendant, "/BaseFont");
            retag(descendant.getKey("/FontDescriptor"), "/FontName");
        }
        retag(font.getKey("/FontDescriptor"), "/FontName");
    }
}

} // namespace

QByteArray JoinPdfParts(const std::vector<QByteArray> &parts, const QList<int> &order)
{
    if (order.isEmpty())
        return {};
    std::vector<std::unique_ptr<QPDF>> files(parts.size());
    std::vector<std::vector<QPDFPageObjectHelper>> pagesOf(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        files[i] = std::make_unique<QPDF>();
        files[i]->setSuppressWarnings(true);
        files[i]->processMemoryFile("kalkulation.pdf", parts[i].constData(), size_t(parts[i].size()));
        pagesOf[i] = QPDFPageDocumentHelper(*files[i]).getAllPages();
    }
    const size_t base = size_t(order.first());
    if (base >= files.size() || !files[base])
        throw EKXError(QStringLiteral("Die Seiten der PDF-Datei fehlen."));
    QPDFPageDocumentHelper joined(*files[base]);
    for (QPDFPageObjectHelper &page : pagesOf[base])
        joined.removePage(page);
    std::vector<size_t> next(parts.size(), 0);
    std::vector<std::set<QPDFObjGen>> retagged(parts.size());
    int counter = 0;
    for (int part : order) {
        const size_t i = size_t(part);
        if (i >= pagesOf.size() || next[i] >= pagesOf[i].size())
            throw EKXError(QStringLiteral("Die Seiten der PDF-Datei fehlen."));
        QPDFPageObjectHelper &page = pagesOf[i][next[i]++];
        if (i != base)
            RetagFonts(page, part, retagged[i], counter);
        joined.addPage(page, false);
    }
    QPDFWriter writer(*files[base]);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QByteArray AddPdfLinks(const QByteArray &bytes, const QList<TPageLink> &links, const QList<TPageAnchor> &anchors)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("kalkulation.pdf", bytes.constData(), size_t(bytes.size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    bool changed = false;
    for (const TPageLink &link : links) {
        if (link.page < 0 || size_t(link.page) >= pages.size())
            continue;
        QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
        annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        annotation.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                           link.rect.left(), link.rect.top(), link.rect.right(), link.rect.bottom())));
        annotation.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        if (link.target.startsWith(u'#')) {
            const QString name = link.target.mid(1);
            const auto anchor = std::find_if(anchors.begin(), anchors.end(),
                                             [&](const TPageAnchor &a) { return a.name == name; });
            if (anchor == anchors.end() || size_t(anchor->page) >= pages.size())
                continue; // a target without anchor gives no link
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(pages[size_t(anchor->page)].getObjectHandle());
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newNull());
            dest.appendItem(QPDFObjectHandle::newReal(anchor->top, 2));
            dest.appendItem(QPDFObjectHandle::newNull());
            annotation.replaceKey("/Dest", dest);
        } else {
            const QByteArray uri = QUrl(link.target).toEncoded();
            if (uri.isEmpty())
                continue;
            QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
            action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            action.replaceKey("/URI", QPDFObjectHandle::newString(uri.toStdString()));
            annotation.replaceKey("/A", action);
        }
        QPDFObjectHandle page = pages[size_t(link.page)].getObjectHandle();
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            page.replaceKey("/Annots", annots);
        }
        annots.appendItem(pdf.makeIndirectObject(annotation));
        changed = true;
    }
    if (!changed)
        return bytes;
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

void WriteReportPDF(const TReportPages &pages, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                    int resolution, const QString &title)
{
    QByteArray bytes = pages.PdfBytes(upper, lower, resolution, title);
    const QString shown = QDir::toNativeSeparators(fileName);
    try {
        bytes = AddPdfLinks(bytes, pages.Links(), pages.Anchors());
    } catch (const std::exception &) {
        // libqpdf's reason is English and about its own inner workings.
        throw EKXError(QStringLiteral("Die Verweise der PDF-Datei %1 können nicht gesetzt werden; "
                                      "die Datei wurde nicht geschrieben.")
                           .arg(shown));
    }
    try {
        SaveBytesAtomic(bytes, fileName);
    } catch (const EFCreateError &e) {
        throw EKXError(QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden. %2").arg(shown, e.Reason()));
    }
}

void ExportReportPDF(const QTextDocument &doc, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                     int resolution, const QString &title)
{
    WriteReportPDF(TReportPages(doc), fileName, upper, lower, resolution, title);
}

void ExportReportPDF(const QByteArray &rvf, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                     int resolution, const QString &title)
{
    WriteReportPDF(TReportPages(rvf), fileName, upper, lower, resolution, title);
}
