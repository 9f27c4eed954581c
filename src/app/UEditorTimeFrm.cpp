/*
 * Sums a component's time allowance in whole minutes: on top of the shared editor frame it defines
 * three columns, reads each Time cell through Minutes, and puts the total into FResult, the sum
 * label and the screen reader text.
 */
#include "app/UEditorTimeFrm.h"

#include "text/UTextUtil.h"
#include "ui/dialogs/UHtmlLabel.h"

namespace {
const QString kMinutesPattern = QStringLiteral("#,");
const QString kSpokenMinutesPattern = QStringLiteral("#,0"); // 0, not nothing
const QString kMinutesTail = QStringLiteral(" Min  ");

bool blankOrControl(QChar c)
{
    return c == u' ' || c.unicode() < 0x20;
}
} // namespace

TEditorTimeFrm::TEditorTimeFrm(QWidget *owner) : TEditorFrm(owner, NoCreate{})
{
    setObjectName(QStringLiteral("TEditorTimeFrm"));
    FormCreate();
}

void TEditorTimeFrm::DefineColumns()
{
    AddColumns({
        {"TColumn-1", "", 10, deInteger},
        {"Description1", "Bezeichnung", 204, deInteger},
        {"Time", "Zeit in Min", 160, deCurrency},
    });
}

qint64 TEditorTimeFrm::Minutes(const QString &cell)
{
    QString text;
    text.reserve(cell.size());
    for (QChar c : cell) {
        if (c == u' ' && text.endsWith(u' '))
            continue;
        text.append(c);
    }
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blankOrControl(text[from]))
        ++from;
    while (to > from && blankOrControl(text[to - 1]))
        --to;
    bool ok = false;
    // A blank between digits survives, so "1 5" counts as 0, while " 45 " gives 45. A number too
    // large for qint64 also fails to parse and counts as 0.
    const qint64 value = QStringView(text).mid(from, to - from).toLongLong(&ok, 10);
    return ok ? value : 0;
}

void TEditorTimeFrm::UpdateSum()
{
    const int cTime = DG->FieldIndex(QStringLiteral("Time"));
    qint64 total = 0;
    // Row 0 holds the titles. Lines "30", "abc" and "15" add up to 45.
    for (int r = 1; r < DG->RowCount(); ++r)
        total += Minutes(DG->Cells(cTime, r));
    FResult = static_cast<double>(total);
    HTMLabel1->setHtml(FormatNumber(kMinutesPattern, FResult) + kMinutesTail);
    TellSum(QStringLiteral("%1 Min").arg(FormatNumber(kSpokenMinutesPattern, FResult)));
}
