/*
 * Turns a parsed tender and a price table keyed by line index into the XML of a GAEB DA84 bid,
 * with notes in German. A TBidWriter serves one bid: its constructor indexes the lines by parent,
 * then Write emits the document from top to bottom. Totals are summed in a pass of their own
 * before the body, which reads them from a shared map, and the notes come last because they draw
 * on what the body has collected. Amounts are held as integers until they become text. Free
 * functions round item totals, read the bidder's address and form the bid's file name.
 */
#include "gaeb/UGaebBid.h"

#include "files/uUserMode.h"
#include "text/UAnsi.h"

#include <QDir>
#include <QtNumeric>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace {

const QString kBidSection = QStringLiteral("Bieter");
constexpr int kCentDecimals = 2;
constexpr int kMilliDecimals = 3;
// Unit prices are in cents and components in thousandths, so 12.34 is 1234 as a unit price and
// 12340 as a component sum; the two are compared through this factor.
constexpr qint64 kMilliPerCent = 10;
constexpr qint64 kMinutesPerHour = 60;
// Lengths of GAEB's normalized strings where the bid takes tender text.
constexpr int kNameLength = 20;
// Tender and bidder texts are cut to these lengths without a note in the report.
constexpr int kProjectLength = 60;
constexpr int kLabelLength = 100;
constexpr int kAddressLength = 40;
constexpr int kShortLength = 20;
constexpr int kEmailLength = 256;
constexpr int kVatIdLength = 80;
constexpr int kCurrencyLength = 4;
constexpr int kCurrencyLabelLength = 50;
// Unpriced items named by number in the report; the rest are counted.
constexpr int kUnpricedNamed = 10;

// The types GAEB gives the four components the program calculates.
const std::array<QString, kBidComponents> kComponentTypes = {
    QStringLiteral("Wages"), QStringLiteral("Materials"), QStringLiteral("Plant"), QStringLiteral("Miscellaneous")};
// Same order as kComponentTypes. The names serve twice in Notes: to recognize the tender's own
// labels and to tell the reader what the bid enters there.
const std::array<QString, kBidComponents> kComponentNames = {QStringLiteral("Löhne"), QStringLiteral("Stoffe"),
                                                             QStringLiteral("Geräte"), QStringLiteral("Sonstiges")};

// For n of 0 or less the result is 1, which leaves the cents unscaled in Up when the bid writes
// two decimals.
qint64 Pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// value / divisor rounded half away from zero.
qint64 RoundedDiv(qint64 value, qint64 divisor)
{
    // Integer division cuts toward zero, so the half is added to the magnitude and the sign put
    // back afterwards: -125 / 10 becomes -((125 + 5) / 10) = -13, and 124 / 10 gives 12.
    const qint64 half = divisor / 2;
    return value >= 0 ? (value + half) / divisor : -((-value + half) / divisor);
}

// Time units of LblTime and their minutes; 0 for one the program does not know.
qint64 MinutesPerUnit(const QString &label)
{
    // Abbreviations and plurals are caught by prefix ("Min.", "Minuten", "Std.", "Stunden"). The
    // lone "h" has to match as a whole, or any word starting with h would count as hours.
    const QString l = label.trimmed().toLower();
    if (l.startsWith(QLatin1String("min")))
        return 1;
    if (l == QLatin1String("h") || l.startsWith(QLatin1String("std")) || l.startsWith(QLatin1String("stunde")) ||
        l.startsWith(QLatin1String("hour")))
        return kMinutesPerHour;
    return 0;
}

