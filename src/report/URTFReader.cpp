/*
 * Turns RTF bytes into the content of a QTextDocument in two passes. The first walks the bytes
 * once with a stack of group states and collects paragraphs and tables as plain values; the second
 * writes those values through a text cursor. Control words change the state on top of the stack,
 * characters go to the destination that state names, and paragraph, cell and row ends move the
 * collected pieces one level up. Fonts and colours are looked up when a character arrives, so
 * their tables have to stand before the text that uses them.
 */
#include "report/URTF.h"

#include "report/URVDocument.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include <QHash>
#include <QUrl>

#include <cctype>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <variant>

namespace {

// RTF measures in twips, 1440 to the inch; at 96 pixels to the inch that makes 1440 / 96 = 15.
constexpr qreal kTwipsPerPixel = 15.0;   // 1/96 inch
constexpr int kDefaultHalfPoints = 24;   // RTF's default size: 12 pt
constexpr int kMaxGroupDepth = 1000;     // deeper nesting is no document of ours

// A stretch of text in one format, or a picture: when image is not empty, the builder inserts the
// picture and ignores text and format. Width and height are in pixels, and 0 leaves that dimension
// unset.
struct TRun {
    QString text;
    QTextCharFormat format;
    QByteArray image; // PNG or JPEG bytes for a picture
    QString imageType;
    qreal imageWidth = 0, imageHeight = 0;
};

struct TPara {
    QTextBlockFormat format;
    QList<TRun> runs;
};

struct TCell {
    QList<TPara> paras;
};

// Layout of a table row in RTF's terms. cellx holds the right edge of each cell in twips, not its
// width, and backgrounds grows in step with it, so one index serves both; an invalid colour means
// no background.
struct TRowDef {
    QList<int> cellx;
    QList<QColor> backgrounds;
    bool borders = false;
    bool header = false;
};

struct TRow {
    QList<TCell> cells;
    TRowDef def;
};

struct TTable {
    QList<TRow> rows;
};

using TItem = std::variant<TPara, TTable>;

// Where characters of a group go. Nested groups inherit the destination, so a skipped group
// silences everything inside it until its closing brace.
enum class TDest { Normal, Skip, FontTable, ColorTable, FieldInst, Bookmark, Picture };

// Character properties as \plain resets them. font -1 stands for the font named by \deff; color
// and background count from 1 into the colour table, with 0 for no explicit colour.
struct TCharProps {
    int font = -1;
    int halfPoints = kDefaultHalfPoints;
    bool bold = false, italic = false, underline = false, strike = false;
    int color = 0, background = 0;
    int vertical = 0; // 1 superscript, -1 subscript
};

// Paragraph properties as \pard resets them, distances in twips. Table membership is one of them,
// so \intbl has to come after \pard to take effect.
struct TParaProps {
    Qt::Alignment alignment = Qt::AlignLeft;
    int sb = 0, sa = 0, li = 0, ri = 0, fi = 0;
    bool inTable = false;
    bool pageBreakBefore = false;
};

// Everything an opening brace saves and a closing brace restores. The link target stays outside
// TCharProps, so a \plain within a link's text does not end the link.
struct TState {
    TDest dest = TDest::Normal;
    TCharProps chars;
    TParaProps para;
    int uc = 1;
    int field = -1;     // the field this group belongs to
    QString href;       // hyperlink of a field result
    QString collected;  // text of a font name, field instruction or bookmark
    QByteArray picHex;
    QString picType;
    int picGoalW = 0, picGoalH = 0;
};

// First pass. It keeps a reference to the input, so the bytes must outlive the reader, and its
// members accumulate over the run, so one object serves one parse() call.
class TRTFReader {
public:
    explicit TRTFReader(const QByteArray &rtf) : m_in(rtf) {}

