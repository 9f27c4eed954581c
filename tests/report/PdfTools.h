/*
 * Runs pdftotext on a PDF and turns its output into values a test can compare: the text page by
 * page, or single words with their boxes. Both readers go through one helper that blocks until the
 * program ends or a minute has passed.
 */
#pragma once

// Reading back PDF files in tests with poppler-utils and qpdf.

#include <QProcess>
#include <QRegularExpression>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace pdftest {

inline QString Run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    // A crashed program has no meaningful exit code and is reported as -1.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page, one entry per page.
inline QStringList PageTexts(const QString &pdf)
{
    QStringList pages = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                            .split(QChar(u'\f'));
    // pdftotext ends each page with a form feed, so two pages split into three entries, the last
    // one empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

struct TWord {
    int page;
    QString text;
    QRectF box; // points, y down from the top of the page
};

inline QList<TWord> Words(const QString &pdf)
{
    const QString html = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<TWord> words;
    // Page tags and words are matched in document order; the first page tag raises this to 0, so
    // pages count from zero.
    int page = -1;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        words.append({page, m.captured(5),
                      QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

} // namespace pdftest