// Keeps references to the tender, the prices and the bid, so all three must outlive it. Write is
// meant to run once per object: a second run would append to the same XML and go on counting in
// the same bid.
class TBidWriter {
public:
    TBidWriter(const TGaebTender &tender, const QHash<int, TGaebItemPrice> &prices, TGaebBid &bid)
        : t(tender), m_prices(prices), b(bid), x(&bid.Xml)
    {
        // The lines name only their parent. This turns the relation round, with top-level lines
        // under -1 and children in tender order, so that the passes over a category need not
        // search the whole list.
        for (qsizetype i = 0; i < t.Lines.size(); ++i)
            m_children[t.Lines[i].Parent].push_back(static_cast<int>(i));
        // Prices are calculated in whole cents, so fewer than two decimals would lose money: a
        // tender asking for 0 or 1 gets 2, one asking for 3 gets 3.
        m_upDecimals = std::max(t.UPFracDig, kCentDecimals);
        m_timeUnit = MinutesPerUnit(t.TimeLabel);
    }

    // Every element started here has to be ended in the reverse order; the helpers called in
    // between close what they open.
    void Write(const TGaebBidder &bidder, const TGaebBidInfo &info)
    {
        // Any version but exactly 3.2 is answered as 3.3, in line with the reader, which treats
        // unknown versions like 3.3.
        const bool v32 = t.Version == QLatin1String("3.2");
        x.setAutoFormatting(true);
        x.setAutoFormattingIndent(1);
        x.writeStartDocument();
        // Has to come before the root element is started, so that the declaration lands on GAEB
        // and covers the elements below it.
        x.writeDefaultNamespace(v32 ? QStringLiteral("http://www.gaeb.de/GAEB_DA_XML/DA84/3.2")
                                    : QStringLiteral("http://www.gaeb.de/GAEB_DA_XML/DA84/3.3"));
        x.writeStartElement(QStringLiteral("GAEB"));
        x.writeStartElement(QStringLiteral("GAEBInfo"));
        Text(u"Version", v32 ? QStringLiteral("3.2") : QStringLiteral("3.3"));
        Text(u"VersDate", v32 ? QStringLiteral("2013-10") : QStringLiteral("2021-05"));
        Text(u"Date", info.Date.toString(Qt::ISODate));
        Text(u"ProgSystem", QStringLiteral("Kalkulation"));
        Text(u"ProgName", (QStringLiteral("Kalkulation ") + info.ProgramVersion).trimmed());
        x.writeEndElement();

        x.writeStartElement(QStringLiteral("PrjInfo"));
        // The project's name falls back to the bill's label and then to the tender's file name, so
        // that NamePrj is filled whenever one of the three is.
        QString project = t.ProjectName.isEmpty() ? t.BoQLabel : t.ProjectName;
        if (project.isEmpty())
            project = t.FileName;
        Text(u"NamePrj", project.left(kProjectLength));
        if (!t.ProjectLabel.isEmpty())
            Text(u"LblPrj", t.ProjectLabel.left(kLabelLength));
        x.writeEndElement();

        x.writeStartElement(QStringLiteral("Award"));
        // A time-contract request (83Z) is answered in kind.
        Text(u"DP", t.Phase == QLatin1String("83Z") ? QStringLiteral("84Z") : QStringLiteral("84"));
        // Without a currency the whole AwardInfo element is dropped, even when the tender has a
        // currency label.
        if (!t.Currency.isEmpty()) {
            x.writeStartElement(QStringLiteral("AwardInfo"));
            Text(u"Cur", t.Currency.left(kCurrencyLength));
            if (!t.CurrencyLabel.isEmpty())
                Text(u"CurLbl", t.CurrencyLabel.left(kCurrencyLabelLength));
            x.writeEndElement();
        }
        Bidder(bidder);
        x.writeStartElement(QStringLiteral("BoQ"));
        x.writeAttribute(QStringLiteral("ID"), t.BoQId);
        x.writeStartElement(QStringLiteral("BoQInfo"));
        Text(u"Name", (t.BoQName.isEmpty() ? QStringLiteral("LV") : t.BoQName).left(kNameLength));
        Breakdown();
        // The totals are summed before the body is written: the bill's comes first.
        const qint64 total = BodyTotal(-1);
        x.writeStartElement(QStringLiteral("Totals"));
        Text(u"Total", GaebDecimal(total, kCentDecimals));
        x.writeEndElement();
        x.writeEndElement(); // BoQInfo
        // Relies on BodyTotal(-1) having run: it stored the total of each category on its way
        // down, and Category would write 0.00 without it.
        Body(-1);
        x.writeEndElement(); // BoQ
        x.writeEndElement(); // Award
        x.writeEndElement(); // GAEB
        x.writeEndDocument();
        b.TotalCents = total;
        // Runs after Body, which fills the unpriced numbers, the item count and the two lists of
        // deviating items that the notes report.
        Notes(bidder);
    }

private:
    void Text(QStringView name, const QString &text) { x.writeTextElement(name.toString(), text); }

