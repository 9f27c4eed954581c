/*
 * Carries prices and users from an import document into the JSON text of an order.
 * ParseOrderDocument checks and parses an order alone, while ApplyImportDocument checks both
 * documents, requires equal line counts, merges line by line and returns the new text in its
 * result. Only the first entry of "Order" is used. The helpers report errors as German sentence
 * fragments, which ApplyImportDocument completes by saying which document is at fault.
 */
#include "host/UServiceOrder.h"

#include "text/UAnsi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString kOrder = QStringLiteral("Order");
const QString kParts = QStringLiteral("Parts");
const QString kPrice = QStringLiteral("Price");
const QString kUser = QStringLiteral("User");

bool parseJsonObject(const QString &text, QJsonObject *root, QString *error)
{
    QJsonParseError parseError{};
    // The offset reported on failure counts UTF-8 bytes, not characters, because the text is
    // converted first.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("kein gültiges JSON (%1 an Stelle %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("kein JSON-Objekt");
        return false;
    }
    *root = doc.object();
    return true;
}

// The "Parts" list of "Order"[0], or an error.
bool partsOf(const QJsonObject &root, QJsonArray *parts, QString *error)
{
    // A missing "Order", or one of another type, turns into an empty array and so gets the same
    // error.
    const QJsonArray orders = root.value(kOrder).toArray();
    if (orders.isEmpty() || !orders.first().isObject()) {
        *error = QStringLiteral("die Liste \"Order\" enthält keinen Auftrag");
        return false;
    }
    const QJsonValue list = orders.first().toObject().value(kParts);
    // An empty list passes; only a missing one or a value of another type is an error.
    if (!list.isArray()) {
        *error = QStringLiteral("der Auftrag hat keine Liste \"Parts\"");
        return false;
    }
    *parts = list.toArray();
    return true;
}

// The price texts the program sends are in its user's locale with the
// thousands separators removed, so the one separator left, comma or point,
// is the decimal one whatever this process's locale is.
std::optional<double> priceNumber(const QString &text)
{
    // Allows one separator at most: "12,50" and "12.50" both give 12.5, while "1.234,50" does not
    // match and yields nothing.
    static const QRegularExpression kPlainNumber(QStringLiteral("^\\s*(-?\\d+)(?:[.,](\\d+))?\\s*$"));
    const QRegularExpressionMatch m = kPlainNumber.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString c = m.captured(1);
    if (m.hasCaptured(2))
        c += QLatin1Char('.') + m.captured(2);
    bool ok = false;
    const double value = QLocale::c().toDouble(c, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

QString DecodeJsonText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error at once, so such bytes also go to
    // FromAnsi.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return FromAnsi(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// root is already filled when the text is a JSON object but the parts check fails, so use it only
// after true.
bool ParseOrderDocument(const QByteArray &bytes, QJsonObject *root, QString *error)
{
    QJsonArray parts;
    return parseJsonObject(DecodeJsonText(bytes), root, error) && partsOf(*root, &parts, error);
}

TApplyResult ApplyImportDocument(const QByteArray &orderBytes, const QByteArray &importAnsi)
{
    TApplyResult result;
    QJsonObject import;
    QJsonArray importParts;
    QString why;
    // Unlike the order, the import is read as ANSI without trying UTF-8. It is checked first, so
    // its error is the one reported if both are bad.
    if (!parseJsonObject(FromAnsi(importAnsi), &import, &why) || !partsOf(import, &importParts, &why)) {
        result.error = QStringLiteral("Das Importdokument ist unbrauchbar: %1.").arg(why);
        return result;
    }
    QJsonObject root;
    QJsonArray parts;
    if (!parseJsonObject(DecodeJsonText(orderBytes), &root, &why) || !partsOf(root, &parts, &why)) {
        result.error = QStringLiteral("Die Auftragsdatei ist unbrauchbar: %1.").arg(why);
        return result;
    }
    // The import parts follow the order's lines one for one; a different
    // count means the document belongs to another state of the order.
    if (importParts.size() != parts.size()) {
        result.error = QStringLiteral("Das Importdokument hat %1 Positionen, der Auftrag %2; nichts übernommen.")
                           .arg(importParts.size())
                           .arg(parts.size());
        return result;
    }

    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject from = importParts.at(i).toObject();
        QJsonObject part = parts.at(i).toObject();
        if (const QJsonValue price = from.value(kPrice); price.isString()) {
            const std::optional<double> value = priceNumber(price.toString());
            // A text that is no plain number is taken over as text. A price that is absent or of
            // another type leaves the order's own value in place.
            part.insert(kPrice, value ? QJsonValue(*value) : price);
        } else if (price.isDouble()) {
            part.insert(kPrice, price);
        }
        if (const QJsonValue user = from.value(kUser); user.isString())
            part.insert(kUser, user);
        parts.replace(i, part);
    }

    // Qt's JSON containers hand out copies, so the changed list has to be put back level by level,
    // up to the root. The order's other fields are kept that way.
    QJsonArray orders = root.value(kOrder).toArray();
    QJsonObject order = orders.first().toObject();
    order.insert(kParts, parts);
    orders.replace(0, order);
    root.insert(kOrder, orders);
    result.order = QJsonDocument(root).toJson(QJsonDocument::Indented);
    result.parts = int(parts.size());
    result.ok = true;
    return result;
}
