/*
 * Reads GAEB DA XML into a flat list of tender lines with header data and German notes. After
 * decoding, parsing and a check of the root, TReader walks the tree: phase and header first, then
 * the breakdown, which the number padding needs, then the body. The walk appends a category before
 * its contents, so a parent's index is smaller than its children's. Missing IDs are made up only
 * after the walk, and doubles are looked for last. A file that cannot serve as a tender ends in an
 * EKXError; lesser oddities go to the report and reading goes on.
 */
#include "gaeb/UGaebTender.h"

#include "gaeb/UXmlTree.h"

#include "files/UFileReasons.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString kGaebNamespace = QStringLiteral("http://www.gaeb.de/GAEB_DA_XML/");
// The long text's lines, as the host sends them.
const QString kLineBreak = QStringLiteral("\r\n");
// Made-up identities start with a letter, as an XML ID must.
const QString kMadeIdPrefix = QStringLiteral("KX_");
// A tender asking for more decimals in unit prices is held to this many.
constexpr int kMaxUPFracDig = 3;
// The largest whole part a GAEB decimal holds: 13 digits.
constexpr qint64 kMaxGaebUnits = 9'999'999'999'999LL;

// Searches direct children only and compares the local name, so a namespace prefix makes no
// difference. The first match wins; none gives a null node, on which callers go on searching
// without a check of their own.
TXmlNode Child(const TXmlNode &parent, QStringView name)
{
    for (TXmlNode e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.localName() == name)
            return e;
    return {};
}

QString ChildText(const TXmlNode &parent, QStringView name)
{
    return Child(parent, name).text().trimmed();
}