    // Name1, Street, PCode and City are written even when empty, so a missing address still yields
    // the complete set of elements. Name2 and the members in the table below appear only when
    // filled.
    void Bidder(const TGaebBidder &a)
    {
        x.writeStartElement(QStringLiteral("CTR"));
        x.writeStartElement(QStringLiteral("Address"));
        Text(u"Name1", a.Name1.left(kAddressLength));
        if (!a.Name2.isEmpty())
            Text(u"Name2", a.Name2.left(kAddressLength));
        Text(u"Street", a.Street.left(kAddressLength));
        Text(u"PCode", a.PCode.left(kShortLength));
        Text(u"City", a.City.left(kAddressLength));
        // The optional members with the lengths GAEB allows them.
        const struct {
            QStringView name;
            const QString *value;
            int length;
        } optional[] = {{u"Country", &a.Country, kAddressLength},
                        {u"Contact", &a.Contact, kAddressLength},
                        {u"Phone", &a.Phone, kShortLength},
                        {u"Email", &a.Email, kEmailLength},
                        {u"VATID", &a.VATID, kVatIdLength}};
        for (const auto &o : optional)
            if (!o.value->isEmpty())
                Text(o.name, o.value->left(o.length));
        x.writeEndElement();
        x.writeEndElement();
    }

    // The numbering as the tender gave it; a tender without one gets the
    // levels its lines have.
    void Breakdown()
    {
        QList<TGaebLevel> levels = t.Breakdown;
        if (levels.isEmpty()) {
            // Index is the category depth, value the longest number part seen there. Categories
            // "01" and "02" holding items "0010" give one BoQLevel of length 2 and an Item level
            // of length 4.
            std::vector<int> lengths;
            int itemLength = 1;
            for (const TGaebLine &line : t.Lines) {
                const int length = std::max<int>(1, static_cast<int>(line.RNoPart.size()));
                if (line.Kind == TGaebLineKind::Category) {
                    // Depths not reached so far are added with length 1, the smallest a level
                    // gets.
                    if (lengths.size() <= static_cast<std::size_t>(line.Depth))
                        lengths.resize(static_cast<std::size_t>(line.Depth) + 1, 1);
                    lengths[static_cast<std::size_t>(line.Depth)] =
                        std::max(lengths[static_cast<std::size_t>(line.Depth)], length);
                } else if (line.Kind == TGaebLineKind::Item) {
                    itemLength = std::max(itemLength, length);
                }
            }
            for (const int length : lengths)
                levels << TGaebLevel{QStringLiteral("BoQLevel"), QString(), length, true};
            levels << TGaebLevel{QStringLiteral("Item"), QString(), itemLength, true};
        }
        for (const TGaebLevel &level : levels) {
            x.writeStartElement(QStringLiteral("BoQBkdn"));
            Text(u"Type", level.Type);
            if (!level.Label.isEmpty())
                Text(u"LblBoQBkdn", level.Label);
            Text(u"Length", QString::number(level.Length));
            Text(u"Num", level.Numeric ? QStringLiteral("Yes") : QStringLiteral("No"));
            x.writeEndElement();
        }
    }

