/*
 * Serves screen readers with the text of both single-line and rich text edits, reading the live
 * widget at each call. InstallTextAccessibility() registers TextFactory, which picks
 * TLineEditAccessible or TTextEditAccessible by the class name Qt passes in. The line edit class
 * treats its shown text as one line. The text edit class builds everything on Plain(), whose
 * characters match the document's cursor positions one for one, so an offset found in that string
 * can be handed to a QTextCursor and back. Offsets from outside pass through clamped() before they
 * reach a cursor, and lineAt() alone decides where a line starts and ends.
 */
#include "ui/dialogs/UAccessibleText.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

// Interface for a QLineEdit, with no state beyond the widget pointer its base holds. The unnamed
// namespace keeps it apart from the class of the same name in UAccessibleLineEdit.cpp.
class TLineEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TLineEditAccessible(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *Edit() const { return static_cast<QLineEdit *>(object()); }

    // What is shown: the text, or for a password its dots.
    QString Shown() const { return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : Edit()->displayText(); }

    // Both interfaces are offered even for a read-only edit; setText() and replaceText() do the
    // refusing. Other requests, such as actions, go to the base class.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // This overload and text(int, int) come from different bases, and declaring one here would
    // hide the other from callers of this class, so both are declared.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString();
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = Edit()->placeholderText();
        return s;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        // Only the value belongs to the edit's content. Other kinds, such as the name, are left to
        // Qt and are not held back by the read-only check.
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (!Edit()->isReadOnly())
            Edit()->setText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        // Covers each echo mode but Normal, the same test that makes Shown() return the display
        // text.
        if (Edit()->echoMode() != QLineEdit::Normal)
            s.passwordEdit = true;
        return s;
    }

    // -- text
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, index 0. Without one, QLineEdit reports -1 for
        // its start, so returning early keeps the pair at 0, 0.
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        // For "30,00", offsets 2 and 5 become mid(2, 3), which is ",00". Reversed offsets are
        // caught first because mid() takes a length of -1 as the rest of the string: 3 and 2 would
        // read to the end.
        return startOffset > endOffset ? QString() : Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }

    QRect characterRect(int offset) const override
    {
        // The edit's text area, as QLineEdit lays it out: the cursor rect
        // moved to the character's position.
        const QFontMetrics fm(Edit()->font());
        const QString shown = Shown();
        if (offset < 0 || offset >= shown.size())
            return QRect();
        QStyleOptionFrame option;
        option.initFrom(Edit());
        const QRect area = Edit()->style()->subElementRect(QStyle::SE_LineEditContents, &option, Edit());
        // The left edge is the width of all the characters before this one: for offset 2 of
        // "30,00" that is the width of "30", counted from the left of the text area.
        const int x = area.x() + fm.horizontalAdvance(shown.left(offset));
        const QRect local(x, area.y(), fm.horizontalAdvance(shown.at(offset)), area.height());
        // Accessibility rectangles are in screen coordinates. Only the corner needs mapping, as
        // the size stays the same.
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // The result is a cursor position, which lies between characters, so it can equal
        // characterCount() at the far right.
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // One line: a line or paragraph around any offset is the whole text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (wholeLine(boundaryType)) {
            *startOffset = 0;
            *endOffset = characterCount();
            return Shown();
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override
    {
        // With a single line there is nothing before it, and -1 for both offsets says so;
        // textAfterOffset() answers the same way.
        if (wholeLine(boundaryType)) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override
    {
        if (wholeLine(boundaryType)) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    }

    // -- editable text
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // Inserting and deleting both end up here, so this one check guards all three editing
        // calls.
        if (Edit()->isReadOnly() || startOffset > endOffset)
            return;
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // NoBoundary asks for the text undivided, which for a single line is the same answer as the
    // line itself.
    static bool wholeLine(QAccessible::TextBoundaryType boundaryType)
    {
        return boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary ||
               boundaryType == QAccessible::NoBoundary;
    }
};

// Interface for a QTextEdit. Reads use the string from Plain(), while selections and edits use
// QTextCursor, and both count positions alike.
class TTextEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TTextEditAccessible(QTextEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QTextEdit *Edit() const { return static_cast<QTextEdit *>(object()); }

    // The document as plain text, one character per position: cell and
    // frame marks and paragraph separators become line breaks.
    QString Plain() const
    {
        // The raw text is needed because it keeps each mark as one character. Each replacement
        // below is also one for one: "A", a frame start, "30" and a frame end become "A\n30\n",
        // five characters before and after. Dropping or adding a character here would shift every
        // later offset against the cursor positions.
        QString text = Edit()->document()->toRawText();
        for (QChar &c : text)
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QChar(kFrameStart) ||
                c == QChar(kFrameEnd) || c == QChar::ObjectReplacementCharacter)
                c = u'\n';
            else if (c == QChar::Nbsp)
                c = u' ';
        // The document's last paragraph separator has no position.
        const qsizetype positions = std::max(0, Edit()->document()->characterCount() - 1);
        // characterCount() includes the final separator, so an empty document counts 1 and has 0
        // positions. The cut keeps the length equal to the last position a cursor can take.
        if (text.size() > positions)
            text.truncate(positions);
        return text;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        // Tested at each request, so switching the edit to read-only takes the editing interface
        // away from later requests; replaceText() checks again for callers that already hold it.
        if (t == QAccessible::EditableTextInterface && !Edit()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Plain();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // -- text
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = Edit()->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
    int selectionCount() const override { return Edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        // textCursor() returns a copy, so the change reaches the edit only through
        // setTextCursor(). Clearing the selection leaves the cursor where it was.
        QTextCursor cursor = Edit()->textCursor();
        cursor.clearSelection();
        Edit()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = Edit()->textCursor();
        // The first move sets anchor and cursor together, the second moves the cursor alone and so
        // spans the selection. In the other order the selection would be lost. An end before the
        // start is allowed and leaves the cursor in front of the anchor.
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        Edit()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return Edit()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = Edit()->textCursor();
        cursor.setPosition(clamped(position));
        Edit()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : Plain().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Plain().size()); }
    QRect characterRect(int offset) const override
    {
        // A separate cursor on the document measures the place without moving the user's own. The
        // rectangle is that of a text cursor standing before the character, not the character's
        // width.
        QTextCursor cursor(Edit()->document());
        cursor.setPosition(clamped(offset));
        const QRect r = Edit()->cursorRect(cursor);
        // cursorRect() counts from the viewport, not from the edit with its frame, so the viewport
        // must do the mapping; offsetAtPoint() goes the same way back.
        return QRect(Edit()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return Edit()->cursorForPosition(Edit()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int) override
    {
        QTextCursor cursor(Edit()->document());
        cursor.setPosition(clamped(startIndex));
        // ensureCursorVisible() follows the edit's own cursor, so that cursor has to move first,
        // and a selection the user had is dropped.
        Edit()->setTextCursor(cursor);
        Edit()->ensureCursorVisible();
    }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // Lines end at the line breaks Plain() gives, each with its break; Qt's
    // own line finder would drop a line's last character.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
        const QString plain = Plain();
        // lineAt() clamps the offset, so one outside the text gives the first or the last line.
        lineAt(plain, offset, startOffset, endOffset);
        return plain.mid(*startOffset, *endOffset - *startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override
    {
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
        return neighbourLine(Plain(), offset, false, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override
    {
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
        return neighbourLine(Plain(), offset, true, startOffset, endOffset);
    }

    // -- editable text
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (Edit()->isReadOnly() || startOffset > endOffset)
            return;
        // Works through a cursor of its own, so only the given range is edited and the change can
        // be undone. insertText() first removes what is selected, which is why an empty text
        // deletes and equal offsets insert. The read-only check above is needed since a cursor on
        // the document ignores the widget's flag.
        QTextCursor cursor(Edit()->document());
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

private:
    // QTextDocument's marks around a frame such as a table cell.
    static constexpr char16_t kFrameStart = 0xfdd0;
    static constexpr char16_t kFrameEnd = 0xfdd1;

    // A QTextCursor refuses a position beyond the document, so offsets are pulled into 0 to
    // characterCount(), the end position included. Each call builds Plain() again and so walks the
    // whole document.
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

    // NoBoundary is not listed, unlike in wholeLine(): this text can have many lines, so that
    // request goes to Qt.
    static bool byLine(QAccessible::TextBoundaryType boundaryType)
    {
        return boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary;
    }

    // The line before or after the one around offset; none (-1) at either end.
    static QString neighbourLine(const QString &plain, int offset, bool after, int *startOffset, int *endOffset)
    {
        int start = 0;
        int end = 0;
        lineAt(plain, offset, &start, &end);
        // An empty text has start and end both 0 and therefore no neighbour on either side.
        if (after ? end >= plain.size() : start == 0) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        // A line's end is the first position of the next line, and start - 1 is the break that
        // closes the line before. In "ab\ncd" from offset 4 the line starts at 3, so the line
        // before is looked up at 2 and is "ab\n".
        lineAt(plain, after ? end : start - 1, startOffset, endOffset);
        return plain.mid(*startOffset, *endOffset - *startOffset);
    }

    // The line around offset: from after the previous break to after its own.
    static void lineAt(const QString &plain, int offset, int *startOffset, int *endOffset)
    {
        const qsizetype at = std::clamp<qsizetype>(offset, 0, plain.size());
        // In "ab\ncd", offset 4 finds the break at 2, so the line starts at 3. The search begins
        // at at - 1 so that a break belongs to the line it ends: offset 2 still gives 0 to 3.
        // Offset 0 is handled apart because lastIndexOf() takes -1 as the last character and would
        // search the whole text. With no break found, -1 + 1 gives 0.
        const qsizetype start = at == 0 ? 0 : plain.lastIndexOf(u'\n', at - 1) + 1;
        const qsizetype breakAt = plain.indexOf(u'\n', at);
        *startOffset = static_cast<int>(start);
        *endOffset = static_cast<int>(breakAt < 0 ? plain.size() : breakAt + 1);
    }
};

// Qt passes each class name from the widget's own class upwards, so the comparison with the two
// base names also catches subclasses. qobject_cast then confirms the object's type before the
// interface is built. Qt takes ownership of what is returned, and null leaves the widget to other
// factories and to Qt's own interfaces.
QAccessibleInterface *TextFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLineEdit"))
        if (auto *edit = qobject_cast<QLineEdit *>(object))
            return new TLineEditAccessible(edit);
    if (className == QLatin1String("QTextEdit"))
        if (auto *edit = qobject_cast<QTextEdit *>(object))
            return new TTextEditAccessible(edit);
    return nullptr;
}

} // namespace

void InstallTextAccessibility()
{
    // Qt keeps the interface it has once made for a widget, so this has to run before the first
    // request for the edits it is meant to serve.
    static const bool installed = [] {
        QAccessible::installFactory(TextFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
