/*
 * Maps a parsed tender onto a JSON order document, one part for each tender line and in the same
 * order. TenderOrderDocument builds the tree and draws on the other three functions: one derives a
 * repeatable identifier from the tender's content, one picks a title, and one words what is
 * special about an item. No state is kept between calls, so the same tender gives the same
 * document.
 */
#include "gaeb/UGaebOrder.h"

#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"

#include <QUuid>

namespace {

// The namespace of the program's tender LUIDs (a random UUID fixed once).
const QUuid kTenderNamespace(QStringLiteral("{6f1c2a9e-3d57-4b8e-9c41-58e2d7a0b613}"));
// Order amounts are fixed point with four decimals; GAEB quantities three.
constexpr qint64 kQtyToAmount = 10;
// Values of TypLine. A line to be calculated carries an empty TypLine instead.
const QString kTitleLine = QStringLiteral("t");
const QString kDescriptionLine = QStringLiteral("d");

} // namespace

QString TenderLUID(const TGaebTender &tender)
{
    // An ID starting with KX_ was made up by the reader, which gives the same one to each bill
    // without an ID. Counting it would make nameless tenders look named, and they would all share
    // one LUID.
    QStringList identity{QStringLiteral("GAEB"), tender.ProjectName, tender.ProjectLabel, tender.BoQName,
                         tender.BoQLabel, tender.BoQId.startsWith(QLatin1String("KX_")) ? QString() : tender.BoQId};
    // Skips the first entry, the constant "GAEB", which is never empty.
    const bool named = std::any_of(identity.begin() + 1, identity.end(), [](const QString &s) { return !s.isEmpty(); });
    if (!named)
        for (const TGaebLine &line : tender.Lines)
            if (line.Kind == TGaebLineKind::Item)
                identity << line.Number + u'\t' + line.ShortText;
    // Empty entries stay in the joined text, so a name "A" without a label differs from a label
    // "A" without a name. Changing the entries or their order changes the LUID of known tenders,
    // and their calculation files would no longer be found.
    return QUuid::createUuidV5(kTenderNamespace, identity.join(u'\n')).toString(QUuid::WithoutBraces).toUpper();
}

QString TenderPrintName(const TGaebTender &tender)
{
    for (const QString &name : {tender.ProjectName, tender.ProjectLabel, tender.BoQLabel, tender.BoQName})
        if (!name.isEmpty())
            return name;
    return tender.FileName;
}

QString TenderItemMarks(const TGaebLine &line)
{
    QStringList marks;
    if (line.Provisional == TGaebProvisional::WithTotal)
        marks << QStringLiteral("Bedarfsposition mit Gesamtbetrag");
    else if (line.Provisional == TGaebProvisional::WithoutTotal)
        marks << QStringLiteral("Bedarfsposition ohne Gesamtbetrag");
    // A serial of 0 marks the base item of a group; alternatives are named with their serial and
    // group.
    if (line.IsAlternative())
        marks << QStringLiteral("Wahlposition %1 der Gruppe %2").arg(line.AltSerial).arg(line.AltGroup);
    else if (line.AltSerial == 0)
        marks << QStringLiteral("Grundposition der Gruppe %1").arg(line.AltGroup);
    if (line.LumpSum)
        marks << QStringLiteral("Pauschal");
    if (line.QtyTBD)
        marks << QStringLiteral("Menge nach Angabe des Bieters");
    if (line.NotApplicable)
        marks << QStringLiteral("entfällt");
    if (line.Markup)
        marks << QStringLiteral("Zuschlagsposition");
    return marks.join(QStringLiteral("; "));
}

std::unique_ptr<TKXJSON> TenderOrderDocument(const TGaebTender &tender)
{
    using namespace OrderMembers;
    auto root = std::make_unique<TKXJSON>();
    auto *orders = root->AppendMember(Order, std::make_unique<TKXSONList>());
    auto order = std::make_unique<TKXJSON>();
    order->SetMemberText(LUID, TenderLUID(tender));
    order->SetMemberText(PrintName, TenderPrintName(tender));
    // The address list is left out altogether when the tender names no owner address.
    if (!tender.OwnerAddress.isEmpty()) {
        auto *addresses = order->AppendMember(Adress, std::make_unique<TKXSONList>());
        auto address = std::make_unique<TKXJSON>();
        address->SetMemberText(u"Name1", tender.OwnerName);
        address->SetMemberText(AdressSmart, tender.OwnerAddress);
        addresses->AddItem(address.release());
    }
    auto *parts = order->AppendMember(Parts, std::make_unique<TKXSONList>());
    parts->Reserve(tender.Lines.size());
    for (qsizetype i = 0; i < tender.Lines.size(); ++i) {
        const TGaebLine &line = tender.Lines[i];
        auto part = std::make_unique<TKXJSON>();
        part->SetMemberInt(Row, static_cast<int>(i + 1));
        // Items that are not to be calculated go out as description lines, yet keep their number,
        // quantity and marks.
        const bool shown = line.Kind == TGaebLineKind::Item && line.Calculable();
        part->SetMemberText(TypLine, line.Kind == TGaebLineKind::Category ? kTitleLine
                                     : shown                              ? QString()
                                                                          : kDescriptionLine);
        part->SetMemberText(Position, line.Number);
        // A note without a short text of its own is its text, as the host
        // sends description lines; it would otherwise be printed twice.
        const bool wholeText = line.Kind == TGaebLineKind::Text && line.ShortTextMade;
        // A note used whole is put on one line, and its LongText below stays empty.
        part->SetMemberText(Description1, wholeText ? QString(line.LongText).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                                                    : line.ShortText);
        const QString marks = line.Kind == TGaebLineKind::Item ? TenderItemMarks(line) : QString();
        part->SetMemberText(Description2, marks);
        // A quantity of 12.500 is 12500 in thousandths and becomes 125000, which is 12.5000 with
        // four decimals. Without a quantity 0 is sent.
        part->SetMemberCurrency(Quantity, line.HasQty ? line.QtyMilli * kQtyToAmount : 0);
        part->SetMemberText(Unit, line.Unit);
        part->SetMemberInt(Price, 0);
        part->SetMemberText(User, QString());
        // The marks lead the long text, so the sheet's long-text line and the
        // printout show what kind of item it is.
        QString longText = wholeText ? QString() : line.LongText;
        // A lump sum without long text reads "Pauschal."; with one, the marks and a full stop form
        // a first line of their own.
        if (!marks.isEmpty())
            longText = longText.isEmpty() ? marks + u'.' : marks + QStringLiteral(".\r\n") + longText;
        part->SetMemberText(LongText, longText);
        // release() ends the unique_ptr's hold on the part, so from here on it must not be used or
        // freed through it.
        parts->AddItem(part.release());
    }
    orders->AddItem(order.release());
    return root;
}