    const std::vector<int> &Children(int parent) const
    {
        // Gives childless lines something to return by reference; a local vector would be gone
        // when the function returns.
        static const std::vector<int> none;
        const auto it = m_children.find(parent);
        return it == m_children.end() ? none : it->second;
    }

    // The sum of the counted items below parent, categories included; each
    // category's total is kept for its element.
    qint64 BodyTotal(int parent)
    {
        qint64 sum = 0;
        // The same test decides in Body which items are written, so an item left out of the bid is
        // left out of the sums too. Change both together.
        const bool categories = HasCategories(parent);
        for (const int i : Children(parent)) {
            const TGaebLine &line = t.Lines[i];
            if (line.Kind == TGaebLineKind::Category) {
                const qint64 total = BodyTotal(i);
                // Stored for nested categories as well, under the category's line index and also
                // when the total is 0.
                m_categoryTotals[i] = total;
                sum += total;
            } else if (line.Kind == TGaebLineKind::Item && line.CountsInTotals() && !categories) {
                // An item without a price or without a quantity adds nothing. Each item is rounded
                // before it is added: two items of 0.5 units at 0.01 give 1 cent each and a sum of
                // 2, not the 1 cent of the unrounded sum.
                const auto price = m_prices.constFind(i);
                if (price != m_prices.cend() && line.HasQty)
                    sum += GaebItemTotalCents(line.QtyMilli, price->UnitCents);
            }
        }
        return sum;
    }

    // GAEB's body holds either categories or items; items beside
    // categories are left out of the bid and its totals.
    bool HasCategories(int parent) const
    {
        // Looks at direct children only; what a category contains is judged when the recursion
        // reaches it.
        const std::vector<int> &children = Children(parent);
        return std::any_of(children.begin(), children.end(),
                           [this](int i) { return t.Lines[i].Kind == TGaebLineKind::Category; });
    }

    // Calls itself through Category for each level of the bill. The BoQBody element is written
    // even when nothing stands below the parent.
    void Body(int parent)
    {
        x.writeStartElement(QStringLiteral("BoQBody"));
        const std::vector<int> &children = Children(parent);
        const bool categories = HasCategories(parent);
        // The Itemlist is opened by the first item, so a body of notes alone gets no empty list.
        bool listOpen = false;
        for (const int i : children) {
            const TGaebLine &line = t.Lines[i];
            if (line.Kind == TGaebLineKind::Category) {
                Category(i);
            } else if (line.Kind == TGaebLineKind::Item) { // notes are the tender's; the bid answers items
                if (categories) {
                    // Such an item never reaches Item, so it is missing from the item count and
                    // from the unpriced list as well; this list is its only trace.
                    m_besideCategories << line.Number;
                    continue;
                }
                if (!listOpen) {
                    x.writeStartElement(QStringLiteral("Itemlist"));
                    listOpen = true;
                }
                Item(i);
            }
        }
        if (listOpen)
            x.writeEndElement();
        x.writeEndElement();
    }

    // ID and number part go back as the tender line holds them, since they are what the answer is
    // matched by. The totals follow the body here, unlike the bill's own, which stand in BoQInfo.
    void Category(int i)
    {
        const TGaebLine &line = t.Lines[i];
        x.writeStartElement(QStringLiteral("BoQCtgy"));
        x.writeAttribute(QStringLiteral("ID"), line.Id);
        x.writeAttribute(QStringLiteral("RNoPart"), line.RNoPart);
        Body(i);
        x.writeStartElement(QStringLiteral("Totals"));
        Text(u"Total", GaebDecimal(m_categoryTotals.value(i), kCentDecimals));
        x.writeEndElement();
        x.writeEndElement();
    }

    // Scales the cents up rather than dividing: with three decimals 1250 cents become 12500 and
    // are written as 12.500.
    QString Up(qint64 cents) const { return GaebDecimal(cents * Pow10(m_upDecimals - kCentDecimals), m_upDecimals); }

