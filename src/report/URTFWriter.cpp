/*
 * Turns a laid-out QTextDocument into RTF bytes held in memory. The frame tree is walked first,
 * and the paragraphs, images and tables it yields are appended to a body buffer. Fonts and colours
 * are numbered as the walk meets them, so the header with its two tables can only be put together
 * after the body, although it comes first in the output. Table cells reuse the paragraph code that
 * plain text goes through, and lengths in pixels or millimetres become twips on the way.
 */
#include "report/URTF.h"

#include "report/URVDocument.h"
#include "text/UAnsi.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

constexpr int kTwipsPerPixel = 15;     // Qt's rich-text pixels are 1/96 inch, a twip 1/1440 inch
constexpr int kTextWidthTwips = 9638;  // A4 less 20 mm on each side: 170 mm
// RTF's bold is either on or off, so weights from DemiBold upwards count as bold and lighter ones
// as normal.
constexpr int kBoldWeight = QFont::DemiBold;
constexpr qreal kTwipsPerInch = 1440;
constexpr qreal kMmPerInch = 25.4;
constexpr qreal kDefaultMarginMm = 20; // the printout's page margins
const QMarginsF kDefaultMarginsMm(kDefaultMarginMm, kDefaultMarginMm, kDefaultMarginMm, kDefaultMarginMm);

// Holds the state of one conversion. The buffer and both tables only grow, so an instance is good
// for a single call of write(); a second call would append the body again.
class TRTFWriter {
public:
    explicit TRTFWriter(const QTextDocument &doc) : m_doc(doc) {}

    QByteArray write()
    {
        // Must come before the walk: it makes the document's default family entry 0, the one
        // \deff0 in the header refers to.
        fontIndex(m_doc.defaultFont().family());
        // Has to run before the tables below are written, because charFormat() and writeTable()
        // add fonts and colours during the walk.
        writeFrame(m_doc.rootFrame(), false);
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + escape(m_fonts[i]) + ";}";
        // The semicolon straight after \colortbl is the empty entry 0, the automatic colour; the
        // collected colours follow from 1.
        out += "}\n{\\colortbl;";
        for (const QColor &c : m_colors)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                   + QByteArray::number(c.blue()) + ";";
        // Margins stored with the document win over the default. With the default, 20 mm gives
        // round(20 * 1440 / 25.4) = 1134 twips a side, and 11906 - 2 * 1134 leaves the 9638 of
        // kTextWidthTwips.
        const QMarginsF margins = DocumentPageMargins(m_doc).value_or(kDefaultMarginsMm);
        auto twips = [](qreal mm) { return QByteArray::number(qRound(mm * kTwipsPerInch / kMmPerInch)); };
        out += "}\n\\paperw11906\\paperh16838\\margl" + twips(margins.left()) + "\\margr" + twips(margins.right())
               + "\\margt" + twips(margins.top()) + "\\margb" + twips(margins.bottom()) + "\n";
        out += m_body;
        out += "}\n";
        return out;
    }

private:
    // Returns the number for \f, adding the family on first use. An empty family means the default
    // font, so it resolves to entry 0.
    int fontIndex(const QString &family)
    {
        const QString name = family.isEmpty() ? m_doc.defaultFont().family() : family;
        int i = m_fonts.indexOf(name);
        if (i < 0) {
            m_fonts.append(name);
            i = m_fonts.size() - 1;
        }
        return i;
    }

    int colorIndex(const QColor &color)
    {
        // Rebuilding the colour from its three channels drops alpha, which the colour table cannot
        // hold, so colours that differ only in transparency share one entry.
        const QColor opaque = QColor(color.red(), color.green(), color.blue());
        int i = m_colors.indexOf(opaque);
        if (i < 0) {
            m_colors.append(opaque);
            i = m_colors.size() - 1;
        }
        return i + 1; // entry 0 is the automatic colour
    }