    QList<TItem> parse()
    {
        if (!IsRTFText(QByteArrayView(m_in)))
            throw EKXError(QStringLiteral("Das Dokument ist kein RTF-Dokument."));
        m_stack.append(TState());
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // The base state counts too: 999 groups may be open at once, and the thousandth
                // opening brace throws.
                if (m_stack.size() >= kMaxGroupDepth)
                    throw EKXError(QStringLiteral("Das RTF-Dokument ist zu tief verschachtelt."));
                TState next = m_stack.last();
                // The new group inherits formatting and destination but not the gathered text or
                // picture digits; otherwise popGroup() would deliver the outer group's part a
                // second time.
                next.collected.clear();
                next.picHex.clear();
                m_stack.append(next);
                m_skip = 0;
            } else if (c == '}') {
                ++m_pos;
                // A closing brace without its group ends the document; the
                // base state stays for the last paragraph.
                if (m_stack.size() <= 1)
                    break;
                popGroup();
                m_skip = 0;
            } else if (c == '\\') {
                ++m_pos;
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Raw line ends only wrap the file; paragraphs come from \par or from a backslash
                // before the line end.
                ++m_pos;
            } else {
                ++m_pos;
                text(QChar(AnsiToUnicode(uchar(c))));
            }
        }
        // Text after the last \par still makes a paragraph, while a document that ends with \par
        // gets no extra empty one.
        finishParagraph(false, true);
        // Needed for a document that ends with a table: without pending content the call above
        // returns before it flushes.
        flushTable();
        return m_items;
    }

