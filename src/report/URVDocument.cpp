#include "report/URVDocument.h"

#include "text/UErrors.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

namespace {

constexpr int kReportFontPointSize = 10;
constexpr qsizetype kRTFMinLength = 5; // "{\rtf" alone is not a document

// The signature line that opens every RVF text.
const QByteArray kRVFHeader = QByteArray(kRVFSignature) + "\n";

// Makes every image of the document refer to itself: an image that lives only
// as a resource gets its name replaced by a data: URL of its pixels.
void EmbedImages(QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (image.name().startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                continue;
            const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(image.name()));
            QImage pixels;
            if (resource.canConvert<QImage>())
                pixels = resource.value<QImage>();
            if (pixels.isNull())
                continue;
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            pixels.save(&buffer, "PNG");
            image.setName(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

bool HasEmbeddableImages(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()
                && !it.fragment().charFormat().toImageFormat().name().startsWith(QLatin1String("data:"),
                                                                                 Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

bool IsRVFText(QByteArrayView text)
{
    return text.startsWith(QByteArrayView(kRVFSignature));
}

bool IsRVFText(QStringView text)
{
    return text.startsWith(QLatin1String(kRVFSignature));
}

bool IsRTFText(QByteArrayView text)
{
    return text.size() > kRTFMinLength && text.startsWith(QByteArrayView("{\\rtf"));
}

bool IsRTFText(QStringView text)
{
    return text.size() > kRTFMinLength && text.startsWith(QLatin1String("{\\rtf"));
}

QFont ReportDefaultFont()
{
    QFont font(QStringLiteral("Arial"), kReportFontPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void PrepareReportDocument(QTextDocument &doc)
{
    doc.clear();
    doc.setDefaultFont(ReportDefaultFont());
}

QByteArray SaveRVF(const QTextDocument &doc)
{
    QByteArray html;
    if (HasEmbeddableImages(doc)) {
        std::unique_ptr<QTextDocument> copy(doc.clone());
        EmbedImages(*copy);
        html = copy->toHtml().toUtf8();
    } else {
        html = doc.toHtml().toUtf8();
    }
    return kRVFHeader + html;
}

void LoadRVF(QTextDocument &doc, const QByteArray &rvf)
{
    PrepareReportDocument(doc);
    if (rvf.isEmpty())
        return;
    if (!IsRVFText(rvf))
        throw EKXError(QStringLiteral("Das Dokument ist kein RVF-Dokument."));
    qsizetype start = rvf.indexOf('\n');
    start = start < 0 ? rvf.size() : start + 1;
    doc.setHtml(QString::fromUtf8(rvf.constData() + start, rvf.size() - start));
    doc.setDefaultFont(ReportDefaultFont());
}

void AppendDocument(QTextDocument &target, const QTextDocument &source, bool pageBreakBefore)
{
    if (source.isEmpty() && !source.rootFrame()->childFrames().size())
        return;
    QTextCursor cursor(&target);
    cursor.movePosition(QTextCursor::End);
    const QTextBlock first = source.firstBlock();
    const bool targetEmpty = target.isEmpty() && target.rootFrame()->childFrames().isEmpty();
    if (!targetEmpty)
        cursor.insertBlock(first.blockFormat(), first.charFormat());
    const int start = cursor.position();
    cursor.insertFragment(QTextDocumentFragment(&source));

    // The fragment takes the format of the block it lands in for its first
    // paragraph; give it back its own.
    QTextCursor head(&target);
    head.setPosition(start);
    QTextBlockFormat format = first.blockFormat();
    if (pageBreakBefore)
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    QTextTable *table = head.currentTable();
    if (!table && head.block().length() == 1) {
        // A document that opens with a table lands behind an empty paragraph.
        QTextCursor next(&target);
        next.setPosition(head.block().position() + head.block().length());
        if (QTextTable *t = next.currentTable(); t && t->firstPosition() == next.position())
            table = t;
    }
    if (table) {
        if (pageBreakBefore) {
            QTextTableFormat tableFormat = table->format();
            tableFormat.setPageBreakPolicy(tableFormat.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
            table->setFormat(tableFormat);
        }
    } else {
        head.setBlockFormat(format);
        head.setBlockCharFormat(first.charFormat());
    }
}
