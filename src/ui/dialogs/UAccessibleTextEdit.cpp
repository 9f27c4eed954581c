/*
 * Presents a QTextEdit to screen readers as plain lines of text and lets them select and edit in
 * it. InstallTextEditAccessibility() registers TextEditFactory, which creates a
 * TTextEditAccessible when Qt asks about a QTextEdit. Plain() turns the document into a string
 * with one character per cursor position, and lineAt() splits that string into lines. Selections
 * and edits then use the same offsets on a QTextCursor after clamped() has brought them into
 * range. Nothing is cached, so each answer reflects the document at that moment.
 */
#include "ui/dialogs/UAccessibleTextEdit.h"

#include <QAccessibleWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

class TTextEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TTextEditAccessible(QTextEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // Valid as long as the widget lives: the constructor takes only a QTextEdit, and the pointer
    // is not checked before use.
    QTextEdit *Edit() const { return static_cast<QTextEdit *>(object()); }

    // The document as plain text, one character per position: cell and
    // frame marks and paragraph separators become line breaks.
    QString Plain() const
    {
        QString text = Edit()->document()->toRawText();
        // Characters are overwritten in place and never removed, because offsets into this string
        // are used as cursor positions. An embedded object such as an image takes one position and
        // is also read as a break; a no-break space becomes an ordinary one.
        for (QChar &c : text)
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QChar(kFrameStart) ||
                c == QChar(kFrameEnd) || c == QChar::ObjectReplacementCharacter)
                c = u'\n';
            else if (c == QChar::Nbsp)
                c = u' ';
        // The document's last paragraph separator has no position.
        const qsizetype positions = std::max(0, Edit()->document()->characterCount() - 1);
        if (text.size() > positions)
            text.truncate(positions);
        return text;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        // A read-only edit does not offer the editing interface at all, though its text can still
        // be read and selected.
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
        // The cursor is a copy, so the test and both offsets below describe the same selection. It
        // reports the smaller position as the start whichever way the user selected.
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
        QTextCursor cursor = Edit()->textCursor();
        cursor.clearSelection();
        Edit()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = Edit()->textCursor();
        // Sets the anchor at the start, then drags the cursor to the end while the anchor stays.
        // The edit shows the result only after setTextCursor().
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
        // The order is checked first, since a negative length would make mid() return the rest of
        // the text.
        return startOffset > endOffset ? QString() : Plain().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Plain().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(Edit()->document());
        cursor.setPosition(clamped(offset));
        const QRect r = Edit()->cursorRect(cursor);
        // The cursor rectangle is relative to the viewport, the inner area that scrolls, so it is
        // mapped from there to the screen.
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
        // Moves the edit's real cursor, because ensureCursorVisible() scrolls to that one; the
        // second argument, the end of the substring, is not used.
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
        // Words, characters and sentences are left to Qt, whose base class can reach the text only
        // through text() and characterCount() and so works on the same plain string.
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
        const QString plain = Plain();
        lineAt(plain, offset, startOffset, endOffset);
        return plain.mid(*startOffset, *endOffset - *startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override
    {
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
        const QString plain = Plain();
        int start = 0;
        int end = 0;
        lineAt(plain, offset, &start, &end);
        // A line that starts at 0 is the first one. The -1 pair tells the caller that there is
        // none before it.
        if (start == 0) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        // The position before this line's start holds the previous line's break, which counts as
        // part of that line. From offset 3 of "ab\ncd" the start is 3, so position 2 leads to 0 to
        // 3, "ab\n".
        lineAt(plain, start - 1, startOffset, endOffset);
        return plain.mid(*startOffset, *endOffset - *startOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override
    {
        if (!byLine(boundaryType))
            return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
        const QString plain = Plain();
        int start = 0;
        int end = 0;
        lineAt(plain, offset, &start, &end);
        // The end lies just past the line's break, so reaching the text's size means that no
        // characters follow. Otherwise it is the first position of the next line: from offset 0 of
        // "ab\ncd" the end is 3, and the line there is 3 to 5, "cd".
        if (end >= plain.size()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        lineAt(plain, end, startOffset, endOffset);
        return plain.mid(*startOffset, *endOffset - *startOffset);
    }

    // -- editable text
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (Edit()->isReadOnly() || startOffset > endOffset)
            return;
        // The selection made on this separate cursor is what insertText() replaces. With both
        // offsets equal there is no selection and the text is simply inserted.
        QTextCursor cursor(Edit()->document());
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

private:
    // QTextDocument's marks around a frame such as a table cell.
    static constexpr char16_t kFrameStart = 0xfdd0;
    static constexpr char16_t kFrameEnd = 0xfdd1;

    // The upper limit is the end position itself, not the last character, so that text can be
    // added at the end. It is never below 0, as std::clamp requires.
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

    static bool byLine(QAccessible::TextBoundaryType boundaryType)
    {
        return boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary;
    }

    // The line around offset: from after the previous break to after its own.
    static void lineAt(const QString &plain, int offset, int *startOffset, int *endOffset)
    {
        const qsizetype at = std::clamp<qsizetype>(offset, 0, plain.size());
        // Looks for the break strictly before the offset, so an offset that stands on a break
        // stays with the line it closes. At 0 there is nothing before, and passing -1 to
        // lastIndexOf() would start from the text's end instead.
        const qsizetype start = at == 0 ? 0 : plain.lastIndexOf(u'\n', at - 1) + 1;
        // Without a further break the line runs to the end of the text. An offset after a final
        // break gives an empty line: "ab\n" at 3 yields 3 to 3.
        const qsizetype breakAt = plain.indexOf(u'\n', at);
        *startOffset = static_cast<int>(start);
        *endOffset = static_cast<int>(breakAt < 0 ? plain.size() : breakAt + 1);
    }
};

QAccessibleInterface *TextEditFactory(const QString &className, QObject *object)
{
    // Also reached for subclasses, as Qt tries the names of the base classes in turn.
    if (className == QLatin1String("QTextEdit"))
        if (auto *edit = qobject_cast<QTextEdit *>(object))
            return new TTextEditAccessible(edit);
    return nullptr;
}

} // namespace

void InstallTextEditAccessibility()
{
    // The flag exists only for its initialiser, which registers the factory on the first call and
    // is skipped afterwards.
    static const bool installed = [] {
        QAccessible::installFactory(TextEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
