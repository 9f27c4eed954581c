#include "report/URVDocument.h"

#include "text/UErrors.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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

namespace {

// The content of an RVF text's body.
QString RVFBody(const QByteArray &rvf)
{
    if (!IsRVFText(rvf))
        throw EKXError(QStringLiteral("Das Dokument ist kein RVF-Dokument."));
    qsizetype start = rvf.indexOf('\n');
    const QString html = QString::fromUtf8(start < 0 ? QByteArray() : rvf.mid(start + 1));
    static const QRegularExpression bodyOpen(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(html);
    if (!open.hasMatch())
        return html;
    const qsizetype from = open.capturedEnd();
    const qsizetype to = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    return html.mid(from, (to < from ? html.size() : to) - from);
}

// A body that holds only the one empty paragraph of an empty document.
bool IsEmptyBody(const QString &body)
{
    static const QRegularExpression empty(
        QStringLiteral(R"(^\s*(<p style="-qt-paragraph-type:empty;[^>]*>\s*(<br\s*/?>)?\s*</p>)?\s*$)"));
    return empty.match(body).hasMatch();
}

// Gives the first element of a body the page-break-before mark.
QString WithPageBreak(const QString &body)
{
    static const QRegularExpression firstTag(QStringLiteral(R"(<(p|table|h[1-6]|ul|ol|div|pre|hr)\b[^>]*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = firstTag.match(body);
    if (!m.hasMatch())
        return body;
    QString tag = m.captured(0);
    const qsizetype style = tag.indexOf(QLatin1String("style=\""));
    if (style >= 0) {
        tag.insert(style + 7, QLatin1String("page-break-before:always; "));
    } else {
        const qsizetype end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
        tag.insert(end, QLatin1String(" style=\"page-break-before:always;\""));
    }
    QString out = body;
    out.replace(m.capturedStart(), m.capturedLength(), tag);
    return out;
}

} // namespace

void JoinRVFDocuments(QTextDocument &target, const QList<QByteArray> &parts, bool pageBreaks)
{
    QString html;
    bool first = true;
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const QString body = RVFBody(part);
        if (IsEmptyBody(body))
            continue;
        html += pageBreaks && !first ? WithPageBreak(body) : body;
        first = false;
    }
    PrepareReportDocument(target);
    if (!html.isEmpty())
        target.setHtml(QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"));
    target.setDefaultFont(ReportDefaultFont());
}