    // With three decimals the thousandths are written as they are. With two they are rounded
    // first: 1235 becomes 124 and is written as 1.24.
    QString Component(qint64 milli) const
    {
        return m_upDecimals >= kMilliDecimals ? GaebDecimal(milli, kMilliDecimals)
                                              : GaebDecimal(RoundedDiv(milli, kMilliPerCent), kCentDecimals);
    }

    // Writes one item in stages and leaves early where nothing more applies; each early return has
    // to close the element first.
    void Item(int i)
    {
        const TGaebLine &line = t.Lines[i];
        x.writeStartElement(line.Markup ? QStringLiteral("MarkupItem") : QStringLiteral("Item"));
        x.writeAttribute(QStringLiteral("ID"), line.Id);
        x.writeAttribute(QStringLiteral("RNoPart"), line.RNoPart);
        if (!line.RNoIndex.isEmpty())
            x.writeAttribute(QStringLiteral("RNoIndex"), line.RNoIndex);
        // Counts each item written, including markup items and those that do not apply, so Items
        // can exceed Priced and Unpriced together.
        ++b.Items;
        // These items carry their identity only. They return before the price lookup, so they do
        // not show up as unpriced.
        if (line.Markup || line.NotApplicable) {
            x.writeEndElement();
            return;
        }
        if (line.HasQty)
            Text(u"Qty", GaebDecimal(line.QtyMilli, kMilliDecimals));
        // A missing entry is different from a price of 0: the first is listed as unpriced and gets
        // no UP, the second is written as 0.00 and counts as priced.
        const auto price = m_prices.constFind(i);
        if (price == m_prices.cend()) {
            b.Unpriced << line.Number;
            x.writeEndElement();
            return;
        }
        ++b.Priced;
        Text(u"UP", Up(price->UnitCents));
        // Adds up the components as they will be written, that is after rounding to the decimals
        // of the bid.
        qint64 componentSum = 0;
        for (int c = 0; c < kBidComponents; ++c) {
            const qint64 milli = price->ComponentsMilli[static_cast<std::size_t>(c)];
            componentSum += m_upDecimals >= kMilliDecimals ? milli : RoundedDiv(milli, kMilliPerCent) * kMilliPerCent;
            // A component of 0 is skipped but keeps its number: with only the first and third
            // given, UPComp1 and UPComp3 are written and nothing moves up.
            if (milli != 0)
                Text(QStringLiteral("UPComp%1").arg(c + 1), Component(milli));
        }
        // At two decimals 3.333, 3.333 and 3.334 are written as 3.33 each, so the sum is 9990
        // against 10000 for a price of 1000 cents, and the item is noted. A sum of 0 means no
        // breakdown to compare.
        if (componentSum != 0 && componentSum != price->UnitCents * kMilliPerCent)
            m_componentsOff << line.Number;
        if (line.HasItemTotal())
            Text(u"IT", GaebDecimal(GaebItemTotalCents(line.QtyMilli, price->UnitCents), kCentDecimals));
        // Hundredths of minutes divided by the minutes per unit give hundredths of that unit: 90
        // minutes are 9000, and 9000 / 60 = 150 is written as 1.50 hours. The test for a positive
        // unit also keeps the divisor from being 0.
        if (!t.TimeLabel.isEmpty() && m_timeUnit > 0 && price->HasTime)
            Text(u"TimeQu", GaebDecimal(RoundedDiv(price->TimeMinutesCents, m_timeUnit), kCentDecimals));
        x.writeEndElement();
    }

