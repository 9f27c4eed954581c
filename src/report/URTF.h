#pragma once

#include <QByteArray>

class QTextCursor;
class QTextDocument;

// RTF over QTextDocument, as far as printouts and inserted values use it:
// fonts, colours, bold/italic/underline/strike-out, super- and subscript,
// sizes, paragraph alignment, spacing and indents, hyperlinks and bookmarks,
// page breaks, simple tables and PNG/JPEG pictures.

// The whole document as RTF (Windows-1252 text with \uN escapes for the rest).
QByteArray SaveRTF(const QTextDocument &doc);

// Replaces the document's content with an RTF document. Text that is not
// RTF throws EKXError; unknown control words and destinations are skipped.
void LoadRTF(QTextDocument &doc, const QByteArray &rtf);
