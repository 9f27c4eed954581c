#pragma once

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QTextDocument;
struct TRVFParts;

// Pages of a printout: one layout, made on a 1200-dpi reference device, is
// drawn by one routine onto printers, PDF files and previews alike, so page
// breaks and page numbers agree whatever the target's resolution.

// One page text, drawn on every page outside the text area.
struct THFInfo {
    QString text;          // with the codes &&, &p, &P, &d, &t
    QFont font;            // Arial 10 pt
    quint8 alignment = 2;  // 0 left, 1 right, 2 centred
    bool onFirstPage = true;

    THFInfo();
};

// The printout's upper page text: the page number of the page count.
inline const QString kPageNumberText = QStringLiteral(" &p von &P");

inline constexpr quint8 kHFLeft = 0;
inline constexpr quint8 kHFRight = 1;
inline constexpr quint8 kHFCenter = 2;

// The page text with its codes replaced: "&&" an ampersand, "&p" the page
// number, "&P" the page count, "&d" and "&t" the date and time in the user's
// short formats. Any other "&x" stays as it is.
QString ExpandPageText(const QString &text, int pageNumber, int pageCount, const QDateTime &now = QDateTime::currentDateTime());

// A4 portrait with 20 mm margins on all sides.
QPageLayout ReportPageLayout();

// A link of the laid-out document, in PDF points of its page (origin at the
// bottom left).
struct TPageLink {
    int page = 0;       // 0-based
    QRectF rect;        // points, y up
    QString target;     // URL, or "#name" for an anchor of the document
};

// A named anchor: its page and the top of its line in PDF points (y up).
struct TPageAnchor {
    QString name;
    int page = 0;
    qreal top = 0;
};

class TReportPages {
public:
    // Lays out a copy of the document; the document itself is not changed.
    explicit TReportPages(const QTextDocument &source, const QPageLayout &layout = ReportPageLayout());
    // Lays out an RVF text without making a document of all of it. Bytes
    // that are not RVF throw EKXError. Once *cancelled is set, the layout
    // stops after the run at hand, and the pages are only fit to be freed.
    explicit TReportPages(const QByteArray &rvf, const QPageLayout &layout = ReportPageLayout(),
                          const std::atomic_bool *cancelled = nullptr);
    ~TReportPages();
    TReportPages(const TReportPages &) = delete;
    TReportPages &operator=(const TReportPages &) = delete;

    int PageCount() const;
    const QList<TPageLink> &Links() const { return m_links; }
    const QList<TPageAnchor> &Anchors() const { return m_anchors; }
    const QPageLayout &PageLayout() const { return m_layout; }

    // Draws one page (0-based) with its page texts onto a device whose page
    // layout is PageLayout(); the painter's origin is the text area's corner.
    void PaintPage(QPainter &painter, QPagedPaintDevice &device, int page, const THFInfo &upper,
                   const THFInfo &lower, int firstPageNumber = 1) const;

    // Draws the given pages (all when empty), starting a new page between them.
    void Paint(QPagedPaintDevice &device, const THFInfo &upper, const THFInfo &lower,
               const QList<int> &pages = {}, int firstPageNumber = 1) const;

    // All pages as one PDF file. A long printout is drawn by the threads
    // that laid it out, each the pages it laid out into a file of its own,
    // and the files are joined page by page; the pages are those Paint()
    // draws. Failures throw EKXError.
    QByteArray PdfBytes(const THFInfo &upper, const THFInfo &lower, int resolution, const QString &title) const;

private:
    struct TSheet;
    struct TLinkRange {
        int position, length;
        QString target;
    };
    // The link targets and anchor names taken out of a document.
    struct TLinks {
        QList<TLinkRange> ranges;
        QList<QPair<int, QStringList>> anchors;
    };
    struct TStep;
    class TLayoutPool;
    // The pages one thread draws (the caller's thread is 0), in order.
    QList<QList<int>> pagesByPainter() const;
    QByteArray paintPdf(const QList<int> &pages, const THFInfo &upper, const THFInfo &lower, int resolution,
                        const QString &title) const;
    struct TReferenceDevice {
        std::unique_ptr<QBuffer> buffer;
        std::unique_ptr<QPdfWriter> writer;
    };

    explicit TReportPages(const QPageLayout &layout);
    static TReferenceDevice MakeReferenceDevice(const QPageLayout &layout);
    void layOutParts(const TRVFParts &parts, const std::atomic_bool *cancelled = nullptr);
    // One run of parts from first, as many as take: the pages it finishes,
    // or the run to lay out instead. Touches nothing but its own document
    // and the device, so runs can be laid out on several threads.
    static TStep layOutStep(const TRVFParts &parts, qsizetype first, qsizetype take, QPdfWriter *device,
                            const QSizeF &pageSize);
    static void prepare(QTextDocument &doc, QPdfWriter *device, const QSizeF &pageSize);
    // Qt would write its own, unusable link annotations: the targets are
    // taken out and kept for the links added to the PDF afterwards.
    static TLinks takeLinksOut(QTextDocument &doc);
    // Lays the document out with its parts kept together; its page count.
    // continued: it goes on from an earlier document's last page.
    static int layOut(QTextDocument &doc, bool continued, QPdfWriter *device);
    // What comes before the layout: the page break a continuing document
    // begins with is its previous page's, and values fitted to their cells.
    static void prepareLayout(QTextDocument &doc, bool continued, QPdfWriter *device);
    // painter: the thread that laid the document out, 0 for the caller's,
    // i for the pool's thread i - 1; it draws the document's pages too.
    void addSheet(std::unique_ptr<QTextDocument> doc, int pages, const TLinks &links, int painter = 0);

    QPageLayout m_layout;
    std::unique_ptr<QBuffer> m_referenceBuffer;
    std::unique_ptr<QPdfWriter> m_reference;
    // The reference devices of the threads that lay out runs ahead; the
    // documents they laid out keep them as their paint devices.
    std::vector<TReferenceDevice> m_workerDevices;
    // The threads that laid out runs; they wait until the pages are gone,
    // as the fonts of the text they laid out live in their font caches.
    std::unique_ptr<TLayoutPool> m_pool;
    std::vector<TSheet> m_sheets;
    QList<TPageLink> m_links;
    QList<TPageAnchor> m_anchors;
    int m_pageCount = 0;
};

// Writes the document as a PDF file: A4 pages with 20 mm margins and the page
// texts, URL links and go-to links for "#name" targets that have an anchor.
// The file is replaced in one step; failures throw EKXError with a German
// message. resolution: dots per inch of the page drawing (the layout does not
// depend on it).
void ExportReportPDF(const QTextDocument &doc, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                     int resolution = 1200, const QString &title = {});
// The same from an RVF text, without a document of all of it.
void ExportReportPDF(const QByteArray &rvf, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                     int resolution = 1200, const QString &title = {});

// The same from pages laid out already.
void WriteReportPDF(const TReportPages &pages, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                    int resolution = 1200, const QString &title = {});

// One PDF of the pages of several PDFs made by Qt: parts[i] holds the pages
// whose entry in order is i, in that order. The first page's file gives the
// document's information; the fonts of the other files are renamed so that
// no two embedded fonts share a name. Exposed for tests.
QByteArray JoinPdfParts(const std::vector<QByteArray> &parts, const QList<int> &order);

// Adds link annotations to a PDF made by Qt; exposed for tests.
QByteArray AddPdfLinks(const QByteArray &pdf, const QList<TPageLink> &links, const QList<TPageAnchor> &anchors);