    // Each note stands for one way the bid departs from the tender, and is added only when its
    // condition holds.
    void Notes(const TGaebBidder &bidder)
    {
        QStringList &r = b.Report;
        if (bidder.IsEmpty())
            r << QStringLiteral("Die Anschrift des Bieters fehlt; das Angebot trägt leere Felder. Legen Sie sie im "
                                "Datenordner unter Zelkan001/Bieter.ini an (Abschnitt [Bieter] mit Name1, Street, PCode, "
                                "City).");
        // A negative count passes without a note, as do four components and more; further
        // components are handled one by one below.
        if (t.NoUPComps >= 0 && t.NoUPComps < kBidComponents)
            r << QStringLiteral("Die Ausschreibung verlangt %1 Preisanteile; das Angebot nennt Löhne, Stoffe, Geräte "
                                "und Sonstiges als Anteile 1 bis 4.")
                     .arg(t.NoUPComps);
        for (int c = 0; c < kGaebUPComps; ++c) {
            const QString &label = t.UPCompLabels[static_cast<std::size_t>(c)];
            const QString &type = t.UPCompTypes[static_cast<std::size_t>(c)];
            if (label.isEmpty() && type.isEmpty())
                continue;
            // Components past the fourth cannot be filled. For the first four either sign of
            // agreement is enough: the second one passes with the type "Materials" under any
            // label, or with the label "Stoffe" in any letter case.
            if (c >= kBidComponents) {
                r << QStringLiteral("Der Preisanteil %1 („%2“) der Ausschreibung bleibt leer; das Programm kalkuliert "
                                    "vier Anteile.")
                         .arg(c + 1)
                         .arg(label);
            } else if (type != kComponentTypes[static_cast<std::size_t>(c)] &&
                       label.compare(kComponentNames[static_cast<std::size_t>(c)], Qt::CaseInsensitive) != 0) {
                r << QStringLiteral("Der Preisanteil %1 heißt in der Ausschreibung „%2“; das Angebot trägt dort %3 ein.")
                         .arg(c + 1)
                         .arg(label.isEmpty() ? type : label, kComponentNames[static_cast<std::size_t>(c)]);
            }
        }
        // A unit of 0 means MinutesPerUnit did not recognize the label; Item has then left out
        // TimeQu throughout.
        if (!t.TimeLabel.isEmpty() && m_timeUnit == 0)
            r << QStringLiteral("Die Ausschreibung fragt den Zeitansatz in „%1“, einer unbekannten Einheit; das "
                                "Angebot nennt keinen Zeitansatz.")
                     .arg(t.TimeLabel);
        if (t.UPFracDig < kCentDecimals)
            r << QStringLiteral("Die Ausschreibung verlangt Einheitspreise mit %1 Nachkommastellen; das Angebot nennt "
                                "sie mit zwei, wie kalkuliert.")
                     .arg(t.UPFracDig);
        if (!m_componentsOff.isEmpty())
            r << QStringLiteral("Bei %1 ergeben die Preisanteile gerundet nicht genau den Einheitspreis.")
                     .arg(NumberList(m_componentsOff));
        if (!m_besideCategories.isEmpty())
            r << QStringLiteral("Die Positionen %1 stehen neben Abschnitten, was GAEB nicht erlaubt; das Angebot nennt "
                                "sie nicht.")
                     .arg(NumberList(m_besideCategories));
        if (!b.Unpriced.isEmpty())
            r << QStringLiteral("%1 von %2 Positionen haben keinen Preis und werden ohne Einheitspreis angeboten: %3.")
                     .arg(b.Unpriced.size())
                     .arg(b.Items)
                     .arg(NumberList(b.Unpriced));
    }

    static QString NumberList(const QStringList &numbers)
    {
        // Twelve numbers become the first ten followed by " und 2 weitere"; up to ten are listed
        // in full.
        QStringList named = numbers.mid(0, kUnpricedNamed);
        QString text = named.join(QStringLiteral(", "));
        if (numbers.size() > kUnpricedNamed)
            text += QStringLiteral(" und %1 weitere").arg(numbers.size() - kUnpricedNamed);
        return text;
    }

