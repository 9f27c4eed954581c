#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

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

// Joins RVF documents in order into one: each document's paragraphs, tables
// and images keep their formats; with pageBreaks every document after the
// first starts on a new page. Empty documents add nothing. Works on the
// stored form, so joining stays linear in the number of documents.
void JoinRVFDocuments(QTextDocument &target, const QList<QByteArray> &parts, bool pageBreaks);
