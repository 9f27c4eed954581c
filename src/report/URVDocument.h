#pragma once

#include <QByteArray>
#include <QFont>
#include <QMarginsF>
#include <QString>
#include <QStringList>

#include <optional>

class QDate;
class QTextDocument;

// The document layer of the printout: QTextDocument is the document model,
// "RVF" its stored form. An RVF text is the line "-8 1" followed by the
// document as Qt rich-text HTML; images travel inside it as data: URLs, and
// every document is read and written with the same fixed default font, so a
// template does not depend on the machine that saved it.

inline constexpr char kRVFSignature[] = "-8 1";

// The text begins with the four characters "-8 1".
bool IsRVFText(QByteArrayView text);
bool IsRVFText(QStringView text);

// The text is longer than five bytes and begins with "{\rtf".
bool IsRTFText(QByteArrayView text);
bool IsRTFText(QStringView text);

// The default font of every report document: Arial 10 pt (Liberation Sans,
// with the same metrics, where Arial is not installed).
QFont ReportDefaultFont();

// An empty document with the report's default font.
void PrepareReportDocument(QTextDocument &doc);

// The document as RVF. Images held only as document resources are written
// as data: URLs so they survive the round trip.
QByteArray SaveRVF(const QTextDocument &doc);

// Replaces the document's content with an RVF text. Empty bytes give an
// empty document. Bytes that are not RVF throw EKXError.
void LoadRVF(QTextDocument &doc, const QByteArray &rvf);

// The page margins a document carries as its own parameter, in millimetres;
// none when it keeps the printout's default. They travel with the RVF form
// and are written to RTF.
std::optional<QMarginsF> DocumentPageMargins(const QTextDocument &doc);
void SetDocumentPageMargins(QTextDocument &doc, const std::optional<QMarginsF> &millimetres);

// The block user state that marks the first paragraph of every joined
// document: the page layout keeps such a part on one page when it fits.
inline constexpr int kPartStartState = 1;

// The block user state that marks, in the stored form, a paragraph whose
// lines never break (white-space:pre in a template; a value that must stay
// whole). Qt's own HTML cannot keep that; LoadRVF restores it.
inline constexpr int kNoWrapState = 2;

// Gives every paragraph marked kNoWrapState lines that never break: for a
// document made with setHtml from the stored form; from the paragraph at the
// given position on.
void RestoreNoWrap(QTextDocument &doc, int from = 0);

// Joins RVF texts in order into one RVF text: each document's paragraphs,
// tables, images and white space keep their formats; the first paragraph of
// each is marked with kPartStartState; with pageBreaks every document after
// the first starts on a new page; margins become the result's page margins.
// Empty documents add nothing. A document whose entry in continuing is true
// gets neither mark nor break: it stays in the part of the one before it.
// Works on the stored form, so joining is linear in the total size. Bytes
// that are not RVF throw EKXError.
QByteArray JoinRVFTexts(const QList<QByteArray> &parts, bool pageBreaks,
                        const std::optional<QMarginsF> &margins = std::nullopt, const QList<bool> &continuing = {});

// A joined RVF text cut before each part: the head all parts share and each
// part's body, in order. Content before the first marked part is a part of
// its own; a text without marks is one part. A part that begins inside a
// table or list begins with that table or list.
struct TRVFParts {
    QString head;
    QStringList bodies;
};
TRVFParts SplitRVFParts(const QByteArray &rvf);

// The document HTML of count consecutive bodies from first, under the head:
// what LoadRVF gives to QTextDocument::setHtml.
QString HtmlFromParts(const TRVFParts &parts, qsizetype first, qsizetype count);

// An RVF text whose document has the given title (the PDF's title).
QByteArray WithRVFTitle(const QByteArray &rvf, const QString &title);

// A date in the user's short format, always with a four-digit year.
QString ReportDate(const QDate &date);
