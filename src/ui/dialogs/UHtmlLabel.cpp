/*
 * Turns the program's small HTML dialect into rich text that Qt can display, and shows it in a
 * label with clickable links. The translation rewrites only the FONT tags; the plain-text form
 * runs the same translation first and lets a text document strip the markup. The label keeps the
 * untranslated source beside the displayed text and handles link clicks itself, so that it can
 * report the outcome.
 */
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace {

// Strips one pair of matching quotes and gives six bare hex digits the # that CSS needs: "FF0000"
// in quotes becomes #FF0000, while red stays red. The result is escaped because it ends up inside
// a quoted style attribute.
QString colourValue(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    static const QRegularExpression bareHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (bareHex.match(value).hasMatch())
        value.prepend(u'#');
    return value.toHtmlEscaped();
}

} // namespace

QString HtmlToRichText(const QString &html)
{
    static const QRegularExpression fontTag(QStringLiteral("<font\\b([^>]*)>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fontEnd(QStringLiteral("</font\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("(\\w+)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"));

    QString out;
    out.reserve(html.size());
    qsizetype pos = 0;
    auto it = fontTag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(pos, m.capturedStart() - pos);
        QStringList style;
        auto attrs = attribute.globalMatch(m.captured(1));
        while (attrs.hasNext()) {
            const QRegularExpressionMatch a = attrs.next();
            const QString name = a.captured(1).toLower();
            if (name == u"color")
                style << QStringLiteral("color:%1").arg(colourValue(a.captured(2)));
            else if (name == u"bgcolor")
                style << QStringLiteral("background-color:%1").arg(colourValue(a.captured(2)));
        }
        // A FONT tag without colours still opens a span with an empty style, because each closing
        // tag is turned into a closing span further down and the pairs must match. Attributes such
        // as size or face are dropped.
        out += QStringLiteral("<span style=\"%1\">").arg(style.join(u';'));
        pos = m.capturedEnd();
    }
    // Copies the rest after the last FONT tag, or the whole text when there was none.
    out += QStringView(html).mid(pos);
    out.replace(fontEnd, QStringLiteral("</span>"));
    return out;
}

QString HtmlToPlainText(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(HtmlToRichText(html));
    // simplified() also trims the ends and folds runs of blanks, so several line breaks in a row
    // are read as one blank.
    return doc.toPlainText().replace(QChar::LineSeparator, u' ').replace(u'\n', u' ').simplified();
}

THTMLabel::THTMLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With this on, QLabel would open links itself and not emit linkActivated, and followLink
    // would never run.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &THTMLabel::followLink);
}

void THTMLabel::setHtml(const QString &html)
{
    // Keeps the source for html(); calling setText directly would leave the two out of step.
    m_html = html;
    setText(HtmlToRichText(html));
}

void THTMLabel::followLink(const QString &link)
{
    // fromUserInput also accepts a link written without a scheme. The signal goes out on failure
    // too, so listeners must look at opened.
    const bool opened = QDesktopServices::openUrl(QUrl::fromUserInput(link));
    if (!opened)
        QApplication::beep();
    emit linkFollowed(link, opened);
}
