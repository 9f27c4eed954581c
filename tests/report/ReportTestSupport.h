#pragma once

// Small documents for the report tests.

#include "report/URVDocument.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>

// The RVF text of a report document made from html.
inline QByteArray RVFOfHtml(const QString &html)
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(html);
    return SaveRVF(doc);
}