    // Makes text safe to place between control words. Backslash and braces are tested first
    // because they also lie in the plain ASCII range that is copied unchanged.
    static QByteArray escape(QStringView text)
    {
        QByteArray out;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += char(c);
            } else if (c == '\t') {
                // The space ends the control word and is swallowed by the reader; without it a
                // following letter would become part of the word.
                out += "\\tab ";
            } else if (c == QChar::LineSeparator || c == '\n') {
                out += "\\line ";
            } else if (c == QChar::Nbsp) {
                out += "\\~";
            } else if (c >= 0x20 && c < 0x80) {
                out += char(c);
            } else if (c < 0x20) {
                // other control characters have no place in the text
            } else if (const char a = AnsiChar(c); a != '?') {
                out += "\\'" + QByteArray::number(uchar(a), 16).rightJustified(2, '0');
            } else {
                out += "\\u" + QByteArray::number(qint16(c)) + "?";
            }
        }
        return out;
    }

    // Builds the prefix of a run. \plain clears earlier character settings, so only what differs
    // from plain text needs writing. The closing space ends the last control word and is not part
    // of the text.
    QByteArray charFormat(const QTextCharFormat &f)
    {
        QByteArray out = "\\plain\\f" + QByteArray::number(fontIndex(f.fontFamilies().toStringList().value(0)));
        const qreal size = f.fontPointSize() > 0 ? f.fontPointSize() : m_doc.defaultFont().pointSizeF();
        // \fs counts half points: 10.5 pt becomes \fs21.
        out += "\\fs" + QByteArray::number(qRound(size * 2));
        if (f.fontWeight() >= kBoldWeight)
            out += "\\b";
        if (f.fontItalic())
            out += "\\i";
        if (f.fontUnderline())
            out += "\\ul";
        if (f.fontStrikeOut())
            out += "\\strike";
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            out += "\\super";
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            out += "\\sub";
        if (f.foreground().style() != Qt::NoBrush)
            out += "\\cf" + QByteArray::number(colorIndex(f.foreground().color()));
        if (f.background().style() != Qt::NoBrush) {
            const QByteArray n = QByteArray::number(colorIndex(f.background().color()));
            out += "\\chcbpat" + n + "\\highlight" + n;
        }
        return out + ' ';
    }

    QByteArray image(const QTextImageFormat &f)
    {
        QImage pixels;
        const QVariant resource = m_doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
        if (resource.canConvert<QImage>())
            pixels = resource.value<QImage>();
        // A name that yields no image gives an empty result, and the paragraph goes on without a
        // picture.
        if (pixels.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixels.save(&buffer, "PNG");
        // \picw and \pich give the bitmap's own size, the goal values the size shown. A 400 pixel
        // wide image formatted to 200 gets \picw400 and \picwgoal3000.
        const int w = f.width() > 0 ? qRound(f.width()) : pixels.width();
        const int h = f.height() > 0 ? qRound(f.height()) : pixels.height();
        QByteArray out = "{\\pict\\pngblip\\picw" + QByteArray::number(pixels.width()) + "\\pich"
                         + QByteArray::number(pixels.height()) + "\\picwgoal" + QByteArray::number(w * kTwipsPerPixel)
                         + "\\pichgoal" + QByteArray::number(h * kTwipsPerPixel) + "\n";
        const QByteArray hex = png.toHex();
        constexpr int kHexLine = 128;
        for (qsizetype i = 0; i < hex.size(); i += kHexLine)
            out += hex.mid(i, kHexLine) + '\n';
        return out + '}';
    }

    // Starts with \pard, which resets the previous paragraph's settings; this is why margins of
    // zero can be left out below.
    QByteArray paragraphFormat(const QTextBlockFormat &f, bool inTable)
    {
        QByteArray out = "\\pard";
        if (inTable)
            out += "\\intbl";
        const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            out += "\\qc";
        else if (a & Qt::AlignRight)
            out += "\\qr";
        else if (a & Qt::AlignJustify)
            out += "\\qj";
        else
            out += "\\ql";
        auto twips = [](qreal px) { return QByteArray::number(qRound(px * kTwipsPerPixel)); };
        if (f.topMargin() > 0)
            out += "\\sb" + twips(f.topMargin());
        if (f.bottomMargin() > 0)
            out += "\\sa" + twips(f.bottomMargin());
        if (f.leftMargin() > 0)
            out += "\\li" + twips(f.leftMargin());
        if (f.rightMargin() > 0)
            out += "\\ri" + twips(f.rightMargin());
        // Tested against zero rather than for a positive value, since a negative first-line indent
        // makes a hanging paragraph.
        if (f.textIndent() != 0)
            out += "\\fi" + twips(f.textIndent());
        if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            out += "\\pagebb";
        return out + ' ';
    }

    // One paragraph; the caller writes its end (\par or \cell).
    void writeBlock(const QTextBlock &block, bool inTable)
    {
        m_body += paragraphFormat(block.blockFormat(), inTable);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (f.isImageFormat()) {
                m_body += image(f.toImageFormat());
                // The fragment's text is only the placeholder character of the image, so it must
                // not reach escape().
                continue;
            }
            // Each anchor becomes a bookmark of no length just before the run. Its name goes
            // through the same escape() as link targets, so the two still match.
            for (const QString &name : f.anchorNames()) {
                const QByteArray n = escape(name);
                m_body += "{\\*\\bkmkstart " + n + "}{\\*\\bkmkend " + n + "}";
            }
            const QByteArray run = "{" + charFormat(f) + escape(fragment.text()) + "}";
            // A target starting with # lies inside the document: "#p3" drops the # and names
            // bookmark p3 after the \l switch. Other targets are quoted as they are.
            const QString href = f.anchorHref();
            if (href.isEmpty()) {
                m_body += run;
            } else {
                // The \l switch of a field instruction is written with an escaped backslash.
                const QByteArray inst = href.startsWith(u'#') ? "\\\\l \"" + escape(href.mid(1)) + "\""
                                                              : "\"" + escape(href) + "\"";
                m_body += "{\\field{\\*\\fldinst HYPERLINK " + inst + "}{\\fldrslt " + run + "}}";
            }
        }
    }

    // Writes a table row by row, each with a definition followed by its cells. Both loops run over
    // the same columns, so that the number of \cellx entries equals the number of \cell marks.
    void writeTable(QTextTable *table)
    {
        const QTextTableFormat tf = table->format();
        const QList<QTextLength> widths = tf.columnWidthConstraints();
        const int columns = table->columns();
        QList<int> cellWidths;
        int fixed = 0, variable = 0;
        for (int c = 0; c < columns; ++c) {
            const QTextLength l = widths.value(c);
            int w = 0;
            if (l.type() == QTextLength::FixedLength)
                w = qRound(l.rawValue() * kTwipsPerPixel);
            else if (l.type() == QTextLength::PercentageLength)
                w = qRound(l.rawValue() * kTextWidthTwips / 100.0);
            else
                ++variable;
            fixed += w;
            cellWidths.append(w);
        }
        // Columns without a width share what the others leave, but get at least 567 twips each.
        // One column of 200 pixels takes 3000, so two open ones get (9638 - 3000) / 2 = 3319.
        const int share = variable ? qMax(kTextWidthTwips - fixed, variable * 567) / variable : 0;
        for (int &w : cellWidths)
            if (w == 0)
                w = share;
        const bool borders = tf.border() > 0 && tf.borderStyle() != QTextFrameFormat::BorderStyle_None;
        const int padding = qRound(tf.cellPadding() * kTwipsPerPixel);
        for (int r = 0; r < table->rows(); ++r) {
            QByteArray row = "\\trowd\\trgaph" + QByteArray::number(padding);
            if (r < tf.headerRowCount())
                row += "\\trhdr";
            int right = 0;
            for (int c = 0; c < columns; ++c) {
                // cellAt() returns the spanning cell for each position it covers, so its
                // background is repeated across the whole span.
                const QTextTableCell cell = table->cellAt(r, c);
                if (borders)
                    row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                           "\\clbrdrr\\brdrs\\brdrw10";
                const QTextCharFormat cf = cell.format();
                if (cf.background().style() != Qt::NoBrush)
                    row += "\\clcbpat" + QByteArray::number(colorIndex(cf.background().color()));
                // \cellx wants the right edge, not the width: 3000, 3319 and 3319 become 3000,
                // 6319 and 9638.
                right += cellWidths.value(c);
                row += "\\cellx" + QByteArray::number(right);
            }
            m_body += row + '\n';
            for (int c = 0; c < columns; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // A cell covered by a span is written empty.
                if (cell.row() == r && cell.column() == c) {
                    bool first = true;
                    for (auto it = cell.begin(); !it.atEnd(); ++it) {
                        if (it.currentFrame())
                            continue; // nested tables are flattened away
                        // \par goes between paragraphs only, as \cell closes the last one.
                        if (!first)
                            m_body += "\\par\n";
                        writeBlock(it.currentBlock(), true);
                        first = false;
                    }
                    // Without any paragraph written, the cell still needs \intbl to count as part
                    // of the row.
                    if (first)
                        m_body += "\\pard\\intbl ";
                } else {
                    m_body += "\\pard\\intbl ";
                }
                m_body += "\\cell\n";
            }
            // The same definition is written before the cells and again before \row; building it
            // once keeps the two copies identical.
            m_body += row + "\\row\n";
        }
        m_body += "\\pard\n";
    }

    // Descends into plain frames, whose content joins the surrounding text without the frame's own
    // borders or margins. Tables go to writeTable() instead, so their cells are not visited here.
    void writeFrame(QTextFrame *frame, bool inTable)
    {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame()) {
                if (auto *table = qobject_cast<QTextTable *>(child))
                    writeTable(table);
                else
                    writeFrame(child, inTable);
            } else {
                writeBlock(it.currentBlock(), inTable);
                m_body += "\\par\n";
            }
        }
    }

    // Only a reference is kept, so the document must outlive the writer.
    const QTextDocument &m_doc;
    // The position in the list is the number already written into the body, so entries may be
    // appended but not sorted or removed. The same holds for m_colors, shifted by one.
    QStringList m_fonts;
    QList<QColor> m_colors;
    QByteArray m_body;
};

} // namespace

QByteArray SaveRTF(const QTextDocument &doc)
{
    return TRTFWriter(doc).write();
}