private:
    // The reference holds only until the stack grows or shrinks; handleWord() and text() may keep
    // it because nothing they call opens or closes a group.
    TState &st() { return m_stack.last(); }

    // Drops the group's state, which brings back the outer formatting, and hands on what the group
    // gathered: instruction text to its field, a bookmark name to the next character, a picture to
    // the paragraph.
    void popGroup()
    {
        TState done = m_stack.takeLast();
        if (m_stack.isEmpty())
            return;
        switch (done.dest) {
        case TDest::FieldInst:
            // The instruction group holds a copy of the index that \field set in the group around
            // it, and through it the text reaches the result group, which is a sibling and not a
            // child.
            if (done.field >= 0 && done.field < m_fieldInst.size())
                m_fieldInst[done.field] += done.collected;
            break;
        case TDest::Bookmark:
            m_pendingAnchors.append(done.collected.trimmed());
            break;
        case TDest::Picture:
            // Groups nested in a picture inherit its destination and type. Checking the outer
            // group makes sure that only the outermost picture group yields a picture.
            if (st().dest != TDest::Picture && !done.picType.isEmpty())
                addPicture(done);
            break;
        default:
            break;
        }
    }

    void addPicture(const TState &s)
    {
        TRun run;
        run.image = QByteArray::fromHex(s.picHex);
        run.imageType = s.picType;
        // Goal sizes are twips: \picwgoal1500 gives 1500 / 15 = 100 pixels.
        run.imageWidth = s.picGoalW / kTwipsPerPixel;
        run.imageHeight = s.picGoalH / kTwipsPerPixel;
        if (!run.image.isEmpty())
            m_para.runs.append(run);
    }

    // Reads one control word behind the backslash: letters, an optional signed number, and one
    // blank that ends it. A character that is no letter goes to controlSymbol() instead.
    void controlWord()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (!std::isalpha(uchar(c))) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(uchar(m_in[m_pos])))
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numStart = m_pos;
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(uchar(m_in[m_pos])))) {
            ++m_pos;
            while (m_pos < m_in.size() && std::isdigit(uchar(m_in[m_pos])))
                ++m_pos;
            // A number too large for int leaves hasParam false and param 0, so the word counts as
            // written without a number.
            param = m_in.mid(numStart, m_pos - numStart).toInt(&hasParam);
        }
        // Exactly one blank belongs to the word; a second one is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        handleWord(word, hasParam, param);
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            text(QChar(c));
            break;
        case '~':
            text(QChar::Nbsp);
            break;
        case '_':
            text(QChar(0x2011));
            break;
        case '\'': {
            const bool ok = m_pos + 2 <= m_in.size();
            const int b = ok ? m_in.mid(m_pos, 2).toInt(nullptr, 16) : 0;
            m_pos = qMin(m_pos + 2, m_in.size());
            text(QChar(AnsiToUnicode(uchar(b))));
            break;
        }
        case '*':
            m_starred = true;
            // Returns without clearing the mark, which has to last until the next control word;
            // the other symbols cancel it.
            return;
        case '\r':
        case '\n':
            finishParagraph(false, false);
            break;
        default:
            break; // \- optional hyphen, \: index entries and the like
        }
        m_starred = false;
    }

    // Applies one control word to the current group. The order of the tests matters: skipped
    // groups and pictures come first, then words that open a destination, then the starred
    // fallback, then the two tables, and formatting last.
    void handleWord(const QByteArray &w, bool hasParam, int p)
    {
        const bool starred = m_starred;
        m_starred = false;
        TState &s = st();
        if (s.dest == TDest::Skip)
            return;
        if (w == "bin") {
            // The p bytes that follow are raw and may contain braces or backslashes, so they are
            // jumped over instead of parsed.
            m_pos = qMin(m_in.size(), m_pos + qMax(0, p));
            return;
        }
        // Inside a picture other words are ignored and do not change the destination, so nested
        // property groups remain part of the picture and are dropped with it.
        if (s.dest == TDest::Picture) {
            if (w == "pngblip")
                s.picType = QStringLiteral("png");
            else if (w == "jpegblip")
                s.picType = QStringLiteral("jpeg");
            else if (w == "picwgoal")
                s.picGoalW = p;
            else if (w == "pichgoal")
                s.picGoalH = p;
            return;
        }
        // Destinations whose text must not reach the body, starred or not. "nonshppict" is among
        // them because it repeats a \shppict picture for older readers, which would show it twice.
        static const QList<QByteArray> skipped = {
            "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
            "footerf", "pntext", "listtext", "listtable", "listoverridetable", "footnote", "nonshppict", "object",
            "revtbl", "rsidtbl", "xmlnstbl", "fldrslt_ignored"};
        if (skipped.contains(w)) {
            s.dest = TDest::Skip;
            return;
        }
        if (w == "fonttbl") {
            s.dest = TDest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = TDest::ColorTable;
            return;
        }
        if (w == "fldinst") {
            s.dest = TDest::FieldInst;
            return;
        }
        if (w == "bkmkstart") {
            s.dest = TDest::Bookmark;
            return;
        }
        if (w == "pict") {
            s.dest = TDest::Picture;
            return;
        }
        if (w == "field") {
            // The list only grows, so an index stored in a group state stays valid, also when
            // fields are nested.
            m_fieldInst.append(QString());
            s.field = m_fieldInst.size() - 1;
            return;
        }
        if (w == "fldrslt") {
            // The instruction group has closed by now, so its text is complete. Groups inside the
            // result inherit the target and carry the link on.
            s.href = hyperlinkTarget(s.field >= 0 ? m_fieldInst.value(s.field) : QString());
            return;
        }
        // Usually written as \*\shppict, so it has to be let through before the starred test
        // below, which would skip the picture inside it.
        if (w == "shppict")
            return;
        // Standing before the font table test, this also keeps starred extras inside a font entry,
        // such as alternative names, out of the font's name.
        if (starred) {
            s.dest = TDest::Skip; // an optional destination we do not know
            return;
        }
        if (s.dest == TDest::FontTable) {
            if (w == "f")
                m_currentFont = p;
            return;
        }
        if (s.dest == TDest::ColorTable) {
            if (w == "red")
                m_color.setRed(qBound(0, p, 255));
            else if (w == "green")
                m_color.setGreen(qBound(0, p, 255));
            else if (w == "blue")
                m_color.setBlue(qBound(0, p, 255));
            return;
        }
        TCharProps &c = s.chars;
        TParaProps &pp = s.para;
        // A toggle without a number switches on, as does any number but 0: \b and \b1 are bold,
        // \b0 is not.
        const bool on = !hasParam || p != 0;
        if (w == "plain") {
            c = TCharProps();
        } else if (w == "f") {
            c.font = p;
        } else if (w == "deff") {
            m_defaultFont = p;
        } else if (w == "fs") {
            c.halfPoints = p > 0 ? p : kDefaultHalfPoints;
        } else if (w == "b") {
            c.bold = on;
        } else if (w == "i") {
            c.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth") {
            c.underline = on;
        } else if (w == "ulnone") {
            c.underline = false;
        } else if (w == "strike" || w == "striked") {
            c.strike = on;
        } else if (w == "cf") {
            c.color = p;
        } else if (w == "cb" || w == "chcbpat" || w == "highlight") {
            c.background = p;
        } else if (w == "super") {
            c.vertical = 1;
        } else if (w == "sub") {
            c.vertical = -1;
        } else if (w == "nosupersub") {
            c.vertical = 0;
        } else if (w == "pard") {
            pp = TParaProps();
        } else if (w == "ql") {
            pp.alignment = Qt::AlignLeft;
        } else if (w == "qc") {
            pp.alignment = Qt::AlignHCenter;
        } else if (w == "qr") {
            pp.alignment = Qt::AlignRight;
        } else if (w == "qj") {
            pp.alignment = Qt::AlignJustify;
        } else if (w == "sb") {
            pp.sb = p;
        } else if (w == "sa") {
            pp.sa = p;
        } else if (w == "li") {
            pp.li = p;
        } else if (w == "ri") {
            pp.ri = p;
        } else if (w == "fi") {
            pp.fi = p;
        } else if (w == "intbl") {
            pp.inTable = true;
        } else if (w == "pagebb") {
            pp.pageBreakBefore = true;
        } else if (w == "page") {
            // The paragraph before the break is finished first; otherwise it would take the
            // pending break itself. The flag then goes to the next paragraph that ends.
            finishParagraph(false, true);
            m_pageBreakPending = true;
        } else if (w == "par") {
            finishParagraph(false, false);
        } else if (w == "nestcell") {
            // Tables are not nested here: the inner cell's content becomes a paragraph of the
            // outer cell when \intbl is set.
            finishParagraph(false, false);
        } else if (w == "cell") {
            // Ends the cell even without text, so an empty cell keeps its column.
            finishParagraph(true, false);
        } else if (w == "row") {
            // The row takes the definition current at its end. m_rowDef is not cleared, so a
            // following row without \trowd uses it as well.
            m_row.def = m_rowDef;
            m_table.rows.append(m_row);
            m_row = TRow();
        } else if (w == "trowd") {
            m_rowDef = TRowDef();
        } else if (w == "cellx") {
            // \cellx closes a cell's definition: the shading read before it belongs to this cell,
            // and the next cell starts without one.
            m_rowDef.cellx.append(p);
            m_rowDef.backgrounds.append(m_cellBackground);
            m_cellBackground = QColor();
        } else if (w == "clcbpat") {
            // Colour numbers start at 1. \clcbpat0 asks for index -1, for which value() returns an
            // invalid colour, meaning no background.
            m_cellBackground = m_colors.value(p - 1);
        } else if (w.startsWith("clbrdr")) {
            m_rowDef.borders = true;
        } else if (w == "trhdr") {
            m_rowDef.header = true;
        } else if (w == "u") {
            text(QChar(char16_t(p < 0 ? p + 0x10000 : p)));
            m_skip = s.uc;
        } else if (w == "uc") {
            s.uc = qMax(0, p);
        } else if (w == "tab") {
            text(QChar(u'\t'));
        } else if (w == "line") {
            text(QChar::LineSeparator);
        } else {
            static const QHash<QByteArray, char16_t> symbols = {
                {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018},
                {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"enspace", 0x2002},
                {"emspace", 0x2003}};
            if (const auto it = symbols.find(w); it != symbols.end())
                text(QChar(*it));
        }
    }

    // Gets the link target from a field instruction: the first quoted part, or without quotes the
    // last word. The \l switch marks a place in the same document, so HYPERLINK \l "top" gives
    // "#top". Other kinds of field give an empty target, and their result stays ordinary text.
    static QString hyperlinkTarget(const QString &instruction)
    {
        const QString inst = instruction.trimmed();
        if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
            return {};
        const bool local = inst.contains(QLatin1String("\\l"));
        const qsizetype open = inst.indexOf(u'"');
        const qsizetype close = open < 0 ? -1 : inst.indexOf(u'"', open + 1);
        QString target = open < 0 ? inst.mid(9).trimmed().section(u' ', -1) : inst.mid(open + 1, close - open - 1);
        if (local)
            target.prepend(u'#');
        return target;
    }

    // Receives every decoded character and sends it where the current group's destination wants
    // it; body text ends up in runs of equal format.
    void text(QChar ch)
    {
        TState &s = st();
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (s.dest) {
        case TDest::Skip:
            return;
        case TDest::FontTable:
            // Font names end at a semicolon and are stored under the last \f number. The name
            // gathers in the reader, not in the group state, so braces inside an entry do not lose
            // it.
            if (ch == u';') {
                m_fonts.insert(m_currentFont, m_fontName.trimmed());
                m_fontName.clear();
            } else {
                m_fontName += ch;
            }
            return;
        case TDest::ColorTable:
            if (ch == u';') {
                // In "\colortbl;\red255;" the first semicolon only sets the flag and the second
                // stores red at index 0, which is why \cf1 reads m_colors[0].
                if (m_colorSeen)
                    m_colors.append(m_color);
                else
                    m_colorSeen = true; // the leading ';' is the automatic colour
                m_color = QColor(0, 0, 0);
            }
            return;
        case TDest::FieldInst:
        case TDest::Bookmark:
            s.collected += ch;
            return;
        case TDest::Picture:
            if (std::isxdigit(ch.unicode()))
                s.picHex += char(ch.unicode());
            return;
        case TDest::Normal:
            break;
        }
        if (ch.unicode() < 0x20 && ch != u'\t')
            return; // control characters are no text

        const QTextCharFormat f = charFormat(s);
        // Extends the last run only if it is text of the same format and no bookmark waits; a
        // picture run must never receive characters.
        if (!m_para.runs.isEmpty() && m_para.runs.last().image.isEmpty() && m_para.runs.last().format == f
            && m_pendingAnchors.isEmpty()) {
            m_para.runs.last().text += ch;
            return;
        }
        TRun run;
        run.format = f;
        run.text = ch;
        // All waiting bookmarks go to this one character. The names make the run's format differ
        // from the plain one, so the next character starts a new run and the anchor stays one
        // character wide.
        if (!m_pendingAnchors.isEmpty()) {
            run.format.setAnchor(true);
            run.format.setAnchorNames(m_pendingAnchors);
            m_pendingAnchors.clear();
        }
        m_para.runs.append(run);
    }

    // Translates the group's numbers into a Qt format with the tables read so far. Unknown fonts
    // and colour numbers outside the table leave the property unset.
    QTextCharFormat charFormat(const TState &s) const
    {
        QTextCharFormat f;
        const TCharProps &c = s.chars;
        const int font = c.font >= 0 ? c.font : m_defaultFont;
        if (const auto it = m_fonts.find(font); it != m_fonts.end() && !it->isEmpty())
            f.setFontFamilies({*it});
        // Sizes count half points: \fs23 is 11.5 pt.
        f.setFontPointSize(c.halfPoints / 2.0);
        if (c.bold)
            f.setFontWeight(QFont::Bold);
        if (c.italic)
            f.setFontItalic(true);
        if (c.underline)
            f.setFontUnderline(true);
        if (c.strike)
            f.setFontStrikeOut(true);
        if (c.color > 0 && c.color <= m_colors.size())
            f.setForeground(m_colors[c.color - 1]);
        if (c.background > 0 && c.background <= m_colors.size())
            f.setBackground(m_colors[c.background - 1]);
        if (c.vertical > 0)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (c.vertical < 0)
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (!s.href.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(s.href);
        }
        return f;
    }

    // Converts twips to pixels, so \sb120 gives a top margin of 8. It is not const because it uses
    // up a pending page break, and must therefore run once per finished paragraph.
    QTextBlockFormat blockFormat(const TParaProps &pp)
    {
        QTextBlockFormat f;
        f.setAlignment(pp.alignment);
        if (pp.sb)
            f.setTopMargin(pp.sb / kTwipsPerPixel);
        if (pp.sa)
            f.setBottomMargin(pp.sa / kTwipsPerPixel);
        if (pp.li)
            f.setLeftMargin(pp.li / kTwipsPerPixel);
        if (pp.ri)
            f.setRightMargin(pp.ri / kTwipsPerPixel);
        if (pp.fi)
            f.setTextIndent(pp.fi / kTwipsPerPixel);
        if (pp.pageBreakBefore || m_pageBreakPending) {
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            m_pageBreakPending = false;
        }
        return f;
    }

    // Ends the paragraph being read; endCell also ends the table cell. At
    // the end of the document a paragraph without content is dropped.
    void finishParagraph(bool endCell, bool onlyWithContent)
    {
        // RTF applies the properties in force at the paragraph's end, so a \qc anywhere before the
        // \par centres the whole paragraph.
        const TParaProps &pp = st().para;
        if (onlyWithContent && m_para.runs.isEmpty() && !endCell)
            return;
        m_para.format = blockFormat(pp);
        if (pp.inTable || endCell) {
            m_cell.paras.append(m_para);
            if (endCell) {
                m_row.cells.append(m_cell);
                m_cell = TCell();
            }
        } else {
            // The first paragraph outside a table closes the table before it; flushing after the
            // append would swap their order.
            flushTable();
            m_items.append(m_para);
        }
        m_para = TPara();
    }

    // Moves the collected rows into the item list as one table. Cells that were ended without a
    // \row first become a last row of their own; with nothing collected it does nothing.
    void flushTable()
    {
        if (!m_row.cells.isEmpty()) {
            m_row.def = m_rowDef;
            m_table.rows.append(m_row);
            m_row = TRow();
        }
        if (!m_table.rows.isEmpty())
            m_items.append(m_table);
        m_table = TTable();
    }

    const QByteArray &m_in;
    qsizetype m_pos = 0;
    QList<TState> m_stack;
    bool m_starred = false;
    int m_skip = 0;
    QHash<int, QString> m_fonts;
    int m_currentFont = 0;
    int m_defaultFont = 0;
    QString m_fontName;
    QList<QColor> m_colors;
    QColor m_color = QColor(0, 0, 0);
    bool m_colorSeen = false;
    QStringList m_fieldInst;
    // Bookmark names waiting for the next body character, which may come in a later paragraph.
    QStringList m_pendingAnchors;
    bool m_pageBreakPending = false;
    TPara m_para;
    TCell m_cell;
    TRow m_row;
    TRowDef m_rowDef;
    QColor m_cellBackground;
    TTable m_table;
    QList<TItem> m_items;
};

