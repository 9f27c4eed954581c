#include "report/URVDocument.h"

#include "text/UErrors.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QLocale>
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
            // Starting from the fragment's own format keeps the image's size and its other
            // properties; only the name is exchanged.
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (image.name().startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                continue;
            const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(image.name()));
            QImage pixels;
            if (resource.canConvert<QImage>())
                pixels = resource.value<QImage>();
            // An image whose name leads to no pixels keeps that name and is stored as a plain
            // reference.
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

// Lets SaveRVF skip copying the document when there is nothing to embed. It looks at names only,
// so it is also true for an image whose pixels cannot be found.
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

namespace {

// Qt's own margin around a document's content, in pixels.
constexpr qreal kEditorMargin = 4;

// The dynamic property of a QTextDocument that holds its page margins.
constexpr char kPageMarginsProperty[] = "kxPageMargins";

// The same name is spelled out in MarginsMetaPattern; the two must change together.
const QString kMarginsMetaName = QStringLiteral("kx-page-margins");

const QRegularExpression &MarginsMetaPattern()
{
    // Matches the element exactly as WithMarginsMeta writes it, with its attribute order and the
    // closing " />". If the two differ, margins are no longer read back and an old element is no
    // longer removed.
    static const QRegularExpression meta(QStringLiteral(R"re(<meta name="kx-page-margins" content="([^"]*)" />)re"));
    return meta;
}

// Qt's own head, for a stored text that brings none: it keeps white space.
const QString kFallbackHead = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n</style></head><body>");

// An RVF text's HTML, split into its head (up to and including the body's
// opening tag) and its body's content. A text without a body tag is all body.
struct THtmlParts {
    QString head;
    // Ends before the last closing body tag, so a text rebuilt from the two parts needs
    // "</body></html>" appended.
    QString body;
};

THtmlParts SplitHtml(const QString &html)
{
    static const QRegularExpression bodyOpen(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(html);
    if (!open.hasMatch())
        return {QString(), html};
    const qsizetype from = open.capturedEnd();
    // Without a closing tag this is -1, which is less than from, and the body then runs to the end
    // of the text. For "<body>x</body></html>" from is 6 and to is 7, which leaves "x".
    const qsizetype to = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    return {html.left(from), html.mid(from, (to < from ? html.size() : to) - from)};
}

QString RVFHtml(const QByteArray &rvf)
{
    // Empty bytes lack the signature too and throw here, so callers that accept an empty document
    // must test for it first, as LoadRVF and JoinRVFTexts do.
    if (!IsRVFText(rvf))
        throw EKXError(QStringLiteral("Das Dokument ist kein RVF-Dokument."));
    // A signature without a line break after it counts as a document with empty HTML.
    const qsizetype start = rvf.indexOf('\n');
    return start < 0 ? QString() : QString::fromUtf8(rvf.constData() + start + 1, rvf.size() - start - 1);
}

// The head with the margins meta set to the given margins, or removed.
QString WithMarginsMeta(QString head, const std::optional<QMarginsF> &margins)
{
    // The head may come from a stored text that already carries margins; removing them first
    // leaves one element at most.
    head.remove(MarginsMetaPattern());
    if (!margins)
        return head;
    // The order is left, top, right, bottom, as ReadMarginsMeta expects it. Numbers are written
    // and read in the C locale, so the user's decimal sign plays no part.
    const QString meta = QStringLiteral("<meta name=\"%1\" content=\"%2 %3 %4 %5\" />")
                             .arg(kMarginsMetaName)
                             .arg(margins->left())
                             .arg(margins->top())
                             .arg(margins->right())
                             .arg(margins->bottom());
    static const QRegularExpression headOpen(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = headOpen.match(head);
    head.insert(open.hasMatch() ? open.capturedEnd() : 0, meta);
    return head;
}

// Gives margins only when exactly four non-negative numbers are found. With "20 15 20" the result
// is none, never a partly filled set.
std::optional<QMarginsF> ReadMarginsMeta(const QString &head)
{
    const QRegularExpressionMatch m = MarginsMetaPattern().match(head);
    if (!m.hasMatch())
        return std::nullopt;
    const QStringList values = m.captured(1).split(u' ', Qt::SkipEmptyParts);
    constexpr int kSides = 4;
    if (values.size() != kSides)
        return std::nullopt;
    qreal side[kSides];
    for (int i = 0; i < kSides; ++i) {
        bool ok = false;
        side[i] = values[i].toDouble(&ok);
        if (!ok || side[i] < 0)
            return std::nullopt;
    }
    return QMarginsF(side[0], side[1], side[2], side[3]);
}

// Qt writes a paragraph whose lines never break as <pre>, which it reads back
// in a monospace font and, in its own HTML, with lines that break: store it
// as a paragraph with the user state kNoWrapState (a part start keeps its
// own state, written after it).
QString WithoutPreBlocks(QString html)
{
    static const QRegularExpression pre(QStringLiteral(R"re(<pre\b([^>]*)>)re"));
    static const QRegularExpression style(QStringLiteral(R"re(\bstyle="([^"]*)")re"));
    // Most of the work is spared for a text without such paragraphs, which is returned as it came.
    if (!html.contains(QLatin1String("<pre")))
        return html;
    QString out;
    qsizetype from = 0;
    for (auto it = pre.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(from, m.capturedStart() - from);
        QString attributes = m.captured(1);
        const QRegularExpressionMatch s = style.match(attributes);
        // The state goes in front because the last declaration of a property wins. '<pre
        // style="margin-top:0px;">' becomes '<p style="-qt-user-state:2;margin-top:0px;">', while
        // a state of 1 that follows in the same style still prevails.
        if (s.hasMatch())
            attributes.insert(s.capturedStart(1), QStringLiteral("-qt-user-state:%1;").arg(kNoWrapState));
        else
            attributes += QStringLiteral(" style=\"-qt-user-state:%1;\"").arg(kNoWrapState);
        out += QStringLiteral("<p") + attributes + u'>';
        from = m.capturedEnd();
    }
    out += QStringView(html).mid(from);
    // Document text that reads "</pre>" is escaped in Qt's HTML, so this replaces tags only.
    out.replace(QLatin1String("</pre>"), QLatin1String("</p>"));
    return out;
}

} // namespace

std::optional<QMarginsF> DocumentPageMargins(const QTextDocument &doc)
{
    const QVariant value = doc.property(kPageMarginsProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.value<QMarginsF>();
}

void SetDocumentPageMargins(QTextDocument &doc, const std::optional<QMarginsF> &millimetres)
{
    // An invalid QVariant removes the dynamic property, which is how DocumentPageMargins tells
    // "none" from four zeros. The two also differ on screen: none keeps the editor margin of 4
    // pixels, four zeros set it to 0.
    doc.setProperty(kPageMarginsProperty, millimetres ? QVariant::fromValue(*millimetres) : QVariant());
    // A document without page margins has no margin of its own either.
    doc.setDocumentMargin(millimetres && millimetres->isNull() ? 0 : kEditorMargin);
}

void RestoreNoWrap(QTextDocument &doc, int from)
{
    // The edit block is opened at the first paragraph that needs a change and groups all changes
    // into one edit. A document with nothing to restore is not edited at all.
    QTextCursor edit(&doc);
    bool editing = false;
    for (QTextBlock block = doc.findBlock(from); block.isValid(); block = block.next()) {
        // Paragraphs already set are passed over, so a repeated call changes nothing.
        if (block.userState() != kNoWrapState || block.blockFormat().nonBreakableLines())
            continue;
        if (!editing)
            edit.beginEditBlock();
        editing = true;
        QTextBlockFormat format;
        format.setNonBreakableLines(true);
        QTextCursor(block).mergeBlockFormat(format);
    }
    if (editing)
        edit.endEditBlock();
}

QByteArray SaveRVF(const QTextDocument &doc)
{
    QString html;
    if (HasEmbeddableImages(doc)) {
        // The document is const and may be on display, so the names are replaced in a copy.
        std::unique_ptr<QTextDocument> copy(doc.clone());
        EmbedImages(*copy);
        html = copy->toHtml();
    } else {
        html = doc.toHtml();
    }
    // Must run on the complete HTML before it is split and written, since reading a pre element
    // back would change the paragraph's font.
    html = WithoutPreBlocks(html);
    if (const std::optional<QMarginsF> margins = DocumentPageMargins(doc)) {
        THtmlParts parts = SplitHtml(html);
        html = WithMarginsMeta(parts.head, margins) + parts.body + QStringLiteral("</body></html>");
    }
    return kRVFHeader + html.toUtf8();
}

void LoadRVF(QTextDocument &doc, const QByteArray &rvf)
{
    PrepareReportDocument(doc);
    // Clearing a document does not touch its dynamic properties; without this the previous margins
    // would stay when the new text is empty.
    SetDocumentPageMargins(doc, std::nullopt);
    if (rvf.isEmpty())
        return;
    // Bytes without the signature throw at this point, when the old content has already been
    // cleared.
    const QString html = RVFHtml(rvf);
    doc.setHtml(html);
    // Needs the imported paragraphs, so it has to follow setHtml.
    RestoreNoWrap(doc);
    doc.setDefaultFont(ReportDefaultFont());
    // The margins come from the stored text itself; its head is the only place that holds them.
    SetDocumentPageMargins(doc, ReadMarginsMeta(SplitHtml(html).head));
}

namespace {

// A body that holds only the one empty paragraph of an empty document.
bool IsEmptyBody(const QString &body)
{
    // Recognises one empty paragraph in the form Qt writes, or white space alone. Two empty
    // paragraphs do not match and are kept as content.
    static const QRegularExpression empty(
        QStringLiteral(R"(^\s*(<p style="-qt-paragraph-type:empty;[^>]*>\s*(<br\s*/?>)?\s*</p>)?\s*$)"));
    return empty.match(body).hasMatch();
}

// Adds a style declaration to the first tag the pattern finds in a body.
// Appended last, it wins over the tag's own declaration of the same property.
QString WithStyleOnFirst(const QString &body, const QRegularExpression &tagPattern, const QString &declaration)
{
    const QRegularExpressionMatch m = tagPattern.match(body);
    // A body without a fitting tag is returned unchanged, so it gets no mark and no break.
    if (!m.hasMatch())
        return body;
    QString tag = m.captured(0);
    static const QRegularExpression style(QStringLiteral(R"re(\bstyle="([^"]*)")re"));
    const QRegularExpressionMatch s = style.match(tag);
    if (s.hasMatch()) {
        // A separating semicolon is added only where the old style lacks one: 'margin:0' becomes
        // 'margin:0; page-break-before:always;'.
        const bool closed = s.captured(1).trimmed().endsWith(u';') || s.captured(1).trimmed().isEmpty();
        tag.insert(s.capturedEnd(1), (closed ? QString() : QStringLiteral(";")) + u' ' + declaration);
    } else {
        // In a self-closing tag the attribute must stand before the slash: "<hr/>" is cut at 3,
        // not at 4.
        const qsizetype end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
        tag.insert(end, QStringLiteral(" style=\"") + declaration + u'"');
    }
    QString out = body;
    out.replace(m.capturedStart(), m.capturedLength(), tag);
    return out;
}

// Gives the first element of a body the page-break-before mark.
QString WithPageBreak(const QString &body)
{
    // Includes the table tag, because the break has to apply to the whole table and not to a
    // paragraph in its first cell.
    static const QRegularExpression firstTag(QStringLiteral(R"(<(p|table|h[1-6]|ul|ol|div|pre|hr)\b[^>]*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return WithStyleOnFirst(body, firstTag, QStringLiteral("page-break-before:always;"));
}

// Marks the first paragraph of a body (inside a table's first cell when the
// body begins with a table) as the start of a joined part.
QString WithPartStart(const QString &body)
{
    // Leaves tables and list containers out, because a user state belongs to a paragraph. In a
    // body that begins with a table, the break therefore lands on the table and the mark on the
    // first paragraph inside it.
    static const QRegularExpression firstBlock(QStringLiteral(R"(<(p|li|h[1-6]|pre)\b[^>]*>)"),
                                               QRegularExpression::CaseInsensitiveOption);
    return WithStyleOnFirst(body, firstBlock, QStringLiteral("-qt-user-state:%1;").arg(kPartStartState));
}

} // namespace

QByteArray JoinRVFTexts(const QList<QByteArray> &parts, bool pageBreaks, const std::optional<QMarginsF> &margins,
                        const QList<bool> &continuing)
{
    // Joined as UTF-8, part by part: a long printout's text is tens of
    // megabytes, which as one string would be converted and grown again and
    // again.
    QByteArray joined;
    bool first = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty())
            continue;
        THtmlParts html = SplitHtml(RVFHtml(part));
        if (IsEmptyBody(html.body))
            continue;
        if (first) {
            qsizetype size = 0;
            for (const QByteArray &p : parts)
                size += p.size();
            joined.reserve(size);
            joined += kRVFHeader;
            joined += WithMarginsMeta(html.head.isEmpty() ? kFallbackHead : html.head, margins).toUtf8();
        }
        if (first || !continuing.value(i)) {
            html.body = WithPartStart(html.body);
            if (pageBreaks && !first)
                html.body = WithPageBreak(html.body);
        }
        joined += html.body.toUtf8();
        first = false;
    }
    if (first) {
        QTextDocument empty;
        PrepareReportDocument(empty);
        SetDocumentPageMargins(empty, margins);
        return SaveRVF(empty);
    }
    joined += "</body></html>";
    return joined;
}

TRVFParts SplitRVFParts(const QByteArray &rvf)
{
    const THtmlParts html = SplitHtml(RVFHtml(rvf));
    TRVFParts parts{html.head.isEmpty() ? kFallbackHead : html.head, {}};
    // A part starts at the top-level element that holds its marked paragraph;
    // tables and lists are the elements that hold paragraphs.
    static const QRegularExpression tag(QStringLiteral(R"(<(/?)([A-Za-z][A-Za-z0-9]*)\b[^>]*>)"));
    // The semicolon after the number keeps longer numbers that begin with the same digit from
    // matching.
    static const QRegularExpression mark(QStringLiteral(R"(-qt-user-state:\s*%1\s*;)").arg(kPartStartState));
    const QString &body = html.body;
    // Start positions of the parts within the body, strictly ascending.
    QList<qsizetype> cuts{0};
    int depth = 0;
    qsizetype outerStart = 0;
    for (auto it = tag.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView name = m.capturedView(2);
        const bool closing = m.capturedLength(1) > 0;
        if (name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ul"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ol"), Qt::CaseInsensitive) == 0) {
            if (closing) {
                // Held at zero, so a surplus closing tag cannot disturb the nesting count of what
                // follows.
                depth = qMax(0, depth - 1);
            } else {
                // Only the outermost table or list sets the start, because cutting inside it would
                // tear its markup apart.
                if (depth == 0)
                    outerStart = m.capturedStart();
                ++depth;
            }
            continue;
        }
        // The plain text search comes first to spare the pattern match on the many tags without a
        // user state.
        if (closing || !m.capturedView(0).contains(QLatin1String("-qt-user-state"))
            || !mark.match(m.capturedView(0)).hasMatch())
            continue;
        const qsizetype cut = depth == 0 ? m.capturedStart() : outerStart;
        // A second mark inside the same table or list leads to the same start and opens no new
        // part.
        if (cut <= cuts.last())
            continue;
        // Nothing but white space before the first part: no part of its own.
        if (cuts.size() == 1 && QStringView(body).left(cut).trimmed().isEmpty())
            cuts.last() = cut;
        else
            cuts.append(cut);
    }
    // The end of the body closes the last part. The first cut then returns to 0, so leading white
    // space stays in the first body and the bodies together give the whole body. With marks at 1,
    // after a line break, and at 60 in a body of 100 characters, the cuts become 0, 60 and 100,
    // which makes two parts.
    cuts.append(body.size());
    cuts.first() = 0;
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i)
        parts.bodies.append(body.mid(cuts[i], cuts[i + 1] - cuts[i]));
    return parts;
}

QString HtmlFromParts(const TRVFParts &parts, qsizetype first, qsizetype count)
{
    QString html = parts.head;
    // A range that reaches past the last body is cut short there.
    for (qsizetype i = first; i < first + count && i < parts.bodies.size(); ++i)
        html += parts.bodies[i];
    return html + QStringLiteral("</body></html>");
}

namespace {

// The head with the title element given instead of its own.
QString WithTitle(QString head, const QString &title)
{
    if (head.isEmpty())
        head = kFallbackHead;
    static const QRegularExpression oldTitle(QStringLiteral("<title>.*</title>"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::InvertedGreedinessOption);
    head.remove(oldTitle);
    static const QRegularExpression headClose(QStringLiteral("</head>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch close = headClose.match(head);
    const QString element = QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>");
    if (close.hasMatch())
        head.insert(close.capturedStart(), element);
    else
        head.prepend(QStringLiteral("<head>") + element + QStringLiteral("</head>"));
    return head;
}

// Whether the ASCII tag text stands at i in bytes, compared without case.
bool TagAt(QByteArrayView bytes, qsizetype i, QByteArrayView tag)
{
    return i + tag.size() <= bytes.size() && qstrnicmp(bytes.data() + i, tag.size(), tag.data(), tag.size()) == 0;
}

// Where the tag first or last stands in bytes; -1 when it does not.
qsizetype IndexOfTag(QByteArrayView bytes, QByteArrayView tag)
{
    for (qsizetype i = bytes.indexOf(tag.front()); i >= 0; i = bytes.indexOf(tag.front(), i + 1))
        if (TagAt(bytes, i, tag))
            return i;
    return -1;
}

qsizetype LastIndexOfTag(QByteArrayView bytes, QByteArrayView tag)
{
    for (qsizetype i = bytes.lastIndexOf(tag.front()); i >= 0; i = i > 0 ? bytes.lastIndexOf(tag.front(), i - 1) : -1)
        if (TagAt(bytes, i, tag))
            return i;
    return -1;
}

} // namespace

QByteArray WithRVFTitle(const QByteArray &rvf, const QString &title)
{
    if (!IsRVFText(rvf))
        throw EKXError(QStringLiteral("Das Dokument ist kein RVF-Dokument."));
    const qsizetype start = rvf.indexOf('\n');
    const QByteArrayView html = start < 0 ? QByteArrayView() : QByteArrayView(rvf).sliced(start + 1);
    if (!html.isValidUtf8()) {
        // Read as text, the faulty bytes are replaced as everywhere else.
        THtmlParts parts = SplitHtml(RVFHtml(rvf));
        return kRVFHeader + (WithTitle(parts.head, title) + parts.body + QStringLiteral("</body></html>")).toUtf8();
    }
    // Only the head is read as text: the body of a long printout is tens of
    // megabytes, copied as it is. The same split as SplitHtml's.
    const qsizetype open = IndexOfTag(html, "<body");
    const qsizetype openEnd = open < 0 ? -1 : html.indexOf('>', open);
    QByteArray out(kRVFHeader);
    if (openEnd < 0) {
        out += WithTitle(QString(), title).toUtf8();
        out += html;
    } else {
        const qsizetype from = openEnd + 1;
        const qsizetype to = LastIndexOfTag(html, "</body>");
        out += WithTitle(QString::fromUtf8(html.first(from)), title).toUtf8();
        out += html.sliced(from, (to < from ? html.size() : to) - from);
    }
    out += "</body></html>";
    return out;
}

QString ReportDate(const QDate &date)
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // The test keeps a four-digit format from being doubled: "dd.MM.yy" becomes "dd.MM.yyyy", but
    // replacing in "yyyy" would give eight letters.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return QLocale().toString(date, format);
}
