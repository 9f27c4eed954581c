/*
 * Fills rich-text templates with values and joins the filled copies into one document. During a
 * run, the callback of RunReport adds values to a band and calls PrintBand, which lets the band
 * replace the placeholders in a clone of its parsed template and puts the RVF result on the print
 * list. When the callback has been called for the bands, JoinDocuments turns that list, with its
 * parallel list of continuing flags, into the output. The replacement works backwards through
 * paragraphs, text runs and characters, so an edit does not shift the positions still to be
 * visited. The print list exists only during a run, and PrintBand depends on that.
 */
#include "report/URVReporter.h"

#include "files/AFileUtil.h"
#include "report/URTF.h"
#include "report/URVDocument.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

namespace {

const QString kBinaryData = QStringLiteral("Binäre Daten");

// The container a block belongs to: its frame, and for a table its cell.
struct TContainer {
    const void *frame = nullptr;
    // Stays -1 outside a table; cells count row by row from 0.
    int cell = -1;
    bool operator==(const TContainer &o) const { return frame == o.frame && cell == o.cell; }
};

// Must cover the same fields as operator==, or equal containers would land under different hash
// entries.
size_t qHash(const TContainer &c, size_t seed = 0)
{
    return qHashMulti(seed, c.frame, c.cell);
}

// Two blocks may be merged only when this gives equal results for both. In a table of 3 columns,
// row 1 and column 2 give cell 1 * 3 + 2 = 5, so neighbouring cells differ although they share one
// frame pointer.
TContainer ContainerOf(const QTextDocument &doc, const QTextBlock &block)
{
    QTextCursor cursor(block);
    if (QTextTable *table = cursor.currentTable()) {
        const QTextTableCell cell = table->cellAt(block.position());
        return {table, cell.row() * table->columns() + cell.column()};
    }
    const QTextFrame *frame = cursor.currentFrame();
    return {frame ? frame : doc.rootFrame(), -1};
}

// Lines of a text cut at CR, LF or CR LF; a final line break adds no empty line.
QStringList TextLines(const QString &text)
{
    // Without this, split would return one empty string, and the caller could not tell "no text"
    // from "one empty line".
    if (text.isEmpty())
        return {};
    // CR LF comes first in the pattern, so the pair counts as one break and not as two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // Only one empty line is taken off: "a\n" gives "a", while "a\n\n" gives "a" and an empty
    // line. A lone "\n" still gives one empty line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Removes an empty paragraph, joining its neighbours' text correctly: the
// remaining paragraphs keep their own formats. The only paragraph of a
// document or cell stays.
void RemoveEmptyBlock(QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    // The length of a block includes its separator, so 1 means that there is no text.
    if (!block.isValid() || block.length() != 1)
        return;
    const TContainer own = ContainerOf(doc, block);
    QTextCursor cursor(&doc);
    const QTextBlock prev = block.previous();
    const QTextBlock next = block.next();
    if (prev.isValid() && ContainerOf(doc, prev) == own) {
        // Selects just the separator that ends the previous paragraph. With prev at 10 and length
        // 6, the separator is at 15 and the empty block at 16, so exactly one character goes.
        cursor.setPosition(prev.position() + prev.length() - 1);
        cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else if (next.isValid() && ContainerOf(doc, next) == own) {
        // Both formats are read before the removal, because the two paragraphs become one, and are
        // set again afterwards so that the paragraph with the text keeps its look.
        const QTextBlockFormat format = next.blockFormat();
        const QTextCharFormat charFormat = next.charFormat();
        cursor.setPosition(block.position());
        cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat);
    }
}

// Removes the paragraph at position when it holds nothing but blanks.
void RemoveBlankBlock(QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    if (!block.isValid() || !block.text().trimmed().isEmpty())
        return;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            return;
    // The blanks go first, as RemoveEmptyBlock acts only on a block of length 1. The start of the
    // block does not move, so position remains valid. If the container has no other paragraph, the
    // blanks are gone but the paragraph stays.
    if (block.length() > 1) {
        QTextCursor cursor(&doc);
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    RemoveEmptyBlock(doc, position);
}

} // namespace

// ---------------------------------------------------------------------------
// TRVTextReplacer

TRVTextReplacer::TRVTextReplacer(TLookup lookup) : m_lookup(std::move(lookup)) {}

// Works on a document of its own and assigns target last, so an exception on the way leaves target
// as it was.
void TRVTextReplacer::ReplacePlaceholders(int format, const QByteArray &source, QByteArray &target)
{
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    LoadRVF(doc, source);
    ReplaceInDocument(doc);
    target = SaveReportDocument(doc, format);
}

// A placeholder is found only when both brackets lie in the same text run; a format change between
// them splits it into two items, and neither part matches. Turning undo off drops the undo history
// the document had, and the former setting is restored at the end.
void TRVTextReplacer::ReplaceInDocument(QTextDocument &doc)
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // Start positions are collected before the first edit and used from the last to the first.
    // Inserted or removed text therefore shifts only paragraphs already done, and inserted
    // documents are not searched for placeholders.
    QList<int> blocks;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.text().contains(u'['))
            blocks.append(block.position());
    // The rich flag belongs to one pass over one document: the body or a cell.
    QHash<TContainer, bool> richFlags;