// Second pass: writes the items in order through one cursor, starting at the beginning of the
// document it is given.
class TRTFBuilder {
public:
    explicit TRTFBuilder(QTextDocument &doc) : m_doc(doc), m_cursor(&doc) {}

    void build(const QList<TItem> &items)
    {
        bool fresh = true; // the cursor stands in an empty block that is still unused
        for (const TItem &item : items) {
            if (const auto *para = std::get_if<TPara>(&item)) {
                if (!fresh)
                    m_cursor.insertBlock();
                writePara(*para);
                fresh = false;
            } else {
                writeTable(std::get<TTable>(item));
                // Qt keeps an empty block behind a table; the next paragraph fills it instead of
                // adding another, so no blank line appears.
                m_cursor.movePosition(QTextCursor::End);
                fresh = true;
            }
        }
    }

private:
    void writePara(const TPara &para)
    {
        // A block added by insertBlock() starts with the previous block's format, so the whole
        // format is replaced even when the paragraph sets nothing.
        m_cursor.setBlockFormat(para.format);
        if (!para.runs.isEmpty() && para.runs.first().image.isEmpty())
            m_cursor.setBlockCharFormat(para.runs.first().format);
        for (const TRun &run : para.runs) {
            if (!run.image.isEmpty()) {
                const QString mime = QStringLiteral("data:image/") + run.imageType + QStringLiteral(";base64,");
                // The name is a data URI made from the picture's bytes, so equal pictures share
                // one resource and the document itself carries the data.
                const QString name = mime + QString::fromLatin1(run.image.toBase64());
                QImage pixels;
                // A picture Qt cannot decode is left out; the rest of the paragraph is still
                // written.
                if (!pixels.loadFromData(run.image))
                    continue;
                m_doc.addResource(QTextDocument::ImageResource, QUrl(name), pixels);
                QTextImageFormat image;
                image.setName(name);
                if (run.imageWidth > 0)
                    image.setWidth(run.imageWidth);
                if (run.imageHeight > 0)
                    image.setHeight(run.imageHeight);
                m_cursor.insertImage(image);
            } else {
                m_cursor.insertText(run.text, run.format);
            }
        }
    }

