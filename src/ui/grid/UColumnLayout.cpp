/*
 * Turns a list of column names and widths into ANSI text, one "name=width" line per column, and
 * back. Names are compared without regard to case in both directions, but a repeated name is
 * settled differently: Format keeps the last width, Parse the first.
 */
#include "ui/grid/UColumnLayout.h"

#include "text/UAnsi.h"
#include "text/UTextUtil.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Leading blanks and a sign are accepted, trailing blanks are not; a number too large for int
// fails in toInt.
bool ParseWidth(const QString &text, int &value)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

namespace ColumnLayout {

QByteArray Format(const QList<TColumnLayoutEntry> &columns)
{
    QList<TColumnLayoutEntry> lines;
    for (const TColumnLayoutEntry &column : columns) {
        // A repeated name keeps its first place and spelling: A 50, b 60, a 70 becomes A=70, b=60.
        auto same = std::find_if(lines.begin(), lines.end(), [&](const TColumnLayoutEntry &line) {
            return line.Name.compare(column.Name, Qt::CaseInsensitive) == 0;
        });
        if (same != lines.end())
            same->Width = column.Width;
        else
            lines.append(column);
    }
    QByteArray out;
    for (const TColumnLayoutEntry &line : lines) {
        out += ToAnsi(line.Name);
        out += '=';
        out += QByteArray::number(line.Width);
        out += "\r\n";
    }
    return out;
}

QList<TColumnLayoutEntry> Parse(QByteArray data)
{
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    const QStringList lines = SplitLines(FromAnsi(data));
    // The first matching line answers, split at its first equals sign: "A=5=6" yields "5=6", which
    // is no valid width.
    auto valueOf = [&lines](const QString &name) {
        for (const QString &l : lines) {
            const qsizetype eq = l.indexOf(QLatin1Char('='));
            if (eq >= 0 && l.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return l.mid(eq + 1);
        }
        return QString();
    };
    QList<TColumnLayoutEntry> entries;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1Char('=')))
            continue;
        TColumnLayoutEntry entry{NameOf(line), kFallbackWidth};
        // The fallback is set again because a failed toInt has already overwritten the width with
        // 0.
        if (!ParseWidth(valueOf(entry.Name), entry.Width))
            entry.Width = kFallbackWidth;
        entries.append(entry);
    }
    return entries;
}

} // namespace ColumnLayout