// Anything else, a missing element included, counts as no.
bool IsYes(const QString &text)
{
    return text.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

// Plain text of GAEB's formatted text (p, span, br, div, lists, tables and
// text complements); whitespace of the markup is collapsed as a browser
// would, blocks become lines.
class TTextWalker {
public:
    // The list is borrowed and has to outlive the walker. With null, open gaps still show in the
    // text but are not collected.
    explicit TTextWalker(QStringList *openComplements = nullptr) : m_open(openComplements) {}

    QString Walk(const TXmlNode &root)
    {
        // Clears what an earlier walk left, so one walker can be used again.
        m_text.clear();
        Node(root);
        QStringList lines;
        for (const QString &line : m_text.split(u'\n'))
            lines << line.simplified();
        // Blank lines at both ends go first, so the text neither starts nor ends with an empty
        // line.
        while (!lines.isEmpty() && lines.first().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QStringList kept;
        // A run of blank lines shrinks to one: "a", "", "", "b" is kept as "a", "", "b".
        for (const QString &line : lines)
            if (!line.isEmpty() || (!kept.isEmpty() && !kept.last().isEmpty()))
                kept << line;
        return kept.join(kLineBreak);
    }

private:
    // Adds a line end only where none stands yet. Two neighbouring paragraphs both ask for a break
    // between them and get one, while each br adds its own, so two in a row leave a blank line.
    void Break()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u'\n';
    }

    void Node(const TXmlNode &node)
    {
        if (node.isText()) {
            m_text += node.nodeValue();
            return;
        }
        if (!node.isElement())
            return;
        const QString name = node.localName();
        // Returns before the children are visited, so style rules do not end up in the tender
        // text.
        if (name == QLatin1String("Style") || name == QLatin1String("image"))
            return;
        if (name == QLatin1String("br")) {
            m_text += u'\n';
            return;
        }
        if (name == QLatin1String("TextComplement")) {
            Complement(node);
            return;
        }
        // Elements not named here are inline: their children are read, but no line starts or ends
        // with them.
        const bool block = name == QLatin1String("p") || name == QLatin1String("div") || name == QLatin1String("li") ||
                           name == QLatin1String("tr") || name == QLatin1String("Text") ||
                           name == QLatin1String("TextOutlTxt") || name == QLatin1String("table");
        if (block)
            Break();
        // Cells of a row stay on one line, parted by a blank; the row itself makes the line break.
        if (name == QLatin1String("td") && !m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u' ';
        for (TXmlNode c = node.firstChild(); !c.isNull(); c = c.nextSibling())
            Node(c);
        if (block)
            Break();
    }

    // A gap in the text the bidder is to fill (Kind "Bidder") or one the
    // owner filled: its body stands in the text; an empty one is told.
    void Complement(const TXmlNode &e)
    {
        // The body is walked by a walker of its own without a list, so gaps nested in it are not
        // collected. Its lines are joined with blanks, as it stands within running text.
        const TXmlNode body = Child(e, u"ComplBody");
        const QString text = body.isNull() ? QString() : TTextWalker().Walk(body).replace(kLineBreak, QStringLiteral(" "));
        if (!text.isEmpty()) {
            m_text += text;
            return;
        }
        m_text += QStringLiteral("…");
        // Only gaps of the kind "Bidder" are collected, by their label, which may be empty; other
        // empty gaps leave just the ellipsis.
        if (m_open && e.attribute(QStringLiteral("Kind")).compare(QLatin1String("Bidder"), Qt::CaseInsensitive) == 0)
            m_open->append(e.attribute(QStringLiteral("MarkLbl")));
    }

    QString m_text;
    QStringList *m_open;
};

// Tender text in German quotes for a note.
QString Quoted(const QString &text)
{
    return QStringLiteral("„%1“").arg(text);
}

// Fills the tender it is given by reference, which must outlive it. Read is meant to run once,
// since lines and notes are appended.
class TReader {
public:
    explicit TReader(TGaebTender &tender) : t(tender) {}

    void Read(const TXmlNode &root)
    {
        const TXmlNode info = Child(root, u"GAEBInfo");
        t.Version = ChildText(info, u"Version");
        const TXmlNode award = Child(root, u"Award");
        t.Phase = ChildText(award, u"DP");
        // Needs the phase and version read above and completes them from the namespace. It comes
        // early so that a bid or another kind of file is refused before its contents are read.
        CheckPhase(root);

        const TXmlNode project = Child(root, u"PrjInfo");
        t.ProjectName = ChildText(project, u"NamePrj");
        t.ProjectLabel = ChildText(project, u"LblPrj");
        t.Currency = ChildText(project, u"Cur");
        t.CurrencyLabel = ChildText(project, u"CurLbl");
        // Text that is no number, or a negative one, leaves the tender's preset value; 5 is held
        // to 3.
        if (const QString digits = ChildText(project, u"UPFracDig"); !digits.isEmpty()) {
            bool ok = false;
            const int d = digits.toInt(&ok);
            if (ok && d >= 0)
                t.UPFracDig = std::min(d, kMaxUPFracDig);
        }
        const TXmlNode awardInfo = Child(award, u"AwardInfo");
        // The project's currency goes first, and the one in AwardInfo only fills a gap.
        if (t.Currency.isEmpty())
            t.Currency = ChildText(awardInfo, u"Cur");
        if (t.CurrencyLabel.isEmpty())
            t.CurrencyLabel = ChildText(awardInfo, u"CurLbl");
        ReadOwner(Child(award, u"OWN"));

        const TXmlNode boq = Child(award, u"BoQ");
        if (boq.isNull())
            throw EKXError(QStringLiteral("%1 enthält kein Leistungsverzeichnis (das Element BoQ fehlt).").arg(t.FileName));
        t.BoQId = boq.attribute(QStringLiteral("ID"));
        ReadBoQInfo(Child(boq, u"BoQInfo"));
        const TXmlNode body = Child(boq, u"BoQBody");
        if (body.isNull())
            throw EKXError(QStringLiteral("Das Leistungsverzeichnis in %1 hat keine Positionen (das Element BoQBody fehlt).")
                               .arg(t.FileName));
        // Top-level lines have the parent -1, depth 0 and no number prefix.
        Body(body, -1, 0, QString());
        // Comes before CheckNumbers, so that categories and items without an ID are not told as
        // doubles of one another.
        MakeMissingIds();
        CheckNumbers();
        if (t.ItemCount() == 0)
            t.Report << QStringLiteral("Das Leistungsverzeichnis enthält keine Position zum Kalkulieren.");
    }

private:
    void CheckPhase(const TXmlNode &root)
    {
        const QString ns = root.namespaceURI();
        // The phase of the namespace ("…/DA83/3.3") where the DP is missing.
        static const QRegularExpression phaseInNs(QStringLiteral("/DA(\\d\\d)[^/]*/(\\d\\.\\d)$"));
        // A namespace ending in "/DA83/3.3" yields the phase "83" and the version "3.3". Each
        // fills only its own gap, so what the file states in DP and Version has precedence.
        const QRegularExpressionMatch m = phaseInNs.match(ns);
        if (t.Phase.isEmpty() && m.hasMatch())
            t.Phase = m.captured(1);
        if (t.Version.isEmpty() && m.hasMatch())
            t.Version = m.captured(2);
        // 84 is the bid, 85 the alternative bid: both answer an X83.
        if (t.Phase.startsWith(QLatin1String("84")) || t.Phase.startsWith(QLatin1String("85")))
            throw EKXError(QStringLiteral("%1 ist ein Angebot (GAEB X%2), keine Angebotsaufforderung. Bitte öffnen Sie die "
                                          "Angebotsaufforderung (X83), auf die das Angebot antwortet.")
                               .arg(t.FileName, t.Phase.left(2)));
        // The phase has to match exactly; a file whose phase is found neither in DP nor in the
        // namespace ends here too, with wording of its own.
        if (t.Phase != QLatin1String("81") && t.Phase != QLatin1String("83") && t.Phase != QLatin1String("83Z"))
            throw EKXError(QStringLiteral("%1 ist keine Angebotsaufforderung (GAEB X83) und kein Leistungsverzeichnis "
                                          "(X81), sondern %2.")
                               .arg(t.FileName, t.Phase.isEmpty() ? QStringLiteral("eine GAEB-Datei ohne Austauschphase")
                                                                  : QStringLiteral("die Austauschphase X%1").arg(t.Phase)));
        // Only a note: an unknown version does not stop the reading.
        if (t.Version != QLatin1String("3.2") && t.Version != QLatin1String("3.3"))
            t.Report << QStringLiteral("Die GAEB-Version %1 ist nicht 3.2 oder 3.3; die Datei wird wie 3.3 gelesen.")
                            .arg(Quoted(t.Version));
    }

    void ReadOwner(const TXmlNode &owner)
    {
        const TXmlNode address = Child(owner, u"Address");
        if (address.isNull())
            return;
        t.OwnerName = ChildText(address, u"Name1");
        QStringList parts;
        for (const char16_t *name : {u"Name1", u"Street"})
            if (const QString s = ChildText(address, name); !s.isEmpty())
                parts << s;
        // Trimming removes the blank left over when the postal code or the city is missing.
        const QString city = (ChildText(address, u"PCode") + u' ' + ChildText(address, u"City")).trimmed();
        if (!city.isEmpty())
            parts << city;
        t.OwnerAddress = parts.join(QStringLiteral(", "));
    }

    void ReadBoQInfo(const TXmlNode &info)
    {
        t.BoQName = ChildText(info, u"Name");
        t.BoQLabel = ChildText(info, u"LblBoQ");
        for (TXmlNode e = info.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.localName();
            if (name == QLatin1String("BoQBkdn")) {
                TGaebLevel level;
                level.Type = ChildText(e, u"Type");
                level.Label = ChildText(e, u"LblBoQBkdn");
                // A missing or unreadable length becomes 0, and Part then pads nothing at this
                // level.
                level.Length = ChildText(e, u"Length").toInt();
                // Only a value starting with a capital N makes a level non-numeric; a missing Num
                // counts as numeric.
                level.Numeric = !ChildText(e, u"Num").startsWith(QLatin1String("N"));
                t.Breakdown << level;
            } else if (name.startsWith(QLatin1String("LblUPComp"))) {
                // The digits follow the nine letters of "LblUPComp": "LblUPComp3" gives 3 and goes
                // to index 2. A name without a number gives 0 and is passed over.
                const int n = QStringView(name).mid(9).toInt();
                if (n >= 1 && n <= kGaebUPComps) {
                    t.UPCompLabels[static_cast<std::size_t>(n - 1)] = e.text().trimmed();
                    t.UPCompTypes[static_cast<std::size_t>(n - 1)] = e.attribute(QStringLiteral("Type"));
                }
            }
        }
        // A missing element leaves the preset value, while text that is no number becomes 0.
        if (const QString n = ChildText(info, u"NoUPComps"); !n.isEmpty())
            t.NoUPComps = n.toInt();
        t.TimeLabel = ChildText(info, u"LblTime");
        if (t.Breakdown.isEmpty())
            t.Report << QStringLiteral("Die Gliederung der Ordnungszahlen (BoQBkdn) fehlt; die Positionsnummern werden "
                                       "so gebildet, wie die Datei sie gibt.");
    }

    // The levels of categories the breakdown announces (lots included).
    int CategoryLevels() const
    {
        // Entries for items and indexes are not counted, so the result is the depth at which items
        // are expected.
        int n = 0;
        for (const TGaebLevel &l : t.Breakdown)
            if (l.Type == QLatin1String("Lot") || l.Type == QLatin1String("BoQLevel"))
                ++n;
        return n;
    }

    // The number part of a level, padded as the breakdown says: exporters
    // write "1" where the breakdown asks for "01".
    QString Part(const QString &rno, int level) const
    {
        // Finds the entry for a depth without counting Index entries: after two category levels
        // the Item entry is number 2, the depth of the items below them.
        int index = -1;
        for (qsizetype i = 0, seen = -1; i < t.Breakdown.size(); ++i) {
            const QString &type = t.Breakdown[i].Type;
            if (type == QLatin1String("Index"))
                continue;
            if (++seen == level) {
                index = static_cast<int>(i);
                break;
            }
        }
        // Deeper than the breakdown goes, the number part stays as the file gives it.
        if (index < 0)
            return rno;
        const TGaebLevel &l = t.Breakdown[index];
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        // With a length of 2, "1" becomes "01", while "1a" and "123" stay as they are.
        if (l.Numeric && rno.size() < l.Length && digits.match(rno).hasMatch())
            return rno.rightJustified(l.Length, u'0');
        return rno;
    }

    // Builds the number level by level: "01" and "02" give "01.02", and a top-level part stands
    // alone without a dot.
    static QString Join(const QString &prefix, const QString &part)
    {
        return prefix.isEmpty() ? part : prefix + u'.' + part;
    }

    // Follows the order of the file, since the line list has to keep it. Elements with other names
    // are passed over.
    void Body(const TXmlNode &body, int parent, int depth, const QString &prefix)
    {
        for (TXmlNode e = body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.localName();
            if (name == QLatin1String("BoQCtgy"))
                Category(e, parent, depth, prefix);
            else if (name == QLatin1String("Itemlist"))
                Itemlist(e, parent, depth, prefix);
            else if (name == QLatin1String("Remark") || name == QLatin1String("PerfDescr"))
                Remark(e, parent, depth);
        }
    }

    void Category(const TXmlNode &e, int parent, int depth, const QString &prefix)
    {
        TGaebLine line;
        line.Kind = TGaebLineKind::Category;
        line.Parent = parent;
        line.Depth = depth;
        line.Id = e.attribute(QStringLiteral("ID"));
        line.RNoPart = e.attribute(QStringLiteral("RNoPart")).trimmed();
        line.Number = Join(prefix, Part(line.RNoPart, depth));
        line.ShortText = TTextWalker().Walk(Child(e, u"LblTx")).replace(kLineBreak, QStringLiteral(" "));
        const bool notApplicable = IsYes(ChildText(e, u"NotApplBoQ"));
        if (notApplicable)
            t.Report << QStringLiteral("Der Abschnitt %1 entfällt; seine Positionen werden nicht kalkuliert.")
                            .arg(line.Number);
        // The index the category will have, taken before it is appended; its contents receive it
        // as their parent.
        const int index = static_cast<int>(t.Lines.size());
        t.Lines << line;
        // What the call to Body appends from here to the end of the list is exactly this
        // category's contents, nested categories included.
        const qsizetype firstChild = t.Lines.size();
        Body(Child(e, u"BoQBody"), index, depth + 1, line.Number);
        // Can only be done once the contents are read. It reaches down to the deepest level, so
        // nothing in between has to pass the mark on.
        if (notApplicable)
            for (qsizetype i = firstChild; i < t.Lines.size(); ++i)
                t.Lines[i].NotApplicable = true;
    }

    void Remark(const TXmlNode &e, int parent, int depth)
    {
        TGaebLine line;
        line.Kind = TGaebLineKind::Text;
        line.Parent = parent;
        line.Depth = depth;
        line.Id = e.attribute(QStringLiteral("ID"));
        // No list is passed, so open gaps in a note stay without a report.
        Texts(e, line, nullptr);
        t.Lines << line;
    }

    void Itemlist(const TXmlNode &list, int parent, int depth, const QString &prefix)
    {
        // Told once for the whole tender, not per list. With two category levels announced, a list
        // at depth 1 sets it off.
        if (depth < CategoryLevels() && !m_toldDepth) {
            m_toldDepth = true;
            t.Report << QStringLiteral("Positionen stehen auf einer höheren Stufe, als die Gliederung vorsieht (%1 "
                                       "Stufen); ihre Nummern werden so gebildet, wie die Datei sie gibt.")
                            .arg(CategoryLevels());
        }
        for (TXmlNode e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.localName();
            if (name == QLatin1String("Item") || name == QLatin1String("MarkupItem"))
                Item(e, parent, depth, prefix, name == QLatin1String("MarkupItem"));
            else if (name == QLatin1String("Remark") || name == QLatin1String("PerfDescr"))
                Remark(e, parent, depth);
        }
    }

    // Short and long text of an item or note; a missing short text is taken
    // from the long text's first line.
    void Texts(const TXmlNode &e, TGaebLine &line, QStringList *open)
    {
        const TXmlNode description = Child(e, u"Description");
        TXmlNode complete = Child(description, u"CompleteText");
        // The outline inside CompleteText goes first; one standing directly under Description is
        // used only when that is missing.
        TXmlNode outline = Child(complete, u"OutlineText");
        if (outline.isNull())
            outline = Child(description, u"OutlineText");
        // The short text is put on one line. Both walks feed the same list of open gaps, so those
        // in the short and the long text are reported alike.
        line.ShortText = TTextWalker(open).Walk(Child(outline, u"OutlTxt")).replace(kLineBreak, QStringLiteral(" "));
        line.LongText = TTextWalker(open).Walk(Child(complete, u"DetailTxt"));
        if (line.ShortText.isEmpty() && !line.LongText.isEmpty()) {
            // The flag lets others tell a made short text from a given one; Item reports it, and
            // the order document uses it to avoid printing a note twice.
            line.ShortText = line.LongText.section(kLineBreak, 0, 0);
            line.ShortTextMade = true;
        }
    }

    void Item(const TXmlNode &e, int parent, int depth, const QString &prefix, bool markup)
    {
        TGaebLine line;
        line.Parent = parent;
        line.Depth = depth;
        line.Markup = markup;
        line.Id = e.attribute(QStringLiteral("ID"));
        line.RNoPart = e.attribute(QStringLiteral("RNoPart")).trimmed();
        line.RNoIndex = e.attribute(QStringLiteral("RNoIndex")).trimmed();
        line.Number = Join(prefix, Part(line.RNoPart, depth));
        // The index becomes a further part of the number, so "01.0010" with the index "A" reads
        // "01.0010.A".
        if (!line.RNoIndex.isEmpty())
            line.Number += u'.' + line.RNoIndex;
        const QString shown = line.Number.isEmpty() ? QStringLiteral("ohne Nummer") : line.Number;

        QStringList open;
        Texts(e, line, &open);
        if (line.ShortText.isEmpty())
            t.Report << QStringLiteral("Position %1 hat keinen Text.").arg(shown);
        else if (line.ShortTextMade)
            t.Report << QStringLiteral("Position %1 hat keinen Kurztext; die erste Zeile des Langtexts steht dafür.")
                            .arg(shown);
        for (const QString &mark : open)
            t.Report << QStringLiteral("Position %1: Die Textergänzung des Bieters%2 ist nicht ausgefüllt; tragen Sie "
                                       "sie vor der Abgabe im Programm der Ausschreibung nach.")
                            .arg(shown, mark.isEmpty() ? QString() : QStringLiteral(" Nr. ") + mark);

        line.Unit = ChildText(e, u"QU");
        line.QtyTBD = IsYes(ChildText(e, u"QtyTBD"));
        const TXmlNode qty = Child(e, u"Qty");
        if (!qty.isNull()) {
            const QString text = qty.text().trimmed();
            // "12.5" is stored as 12500. Text that does not parse, an empty Qty element included,
            // leaves QtyMilli untouched.
            line.HasQty = ParseGaebDecimal(text, 3, line.QtyMilli);
            // Keeps an unreadable quantity apart from a missing one: it must not turn into a lump
            // sum of one unit, a text item or a quantity left to the bidder below.
            line.QtyInvalid = !line.HasQty;
            if (line.QtyInvalid)
                t.Report << QStringLiteral("Position %1: Die Menge %2 ist keine Zahl nach GAEB (etwa 12.500); die "
                                           "Position wird ohne Menge übernommen, ohne Gesamtbetrag angeboten und in "
                                           "keine Summe gerechnet.")
                                .arg(shown, Quoted(text));
        }
        const QString provis = ChildText(e, u"Provis");
        if (provis == QLatin1String("WithTotal"))
            line.Provisional = TGaebProvisional::WithTotal;
        else if (provis == QLatin1String("WithoutTotal"))
            line.Provisional = TGaebProvisional::WithoutTotal;
        else if (!provis.isEmpty())
            t.Report << QStringLiteral("Position %1: Die Art der Bedarfsposition %2 ist unbekannt; sie wird wie eine "
                                       "Bedarfsposition ohne Gesamtbetrag behandelt.")
                            .arg(shown, Quoted(provis));
        // An unknown kind counts as optional without total, so that a doubtful item does not raise
        // the sum.
        if (!provis.isEmpty() && line.Provisional == TGaebProvisional::None)
            line.Provisional = TGaebProvisional::WithoutTotal;
        // The serial is read only along with a group; a missing or unreadable one becomes 0, which
        // stands for the base item.
        if (const QString group = ChildText(e, u"ALNGroupNo"); !group.isEmpty()) {
            line.AltGroup = group.toInt();
            line.AltSerial = ChildText(e, u"ALNSerNo").toInt();
        }
        line.LumpSum = IsYes(ChildText(e, u"LumpSumItem"));
        line.NotApplicable = IsYes(ChildText(e, u"NotAppl"));
        // Only a quantity that is really absent is replaced; one that is unreadable or left to the
        // bidder stays so.
        if (line.LumpSum && !line.HasQty && !line.QtyInvalid && !line.QtyTBD) {
            // A lump sum is the price of the whole work: one unit of it.
            line.HasQty = true;
            line.QtyMilli = kGaebQtyScale;
        }
        // Asked before the test for text items, since a markup item may lack both quantity and
        // unit and must still stay an item.
        if (markup) {
            t.Report << QStringLiteral("Zuschlagsposition %1 wird nicht kalkuliert; das Angebot nennt sie ohne Preis.")
                            .arg(shown);
        } else if (!line.HasQty && !line.QtyTBD && !line.QtyInvalid && line.Unit.isEmpty()) {
            // Neither quantity nor unit: a text item, for reading only.
            line.Kind = TGaebLineKind::Text;
        } else {
            if (line.QtyTBD)
                t.Report << QStringLiteral("Position %1: Die Menge gibt der Bieter an; das Angebot nennt den "
                                           "Einheitspreis ohne Gesamtbetrag.")
                                .arg(shown);
            else if (!line.HasQty && !line.QtyInvalid)
                t.Report << QStringLiteral("Position %1 hat keine Menge; das Angebot nennt den Einheitspreis ohne "
                                           "Gesamtbetrag.")
                                .arg(shown);
            if (line.Unit.isEmpty())
                t.Report << QStringLiteral("Position %1 hat keine Einheit.").arg(shown);
        }
        // Set after the notes above, which otherwise would say that the bidder gives the quantity
        // although the file merely has none.
        if (!line.HasQty && !line.QtyTBD && !line.QtyInvalid && line.Kind == TGaebLineKind::Item && !markup)
            line.QtyTBD = true; // without a quantity no total can be offered
        t.Lines << line;
    }

    void MakeMissingIds()
    {
        // Collects the given IDs of the whole tender first, notes included, so that a made one
        // cannot clash with an ID further down.
        QSet<QString> used;
        for (const TGaebLine &line : t.Lines)
            if (!line.Id.isEmpty())
                used.insert(line.Id);
        int made = 0;
        int counter = 0;
        for (TGaebLine &line : t.Lines) {
            // Notes are skipped, as the bid does not answer them.
            if (!line.Id.isEmpty() || line.Kind == TGaebLineKind::Text)
                continue;
            QString id;
            // The counter keeps running over all lines: where the file already uses KX_1, the
            // first made ID is KX_2.
            do
                id = kMadeIdPrefix + QString::number(++counter);
            while (used.contains(id));
            used.insert(id);
            line.Id = id;
            line.IdMade = true;
            ++made;
        }
        if (made > 0)
            t.Report << QStringLiteral("%1 Abschnitte und Positionen haben keine Kennung (ID); das Angebot gibt ihnen "
                                       "eigene, die Ausschreibung erkennt sie dann nur an der Ordnungszahl.")
                            .arg(made);
        // Ends in letters, so it cannot equal one of the numbered IDs above. TenderLUID leaves it
        // out by its prefix.
        if (t.BoQId.isEmpty())
            t.BoQId = kMadeIdPrefix + QStringLiteral("BOQ");
    }

    // The tendering side matches the bid's items by ID and number: doubles
    // would make that ambiguous.
    void CheckNumbers()
    {
        // Categories and items share one set of IDs, but numbers are compared among items only.
        // Each repetition is told, so an ID used three times gives two notes.
        QSet<QString> ids;
        QSet<QString> numbers;
        for (const TGaebLine &line : t.Lines) {
            if (line.Kind == TGaebLineKind::Text)
                continue;
            if (ids.contains(line.Id))
                t.Report << QStringLiteral("Die Kennung (ID) %1 steht mehrfach in der Datei (zuletzt bei %2).")
                                .arg(Quoted(line.Id), line.Number);
            ids.insert(line.Id);
            if (line.Kind == TGaebLineKind::Item && !line.Number.isEmpty()) {
                if (numbers.contains(line.Number))
                    t.Report << QStringLiteral("Die Ordnungszahl %1 steht mehrfach in der Datei.").arg(line.Number);
                numbers.insert(line.Number);
            }
        }
    }

    TGaebTender &t;
    bool m_toldDepth = false;
};

// The declared encoding of an XML text, lower case; empty when none.
QByteArray DeclaredEncoding(const QByteArray &bytes)
{
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    // Latin-1 maps each byte to one character, so the start can be searched before the encoding is
    // known. A leading byte-order mark or UTF-16 text does not match and gives an empty result.
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(bytes.left(200)));
    return m.hasMatch() ? m.captured(1).toLatin1().toLower() : QByteArray();
}

// Whether the bytes start like XML, after a byte-order mark.
bool LooksLikeXml(const QByteArray &bytes)
{
    // Used only after parsing has failed, to tell a damaged XML file from one of another kind. It
    // accepts the byte-order marks of UTF-8 and of both UTF-16 orders.
    QByteArrayView head = QByteArrayView(bytes).trimmed();
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3).trimmed();
    return head.startsWith('<') || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
}

} // namespace

