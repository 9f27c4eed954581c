#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The substitute service's handling of its order file: checking it, and
// applying a host import document that came back with "OUTDATA".

// Text of a JSON file that may be UTF-8 (with or without byte-order mark) or
// Windows-1252.
QString DecodeJsonText(const QByteArray &bytes);

// Parses an order document and checks what the program needs of it: a root
// object whose "Order" list holds an object with a "Parts" list. On failure
// error gets a German reason.
bool ParseOrderDocument(const QByteArray &bytes, QJsonObject *root, QString *error);

// Takes "Price" and "User" of every part of the import document (Windows-1252
// JSON text, as the program meant it) into the order document. Parts are
// matched one for one in order, so both lists must be equally long; else
// nothing is applied. A price text of digits with at most one decimal
// separator ("1234,50" or "1234.50": the program strips thousands separators
// before sending) is stored as a JSON number, any other text as it came. Returns the updated order document (UTF-8 JSON) and how many
// parts were updated.
struct TApplyResult {
    bool ok = false;
    QString error;
    QByteArray order;
    int parts = 0;
};
TApplyResult ApplyImportDocument(const QByteArray &orderBytes, const QByteArray &importAnsi);
