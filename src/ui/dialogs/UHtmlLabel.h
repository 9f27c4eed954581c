#pragma once

#include <QLabel>

// Translates the small HTML markup of the program's texts (<b>, <br>, FONT
// with color and bgcolor, links) into Qt's rich-text subset: FONT becomes a
// span with colour and background colour, everything else passes unchanged.
QString HtmlToRichText(const QString &html);

// The words of the program's markup as a screen reader reads them: tags
// gone, entities resolved, line breaks as blanks.
QString HtmlToPlainText(const QString &html);

// A label that renders the program's markup, wraps its words, reports its
// height for a width, and opens links through the desktop's shell.
class THTMLabel : public QLabel {
    Q_OBJECT

public:
    explicit THTMLabel(QWidget *parent = nullptr);

    void setHtml(const QString &html);
    const QString &html() const { return m_html; }

signals:
    // A link was clicked; opened says whether the shell could open it.
    void linkFollowed(const QString &link, bool opened);

private:
    void followLink(const QString &link);

    QString m_html;
};