// Counts by kind alone, so markup items and items that do not apply are included.
int TGaebTender::ItemCount() const
{
    int n = 0;
    for (const TGaebLine &line : Lines)
        if (line.Kind == TGaebLineKind::Item)
            ++n;
    return n;
}

TGaebTender ParseGaebTender(const QByteArray &bytes, const QString &fileName)
{
    TGaebTender tender;
    tender.FileName = fileName;
    TXmlTree doc;
    bool parsed = false;
    // Windows exporters declare their code page, which Qt does not read;
    // the program's own table does.
    const QByteArray encoding = DeclaredEncoding(bytes);
    if (encoding == "windows-1252" || encoding == "cp1252" || encoding == "iso-8859-15")
        parsed = doc.Parse(FromAnsi(bytes));
    else
        parsed = doc.Parse(bytes);
    if (!parsed) {
        // Decides between two messages: no XML at all, or XML that breaks off or is damaged, told
        // with line and column.
        if (!LooksLikeXml(bytes))
            throw EKXError(QStringLiteral("%1 ist keine GAEB-Datei: Sie enthält kein XML.").arg(fileName));
        throw EKXError(QStringLiteral("%1 ist beschädigt oder unvollständig: Das XML ist in Zeile %2, Spalte %3 nicht "
                                      "lesbar.")
                           .arg(fileName)
                           .arg(doc.ErrorLine())
                           .arg(doc.ErrorColumn()));
    }
    const TXmlNode root = doc.Root();
    // Compares only the common start of the namespace, so any phase and version passes here;
    // CheckPhase judges them.
    if (root.localName() != QLatin1String("GAEB") || !root.namespaceURI().startsWith(kGaebNamespace))
        throw EKXError(QStringLiteral("%1 ist keine GAEB-Datei: Das Dokument ist kein GAEB DA XML.").arg(fileName));
    TReader(tender).Read(root);
    return tender;
}

