#include "report/URVPages.h"

#include "files/AFileUtil.h"
#include "report/URVDocument.h"
#include "text/UErrors.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>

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
};

QList<TPart> Parts(const QTextDocument &doc)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    QList<TPart> parts;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        QTextFrame *frame = it.currentFrame();
        const QTextBlock block = frame ? frame->firstCursorPosition().block() : it.currentBlock();
        const QRectF rect = frame ? layout->frameBoundingRect(frame) : layout->blockBoundingRect(block);
        if (parts.isEmpty() || block.userState() == kPartStartState) {
            TPart part;
            part.block = frame ? QTextBlock() : block;
            part.frame = frame;
            part.top = rect.top();
            part.bottom = rect.bottom();
            part.pageBreak = BreaksBefore(frame ? frame->frameFormat().pageBreakPolicy()
                                                : block.blockFormat().pageBreakPolicy());
            parts.append(part);
        } else {
            parts.last().bottom = qMax(parts.last().bottom, rect.bottom());
        }
    }
    return parts;
}

void BreakBefore(const TPart &part)
{
    if (part.frame) {
        QTextFrameFormat format = part.frame->frameFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        part.frame->setFrameFormat(format);
        return;
    }
    QTextBlockFormat format;
    format.setPageBreakPolicy(part.block.blockFormat().pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(part.block).mergeBlockFormat(format);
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
            } else {
                const qreal pageTop = std::floor(top / pageHeight) * pageHeight;
                const qreal pageEnd = pageTop + pageHeight;
                const qreal height = part.bottom - part.top;
                if (top + height > pageEnd + kPageEdgeTolerance && height <= pageHeight
                    && top > pageTop + kPageEdgeTolerance) {
                    moves.append(&part);
                    shift += pageEnd - top;
                }
            }
            previousBottom = part.bottom + shift;
        }
        if (moves.isEmpty())
            return;
        // One edit block: the layout is redone once for all the moves.
        QTextCursor edit(&doc);
        edit.beginEditBlock();
        for (const TPart *part : moves)
            BreakBefore(*part);
        edit.endEditBlock();
    }
    doc.pageCount();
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

TReportPages::TReportPages(const QTextDocument &source, const QPageLayout &layout)
    : m_layout(layout),
      m_referenceBuffer(std::make_unique<QBuffer>()),
      m_reference(std::make_unique<QPdfWriter>(m_referenceBuffer.get())),
      m_doc(source.clone())
{
    // The reference device is never painted on; it only fixes the layout.
    m_reference->setResolution(kReferenceDpi);
    m_reference->setPageLayout(m_layout);
    m_doc->setUndoRedoEnabled(false);
    // clone() leaves the blocks' user states behind: carry the part marks over.
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next())
        if (block.userState() == kPartStartState)
            m_doc->findBlock(block.position()).setUserState(kPartStartState);
    collectLinks();
}

TReportPages::~TReportPages() = default;

int TReportPages::PageCount() const
{
    return m_pageCount;
}

void TReportPages::collectLinks()
{
    // Qt would write its own, unusable link annotations: take the targets out
    // of the copy and add the links to the PDF afterwards.
    struct TRange {
        int position, length;
        QString target;
    };
    QList<TRange> ranges;
    QList<QPair<int, QStringList>> anchorPositions;
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            if (!format.anchorNames().isEmpty())
                anchorPositions.append({f.position(), format.anchorNames()});
            if (format.hasProperty(QTextFormat::AnchorHref))
                ranges.append({f.position(), f.length(), format.anchorHref()});
        }
    }
    for (const TRange &r : ranges) {
        QTextCursor cursor(m_doc.get());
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

    // Lay out once, completely, after the last change: a change made after
    // the layout would only be laid out step by step.
    m_doc->documentLayout()->setPaintDevice(m_reference.get());
    m_doc->setDocumentMargin(0);
    m_doc->setPageSize(m_layout.paintRectPixels(kReferenceDpi).size());
    KeepPartsTogether(*m_doc);
    m_pageCount = m_doc->pageCount();

    const qreal pageHeight = m_doc->pageSize().height();
    const qreal k = kPointsPerInch / kReferenceDpi;
    const QRectF area = m_layout.paintRect(QPageLayout::Point);
    const qreal fullHeight = m_layout.fullRect(QPageLayout::Point).height();
    QAbstractTextDocumentLayout *layout = m_doc->documentLayout();
    auto pageOf = [&](qreal y) { return qMax(0, int(std::floor(y / pageHeight))); };
    auto toPdfY = [&](qreal y, int page) { return fullHeight - (area.top() + (y - page * pageHeight) * k); };

    for (const auto &[position, names] : anchorPositions) {
        const QTextBlock block = m_doc->findBlock(position);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        const qreal y = layout->blockBoundingRect(block).top() + (line.isValid() ? line.y() : 0);
        const int page = pageOf(y + (line.isValid() ? line.height() / 2 : 0));
        for (const QString &name : names)
            m_anchors.append({name, page, toPdfY(y, page)});
    }
    for (const TRange &r : ranges) {
        if (r.target.isEmpty())
            continue;
        const QTextBlock block = m_doc->findBlock(r.position);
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
            const qreal yTop = toPdfY(top, page);
            const qreal yBottom = toPdfY(top + line.height(), page);
            m_links.append({page, QRectF(QPointF(area.left() + qMin(x1, x2) * k, yBottom),
                                         QPointF(area.left() + qMax(x1, x2) * k, yTop)),
                            r.target});
        }
    }
}

void TReportPages::PaintPage(QPainter &painter, QPagedPaintDevice &device, int page, const THFInfo &upper,
                             const THFInfo &lower, int firstPageNumber) const
{
    const int dpi = device.logicalDpiY();
    const QSizeF pageSize = m_doc->pageSize();
    painter.save();
    const qreal scale = qreal(dpi) / kReferenceDpi;
    painter.scale(scale, scale);
    painter.translate(0, -page * pageSize.height());
    const QRectF clip(0, page * pageSize.height(), pageSize.width(), pageSize.height());
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip.adjusted(0, kPageEdgeTolerance, 0, -kPageEdgeTolerance);
    context.palette.setColor(QPalette::Text, Qt::black);
    m_doc->documentLayout()->draw(&painter, context);
    painter.restore();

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

void ExportReportPDF(const QTextDocument &doc, const QString &fileName, const THFInfo &upper, const THFInfo &lower,
                     int resolution, const QString &title)
{
    const TReportPages pages(doc);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(resolution);
        writer.setPageLayout(pages.PageLayout());
        writer.setCreator(QStringLiteral("Kalkulation"));
        writer.setTitle(title);
        pages.Paint(writer, upper, lower);
    }
    try {
        bytes = AddPdfLinks(bytes, pages.Links(), pages.Anchors());
    } catch (const std::exception &e) {
        throw EKXError(QStringLiteral("Die Verweise der PDF-Datei können nicht gesetzt werden:\n%1")
                           .arg(QString::fromLocal8Bit(e.what())));
    }
    QString reason;
    if (!SaveBytesAtomic(bytes, fileName, &reason))
        throw EKXError(QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden.\n%2").arg(fileName, reason));
}