    struct TItem {
        int position;
        int length;
        QTextCharFormat format;
        QString text;
    };

    for (auto b = blocks.crbegin(); b != blocks.crend(); ++b) {
        const QTextBlock block = doc.findBlock(*b);
        // A new container starts with false. The flag then carries over between lookups, since a
        // name without an entry leaves it unchanged. The reference stays valid because the hash
        // gets no new entry before the next paragraph.
        bool &rich = richFlags[ContainerOf(doc, block)];
        // The runs are copied with their positions and formats, because editing the document
        // changes the fragments being iterated.
        QList<TItem> items;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                items.append({f.position(), f.length(), f.charFormat(), f.text()});
        }
        // Taken before the edits; needed for the paragraphs added by multi-line values and to
        // restore the first paragraph of an inserted document.
        const QTextBlockFormat blockFormat = block.blockFormat();
        // A paragraph whose placeholders all become empty and that keeps no
        // other text goes, as one holding a single placeholder does.
        bool replaced = false;
        bool allEmpty = true;

        for (auto item = items.crbegin(); item != items.crend(); ++item) {
            QString text = item->text;
            qsizetype closing = -1;
            bool changed = false;
            // Runs from right to left and pairs an opening bracket with the nearest closing one to
            // its right. In "[a[b]]" only "b" is looked up; the outer brackets stay as text. The
            // scan goes on to the left of an inserted value, so brackets inside a value are not
            // replaced again.
            for (qsizetype i = text.size() - 1; i >= 0; --i) {
                if (text[i] == u']') {
                    closing = i;
                } else if (text[i] == u'[' && closing >= 0) {
                    const QString value = m_lookup(text.mid(i + 1, closing - i - 1), rich);
                    replaced = true;
                    allEmpty = allEmpty && value.isEmpty();
                    text.remove(i, closing - i + 1);
                    // When a value further right has already made the remaining text an RVF
                    // document, nothing is put in front of it, as the text would then no longer
                    // begin with the signature. The value of this placeholder is left out in that
                    // case.
                    if (!IsRVFText(QStringView(text)))
                        text.insert(i, value);
                    closing = -1;
                    changed = true;
                }
            }
            if (!changed)
                continue;

            // The whole run is taken out and written anew, even if only one placeholder in it
            // changed. Its stored position still holds, because only later runs were edited so
            // far.
            QTextCursor cursor(&doc);
            cursor.setPosition(item->position);
            cursor.setPosition(item->position + item->length, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // Both conditions count: text that looks like a document but has its flag off goes in
            // as plain text below.
            if (rich && (IsRTFText(QStringView(text)) || IsRVFText(QStringView(text)))) {
                QTextDocument scratch;
                scratch.setUndoRedoEnabled(false);
                if (IsRTFText(QStringView(text)))
                    LoadRTF(scratch, ToAnsi(text));
                else
                    LoadRVF(scratch, text.toUtf8());
                cursor.insertFragment(QTextDocumentFragment(&scratch));
                // The first inserted paragraph is the placeholder's paragraph.
                QTextCursor head(&doc);
                head.setPosition(item->position);
                // The inserted document may bring its own paragraph format, so the template's
                // format is set again on the first paragraph.
                head.setBlockFormat(blockFormat);
                continue;
            }
            const QStringList lines = TextLines(text);
            if (lines.isEmpty())
                continue;
            // The first line continues the existing paragraph, and each further line opens a new
            // one with the same formats. For "a\nb" the runs that followed the placeholder end up
            // behind "b".
            cursor.insertText(lines.first(), item->format);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                cursor.insertBlock(blockFormat, item->format);
                cursor.insertText(lines[i], item->format);
            }
        }
        // Edits were made at or behind the start of this paragraph, so its position still finds
        // it. If other text remains, RemoveBlankBlock leaves the paragraph alone.
        if (replaced && allEmpty)
            RemoveBlankBlock(doc, *b);
    }
    doc.setUndoRedoEnabled(undo);
}

// A format other than kReportFormatRTF gives RVF.
QByteArray SaveReportDocument(const QTextDocument &doc, int format)
{
    return format == kReportFormatRTF ? SaveRTF(doc) : SaveRVF(doc);
}

// ---------------------------------------------------------------------------
// TJSBand

TJSBand::TJSBand(const QString &bandName) : name(bandName.trimmed()) {}

// Defined here because the header only forward-declares QTextDocument, and the unique_ptr member
// needs the complete type to delete it.
TJSBand::~TJSBand() = default;

QString TJSBand::LookupValue(const QString &bareName, bool &rich) const
{
    // Placeholders arrive without brackets, but entries are stored with them: "C1" is searched as
    // "[C1]". As the first match wins, adding a name again has no effect until ClearValues has
    // run.
    const QString key = u'[' + bareName + u']';
    for (const TItemData &item : values) {
        if (item.name == key) {
            rich = item.rich == 1;
            return item.value;
        }
    }
    return {};
}