    void writeTable(const TTable &table)
    {
        int columns = 0;
        // The widest row sets the column count; shorter rows leave their last cells empty.
        for (const TRow &row : table.rows)
            columns = qMax(columns, int(row.cells.size()));
        if (columns == 0)
            return;
        // Borders and column widths come from the first row for the whole table, while backgrounds
        // are taken from each row.
        const TRowDef &def = table.rows.first().def;
        QTextTableFormat format;
        format.setCellSpacing(0);
        format.setCellPadding(2);
        format.setBorder(def.borders ? 1 : 0);
        format.setBorderStyle(def.borders ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
        format.setBorderCollapse(true);
        int headers = 0;
        // Only an unbroken series of header rows at the top counts, because Qt repeats the first
        // rows of a table and no others.
        while (headers < table.rows.size() && table.rows[headers].def.header)
            ++headers;
        format.setHeaderRowCount(headers);
        // Widths are the differences of the right edges: 1500 and 4500 twips give 100 and 200
        // pixels. If the edges do not match the column count, the widths are left to Qt.
        if (def.cellx.size() == columns) {
            QList<QTextLength> widths;
            int left = 0;
            for (int x : def.cellx) {
                widths.append(QTextLength(QTextLength::FixedLength, qMax(1, x - left) / kTwipsPerPixel));
                left = x;
            }
            format.setColumnWidthConstraints(widths);
        }
        QTextTable *t = m_cursor.insertTable(int(table.rows.size()), columns, format);
        for (int r = 0; r < table.rows.size(); ++r) {
            const TRow &row = table.rows[r];
            for (int c = 0; c < row.cells.size(); ++c) {
                QTextTableCell cell = t->cellAt(r, c);
                if (const QColor bg = row.def.backgrounds.value(c); bg.isValid()) {
                    QTextCharFormat cf = cell.format();
                    cf.setBackground(bg);
                    cell.setFormat(cf);
                }
                m_cursor = cell.firstCursorPosition();
                bool first = true;
                for (const TPara &para : row.cells[c].paras) {
                    // A new cell already has one empty block, which takes the first paragraph;
                    // only later ones need a block of their own.
                    if (!first)
                        m_cursor.insertBlock();
                    writePara(para);
                    first = false;
                }
            }
        }
        // Takes the cursor out of the last cell. It now stands at the document's start, and
        // build() moves it to the end.
        m_cursor = QTextCursor(&m_doc);
    }

    QTextDocument &m_doc;
    QTextCursor m_cursor;
};

} // namespace

void LoadRTF(QTextDocument &doc, const QByteArray &rtf)
{
    // Parsing finishes before the document is touched, so an EKXError from the reader leaves the
    // old content in place.
    const QList<TItem> items = TRTFReader(rtf).parse();
    PrepareReportDocument(doc);
    TRTFBuilder(doc).build(items);
}