    const TGaebTender &t;
    const QHash<int, TGaebItemPrice> &m_prices;
    TGaebBid &b;
    // Writes straight into the bid's Xml byte array.
    QXmlStreamWriter x;
    std::map<int, std::vector<int>> m_children;
    // Cents by line index of the category, filled by BodyTotal and read by Category.
    QHash<int, qint64> m_categoryTotals;
    int m_upDecimals = kCentDecimals;
    // Minutes in one unit of the tender's time label; 0 when it is unknown, which switches the
    // time allowance off.
    qint64 m_timeUnit = 0;
    QStringList m_componentsOff;
    QStringList m_besideCategories;
};

// The settings reader takes bytes as Windows-1252; a bidder file written by
// a Linux editor is UTF-8, whose umlauts would come out as two characters.
QString Utf8IfItIs(const QString &ansiRead)
{
    // Undoes the reader's conversion to get at the bytes of the file. An "ü" from a UTF-8 file is
    // two bytes that decode together; in Windows-1252 it is a single byte that is not valid UTF-8
    // there, so the text stays as read. Plain ASCII comes out the same either way.
    const QByteArray bytes = ToAnsi(ansiRead);
    // Stateless makes an incomplete sequence at the end an error at once, where the decoder would
    // otherwise wait for more bytes. The error can only be asked for after decoding.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? ansiRead : decoded;
}

} // namespace

// Thousandths times cents are thousandths of cents: 2.500 units at 19.99 give 2500 × 1999 =
// 4997500, divided by 1000 is 4997.5, rounded to 4998 cents.
qint64 GaebItemTotalCents(qint64 qtyMilli, qint64 unitCents)
{
    qint64 product = 0;
    if (!qMulOverflow(qtyMilli, unitCents, &product))
        return RoundedDiv(product, kGaebQtyScale);
    // Beyond 64 bits only for amounts no bid holds; still never a wrapped total.
    return std::llround(static_cast<long double>(qtyMilli) * unitCents / kGaebQtyScale);
}

TGaebBidder ReadGaebBidder(const QString &iniPath)
{
    TGaebBidder bidder;
    const std::optional<TIniSection> section = ReadIniFileSection(iniPath, kBidSection);
    if (!section)
        return bidder;
    // Pairs each key with the member it fills; a new address field needs an entry here to be read.
    const std::pair<const char *, QString *> keys[] = {
        {"Name1", &bidder.Name1}, {"Name2", &bidder.Name2},     {"Street", &bidder.Street},
        {"PCode", &bidder.PCode}, {"City", &bidder.City},       {"Country", &bidder.Country},
        {"Contact", &bidder.Contact}, {"Phone", &bidder.Phone}, {"Email", &bidder.Email},
        {"VATID", &bidder.VATID}};
    // Keys match in any letter case, and unknown ones are ignored. When a key occurs twice the
    // later entry wins. Blanks around a value go, and runs of them inside become one.
    for (const auto &[key, value] : section->Entries)
        for (const auto &[name, target] : keys)
            if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                *target = Utf8IfItIs(value).simplified();
    return bidder;
}

TGaebBid WriteGaebBid(const TGaebTender &tender, const QHash<int, TGaebItemPrice> &prices, const TGaebBidder &bidder,
                      const TGaebBidInfo &info)
{
    TGaebBid bid;
    // The writer lives for this statement only and fills the bid by reference, so the bid is
    // complete when it is returned.
    TBidWriter(tender, prices, bid).Write(bidder, info);
    return bid;
}

QString GaebBidPath(const QString &tenderPath)
{
    const QFileInfo info(tenderPath);
    const QString suffix = info.suffix();
    // A tender without an ending gets the capital form, as does one whose ending has any capital
    // letter.
    const bool small = !suffix.isEmpty() && suffix == suffix.toLower();
    // Only the last ending is replaced: "LV.Nord.X83" becomes "LV.Nord.X84", and "lv.x83" becomes
    // "lv.x84".
    const QString name = info.completeBaseName() + (small ? QStringLiteral(".x84") : QStringLiteral(".X84"));
    // A tender named without a folder gets its bid named so too.
    return tenderPath == info.fileName() ? name : info.dir().filePath(name);
}
