/*
 * Answers a screen reader's questions about single-line edits straight from the live widget,
 * keeping no copy of its text. InstallLineEditAccessibility() registers LineEditFactory with Qt,
 * which then calls it for widgets that need an interface and gets a TLineEditAccessible for a
 * QLineEdit. Text reads, counts and character rectangles go through Shown(), so their offsets
 * refer to the characters on display. Changes to the value go through setText() or replaceText(),
 * and both leave a read-only edit alone. Line requests are answered here, while the smaller units
 * such as words go on to Qt's base class.
 */
#include "ui/dialogs/UAccessibleLineEdit.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

class TLineEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TLineEditAccessible(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // The cast holds because the constructor accepts nothing but a QLineEdit. The methods use the
    // result without a null check, so they may be called only while the widget exists.
    QLineEdit *Edit() const { return static_cast<QLineEdit *>(object()); }

    // What is shown: the text, or for a password its dots.
    QString Shown() const { return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : Edit()->displayText(); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Each base class sits at its own address inside the object, so the cast must come before
        // the conversion to a void pointer; a bare this would point the caller at the wrong part.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        // A field that masks its input reports an empty value here, while text(int, int) still
        // gives the masked characters.
        if (t == QAccessible::Value)
            return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString();
        QString s = QAccessibleWidget::text(t);
        // The placeholder serves as the name only when Qt finds none itself, so an accessible name
        // set on the widget wins.
        if (t == QAccessible::Name && s.isEmpty())
            s = Edit()->placeholderText();
        return s;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // The read-only flag of a QLineEdit stops the user but not setText(), so it has to be
        // tested here.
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
        if (Edit()->echoMode() != QLineEdit::Normal)
            s.passwordEdit = true;
        return s;
    }

    // -- text
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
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
        // QLineEdit wants a start and a length: offsets 1 and 4 become start 1, length 3. Reversed
        // offsets give a negative length, which selects to the left.
        Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }

    QRect characterRect(int offset) const override
    {
        // The edit's text area, as QLineEdit lays it out: the cursor rect
        // moved to the character's position.
        const QFontMetrics fm(Edit()->font());
        const QString shown = Shown();
        // Also keeps shown.at(offset) below within bounds; the position after the last character
        // has no rectangle.
        if (offset < 0 || offset >= shown.size())
            return QRect();
        QStyleOptionFrame option;
        option.initFrom(Edit());
        const QRect area = Edit()->style()->subElementRect(QStyle::SE_LineEditContents, &option, Edit());
        const int x = area.x() + fm.horizontalAdvance(shown.left(offset));
        const QRect local(x, area.y(), fm.horizontalAdvance(shown.at(offset)), area.height());
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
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
        // The offset plays no part here: for "30,00" each offset gives 0 to 5 and the full text.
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
        if (Edit()->isReadOnly() || startOffset > endOffset)
            return;
        // Rebuilds the whole string and sets it anew, which puts the cursor at the end and clears
        // the undo history. Replacing 0 to 2 of "30,00" with "45" gives "45,00"; equal offsets
        // replace nothing and so insert.
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    static bool wholeLine(QAccessible::TextBoundaryType boundaryType)
    {
        return boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary ||
               boundaryType == QAccessible::NoBoundary;
    }
};

QAccessibleInterface *LineEditFactory(const QString &className, QObject *object)
{
    // Qt asks with each class name up the widget's inheritance chain, so a subclass matches once
    // the walk reaches QLineEdit. A null result lets Qt go on looking elsewhere.
    if (className == QLatin1String("QLineEdit"))
        if (auto *edit = qobject_cast<QLineEdit *>(object))
            return new TLineEditAccessible(edit);
    return nullptr;
}

} // namespace

void InstallLineEditAccessibility()
{
    // The initialiser of a static local runs once, so repeated calls register nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(LineEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