void TJSBand::AddValue(const QString &itemName, const QString &value, QStringList *log, quint8 rich)
{
    // The order follows the fields of TItemData, value before name. Both are strings, so swapping
    // them would still compile.
    values.append({value, itemName, rich});
    if (log) {
        const bool binary = IsRVFText(QStringView(value)) || IsRTFText(QStringView(value));
        log->append(itemName + u'=' + (binary ? kBinaryData : value));
    }
}

void TJSBand::ClearValues()
{
    values.clear();
}

void TJSBand::FillBand()
{
    output.clear();
    // Compares the bytes, so a template assigned directly to templ is noticed. The cached pair is
    // replaced only after loading succeeded, which keeps document and source bytes matched if
    // LoadRVF throws.
    if (!m_parsed || m_parsedFrom != templ) {
        auto parsed = std::make_unique<QTextDocument>();
        LoadRVF(*parsed, templ);
        m_parsed = std::move(parsed);
        m_parsedFrom = templ;
    }
    // The replacement edits its document, so it gets a clone; the parsed template must keep its
    // placeholders for the next print.
    std::unique_ptr<QTextDocument> copy(m_parsed->clone());
    copy->setUndoRedoEnabled(false);
    // LookupValue is virtual, so a derived band can compute values without storing them.
    TRVTextReplacer replacer([this](const QString &n, bool &rich) { return LookupValue(n, rich); });
    replacer.ReplaceInDocument(*copy);
    output = SaveReportDocument(*copy, kReportFormatRVF);
}

// ---------------------------------------------------------------------------
// TJSReport

TJSReport::TJSReport()
    : BandClass([](const QString &name) { return std::make_unique<TJSBand>(name); })
{
}

TJSReport::~TJSReport() = default;

// The returned pointer is owned by the report and stays valid as more bands are added, since the
// vector moves only the owning pointers. BandClass is asked at this moment; changing it later does
// not affect existing bands.
TJSBand *TJSReport::AddBand(const QString &name)
{
    m_bands.push_back(BandClass(name));
    return m_bands.back().get();
}

TJSBand *TJSReport::AddBandFromFile(const QString &name, const QString &fileName)
{
    TJSBand *band = AddBand(name);
    // The band is already in the list at this point and stays there if loading or the check below
    // throws.
    LoadStreamRetry(band->templ, fileName);
    // Found here, where the file is known: the replacement would only know
    // that some document is not RVF.
    if (!band->templ.isEmpty() && !IsRVFText(band->templ))
        throw EKXError(QStringLiteral("Die Vorlage %1 ist kein RVF-Dokument: sie beginnt nicht mit \"%2\".")
                           .arg(QDir::toNativeSeparators(fileName), QLatin1String(kRVFSignature)));
    return band;
}

void TJSReport::RunReport(int format, QByteArray &output, const TBandCallback &callback)
{
    // An existing print list marks the run as active. The guard ends that state on an exception
    // too, and otherwise only after JoinDocuments has read the list.
    m_printList.emplace();
    m_continuing.clear();
    m_nextContinues = false;
    const auto guard = qScopeGuard([this] {
        m_printList.reset();
        m_continuing.clear();
        m_current = nullptr;
    });
    // The loop iterates over m_bands itself, so the callback must not add bands.
    for (const auto &band : m_bands) {
        m_current = band.get();
        callback(*this, *band);
    }
    JoinDocuments(*m_printList, format, false, false, output, m_continuing);
}

void TJSReport::PrintBand(TJSBand *band, TBandJoin join)
{
    if (!band)
        band = m_current;
    // Outside a run this throws even for a band passed explicitly, because there is no list to
    // take the copy.
    if (!band || !m_printList)
        throw EKXError(QStringLiteral("PrintList or CurrentBand is nil"));
    // Filling comes first: if it throws, neither list has grown and they stay equal in length. The
    // list keeps its own copy of the output, so the same band can be filled again for the next
    // row.
    band->FillBand();
    m_printList->append(band->output);
    // A copy continues the part before it if it asks for that or if the previous print asked for
    // it. A heading WithNext, a row as Part and a subtotal WithPrevious give false, true, true,
    // hence one common part.
    m_continuing.append(m_nextContinues || join == TBandJoin::WithPrevious);
    m_nextContinues = join == TBandJoin::WithNext;
}

// Entries of continuing belong to the documents in list by index. With zeroMargins, margins of 0
// are passed on; otherwise no margins are passed at all.
void TJSReport::JoinDocuments(const QList<QByteArray> &list, int format, bool zeroMargins, bool pageBreaks,
                              QByteArray &output, const QList<bool> &continuing)
{
    // The RVF result is made on the stored form alone; only RTF needs the
    // document itself.
    const QByteArray joined =
        JoinRVFTexts(list, pageBreaks, zeroMargins ? std::optional(QMarginsF()) : std::nullopt, continuing);
    if (format != kReportFormatRTF) {
        output = joined;
        return;
    }
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    LoadRVF(doc, joined);
    output = SaveRTF(doc);
}