TGaebTender ReadGaebTender(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // Also true for a folder, which would otherwise get as far as the attempt to open it.
    if (!QFileInfo(path).isFile())
        throw EKXError(QStringLiteral("Die Datei %1 ist nicht vorhanden.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw EKXError(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(path, FileFailureReason(path, TFileAccess::Read, file.error())));
    // Only the bare file name goes along, for messages and as the last fallback for the project's
    // name.
    return ParseGaebTender(file.readAll(), name);
}

QString GaebDecimal(qint64 value, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // The sign is taken off and put back at the end, since the whole part alone would lose it: -5
    // with two decimals has the whole part 0 and must read "-0.05".
    const qint64 magnitude = value < 0 ? -value : value;
    QString text = QString::number(magnitude / scale);
    // The remainder is padded with zeros: 1205 with two decimals leaves 5, written as "05" to give
    // "12.05".
    if (decimals > 0)
        text += u'.' + QString::number(magnitude % scale).rightJustified(decimals, u'0');
    return value < 0 ? u'-' + text : text;
}

bool ParseGaebDecimal(QStringView text, int decimals, qint64 &value)
{
    // Takes "12", "12.", ".5" and a leading sign, but no decimal comma, grouping or exponent. The
    // check below refuses a text without a single digit, such as "." or "-".
    static const QRegularExpression shape(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) == 0))
        return false;
    QString whole = m.captured(2);
    // Leading zeros go first, so that a padded number is not refused for its length.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    const QString fraction = m.captured(3);
    // Keeps the arithmetic within 64 bits: fifteen digits and three decimals make eighteen. The
    // actual GAEB limit is checked on the result.
    if (whole.size() > 15)
        return false;
    qint64 units = whole.isEmpty() ? 0 : whole.toLongLong();
    // Shifts in one digit per decimal, 0 where the text has none: "12.5" with three decimals runs
    // 12, 125, 1250, 12500. "1.2345" stops at 1234 and is rounded up to 1235.
    for (int i = 0; i < decimals; ++i)
        units = units * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);
    // Half away from zero on the first dropped digit.
    if (fraction.size() > decimals && fraction[decimals].digitValue() >= 5)
        ++units;
    if (units > kMaxGaebUnits * kGaebQtyScale)
        return false;
    // Written only on success, so a caller's variable keeps its value when false is returned.
    value = m.captured(1) == QLatin1String("-") ? -units : units;
    return true;
}
