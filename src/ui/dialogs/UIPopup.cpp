/*
 * Provides an edit menu that works on whatever text widget it is opened for, with a gradient
 * background, a vertical caption strip at the left and captions that may carry markup. Opening the
 * menu records the target; just before it shows, the items are enabled to suit the target's
 * read-only state and selection. A click is passed on by calling the target's slot by name, so the
 * menu needs no knowledge of the widget's class. A private proxy style measures and draws the
 * items, while the strip is painted by the menu itself. If a standard item is destroyed from
 * outside, all handling of the standard items stops.
 */
#include "ui/dialogs/UIPopup.h"

#include "ui/dialogs/USymbolDlg.h"
#include "ui/grid/DataGrid.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const QString kFontName = QStringLiteral("Tahoma");
constexpr int kItemFontPt = 8;
constexpr int kBannerWidth = 22;
constexpr int kBannerFontPt = 8;
constexpr int kBannerTextInset = 6; // from the strip's bottom edge
const QColor kBannerColor(128, 128, 128);
const QColor kGradientEnd(240, 251, 255);

// Text column of an item: after the icon column, as wide as the widest icon
// of the menu but at least this.
constexpr int kIconColumn = 20;
constexpr int kTextGap = 6;
constexpr int kItemVPadding = 4;

// Method a standard item sends to its target, in item order; the separator
// and the symbol item send nothing.
const char *const kItemMethods[TTextoxPopupMenu::StandardItemCount] = {"cut()", "copy()", "paste()", nullptr,
                                                                       "selectAll()", nullptr};

// An item's caption markup: kept beside the action's plain text, which is
// what a screen reader reads as the item's name.
constexpr char kMarkupProperty[] = "kxCaptionMarkup";

// Items added without markup have no such property, so their text serves as the caption.
QString CaptionMarkup(const QAction *action, const QString &text)
{
    const QVariant markup = action ? action->property(kMarkupProperty) : QVariant();
    return markup.isValid() ? markup.toString() : text;
}

// The caption to measure for an item of menu whose text is text; items of
// the same text are drawn the same size.
QString CaptionMarkup(const QWidget *menu, const QString &text)
{
    // Sizing gets no item rectangle, so the action can't be looked up by position as in drawing
    // and is found by its text; the first match decides.
    if (menu)
        for (const QAction *a : menu->actions())
            if (a->text() == text)
                return CaptionMarkup(a, text);
    return text;
}

// Used for both measuring and drawing, so the two agree. The margin is set to 0 because a text
// document otherwise adds its own border around the caption.
QTextDocument *CaptionDocument(QTextDocument &doc, const QString &text, const QFont &font)
{
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    if (Qt::mightBeRichText(text))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    return &doc;
}

// The signature must be in Qt's normalised form, such as "paste()". A target without that slot is
// left alone and false comes back; otherwise the direct call has finished by the time this
// returns.
bool InvokeIfPresent(QWidget *target, const char *signature)
{
    const int index = target->metaObject()->indexOfMethod(signature);
    if (index < 0)
        return false;
    return target->metaObject()->method(index).invoke(target, Qt::DirectConnection);
}

// Renders the captions of TTextoxPopupMenu items with their <b> markup and
// paints the menu's gradient background; everything else is the base style.
class TMenuMarkupStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        if (pe == PE_PanelMenu) {
            if (auto *menu = qobject_cast<const TTextoxPopupMenu *>(w)) {
                FillBackground(p, opt->rect, menu);
                return;
            }
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        auto *menu = qobject_cast<const TTextoxPopupMenu *>(w);
        if (menu && ce == CE_MenuEmptyArea) {
            // Fills with the whole menu's rectangle, not the option's, so that the gradient spans
            // the same width as the panel and no seam shows.
            FillBackground(p, menu->rect(), menu);
            return;
        }
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(opt);
        if (!menu || ce != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(ce, opt, p, w);
            return;
        }
        QStyleOptionMenuItem bare(*item);
        // The base style draws the highlight and the icon for an item without text; the caption is
        // then laid over it from a text document.
        bare.text.clear();
        QProxyStyle::drawControl(ce, &bare, p, w);

        const bool enabled = item->state & State_Enabled;
        const bool selected = enabled && (item->state & State_Selected);
        // The item's centre identifies the action exactly, even when two share a text. Only the
        // part before a tab is kept, since Qt appends the shortcut after one.
        const QString caption =
            CaptionMarkup(menu->actionAt(item->rect.center()), item->text).section(QLatin1Char('\t'), 0, 0);
        QTextDocument doc;
        CaptionDocument(doc, caption, item->font);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette = item->palette;
        // The document layout draws text that has no colour of its own in the palette's Text role,
        // so the state's colour is put there.
        ctx.palette.setColor(QPalette::Text,
                             !enabled  ? item->palette.color(QPalette::Disabled, QPalette::WindowText)
                             : selected ? item->palette.color(QPalette::HighlightedText)
                                        : item->palette.color(QPalette::WindowText));
        // With 16 pixel icons the column stays at 20 and the caption starts 20 + 6 = 26 pixels
        // into the item; wider icons push it further right.
        const int x = item->rect.x() + std::max(item->maxIconWidth, kIconColumn) + kTextGap;
        const int y = item->rect.y() + (item->rect.height() - static_cast<int>(doc.size().height())) / 2;
        p->save();
        p->translate(x, y);
        // Set after the translation, so the rectangle is relative to the caption's origin and cuts
        // an overlong caption at the item's right edge.
        p->setClipRect(QRect(0, 0, item->rect.right() - x, item->rect.height()));
        doc.documentLayout()->draw(p, ctx);
        p->restore();
    }

    QSize sizeFromContents(ContentsType ct, const QStyleOption *opt, const QSize &size,
                           const QWidget *w) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(opt);
        const QString markup = item ? CaptionMarkup(w, item->text) : QString();
        // Captions without markup, and menus of other classes, are sized by the base style alone.
        if (ct != CT_MenuItem || !item || !qobject_cast<const TTextoxPopupMenu *>(w) || !Qt::mightBeRichText(markup))
            return QProxyStyle::sizeFromContents(ct, opt, size, w);
        QTextDocument doc;
        CaptionDocument(doc, markup, item->font);
        const QString plain = doc.toPlainText();
        QStyleOptionMenuItem measured(*item);
        // The base style measures the plain words and adds its own room for icon and margins.
        // Markup can make them wider, so the difference is added: with 60 pixels plain and 66 in
        // bold, the item grows by 6.
        measured.text = plain;
        const QFontMetrics fm(item->font);
        QSize contents(fm.horizontalAdvance(plain), fm.height());
        QSize result = QProxyStyle::sizeFromContents(ct, &measured, contents, w);
        result.rwidth() += std::max(0, static_cast<int>(doc.idealWidth()) - contents.width());
        result.setHeight(std::max(result.height(), static_cast<int>(doc.size().height()) + kItemVPadding));
        return result;
    }

private:
    // Runs left to right from the menu's own colour to the fixed pale end colour.
    static void FillBackground(QPainter *p, const QRect &rect, const TTextoxPopupMenu *menu)
    {
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        gradient.setColorAt(0, menu->Color());
        gradient.setColorAt(1, kGradientEnd);
        p->fillRect(rect, gradient);
    }
};

} // namespace

// A missing target, or one without a readOnly property, counts as read-only, so changing items
// stay disabled for widgets that can't be judged.
bool PopupTargetReadOnly(const QWidget *target)
{
    if (!target)
        return true;
    const QVariant readOnly = target->property("readOnly");
    return !readOnly.isValid() || readOnly.toBool();
}

// For the two document editors the length is a difference of cursor positions, in which a
// paragraph break counts as one. An unknown widget yields 0, which disables cutting and copying.
int PopupTargetSelectionLength(const QWidget *target)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(target))
        return static_cast<int>(edit->selectedText().size());
    if (auto *edit = qobject_cast<const QTextEdit *>(target))
        return edit->textCursor().selectionEnd() - edit->textCursor().selectionStart();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(target))
        return edit->textCursor().selectionEnd() - edit->textCursor().selectionStart();
    if (auto *combo = qobject_cast<const QComboBox *>(target); combo && combo->lineEdit())
        return static_cast<int>(combo->lineEdit()->selectedText().size());
    return 0;
}

// ---------------------------------------------------------------------------
// TTextoxPopupMenu

TTextoxPopupMenu::TTextoxPopupMenu(QWidget *owner) : QMenu(owner), m_bannerCaption(QStringLiteral("Text bearbeiten"))
{
    // Built from the style's name so that the proxy gets its own base style; QProxyStyle takes
    // ownership of a style object passed to it, which must not happen to the application's.
    setStyle(new TMenuMarkupStyle(QApplication::style()->name()));
    // QWidget::setStyle takes no ownership, so the menu becomes the parent; the destructor
    // recognises its own style by this.
    style()->setParent(this);
    QFont itemFont(kFontName, kItemFontPt);
    setFont(itemFont);
    m_color = Qt::yellow;
    // Leaves room at the left for the strip that paintEvent draws; without it the items would lie
    // underneath.
    setContentsMargins(kBannerWidth, 0, 0, 0);
    // Qt would otherwise hide a separator that has no visible item on one side.
    setSeparatorsCollapsible(false);

    m_building = true;
    const struct {
        const char *caption;
        const char *icon;
    } standard[StandardItemCount] = {
        {"Ausschneiden", "edit-cut"}, {"Kopieren", "edit-copy"}, {"Einfügen", "edit-paste"}, {"-", nullptr},
        {"Alles markieren", nullptr}, {"Symbol einfügen", nullptr},
    };
    for (int i = 0; i < StandardItemCount; ++i) {
        QAction *action = nullptr;
        if (QLatin1String(standard[i].caption) == QLatin1String("-")) {
            action = addSeparator();
        } else {
            action = addAction(QString::fromUtf8(standard[i].caption));
            if (standard[i].icon)
                action->setIcon(QIcon::fromTheme(QLatin1String(standard[i].icon)));
            connect(action, &QAction::triggered, this, [this, action] { TextItemClick(action); });
        }
        m_items[i] = action;
        // No context object: a slot bound to the menu does not fire for the
        // menu's own child actions. The destructor disconnects these.
        m_itemWatch[i] = connect(action, &QObject::destroyed, [this] { m_itemsGone = true; });
    }
    m_building = false;
    connect(this, &QMenu::aboutToShow, this, &TTextoxPopupMenu::PreparePopup);
}

TTextoxPopupMenu::~TTextoxPopupMenu()
{
    // The actions are child objects, deleted only after this body has run and the members are
    // gone; a connection still in place would then write to m_itemsGone of a dead menu.
    for (const QMetaObject::Connection &c : m_itemWatch)
        disconnect(c);
    QStyle *own = style();
    // The widget must let go of the style before it is deleted. The parent check keeps a style set
    // by someone else alive.
    setStyle(nullptr);
    if (own && own->parent() == this)
        delete own;
}

void TTextoxPopupMenu::Popup(QWidget *target, const QPoint &globalPos)
{
    // Must come before popup(), whose aboutToShow signal runs PreparePopup and reads the target.
    m_target = target;
    popup(globalPos);
}

// The custom policy makes Qt emit a signal instead of opening the control's built-in menu. Attach
// a control only once, as each call adds another connection.
void TTextoxPopupMenu::AttachTo(QWidget *control)
{
    if (!control)
        return;
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QWidget> guarded(control);
    connect(control, &QWidget::customContextMenuRequested, this, [this, guarded](const QPoint &pos) {
        if (guarded)
            Popup(guarded, guarded->mapToGlobal(pos));
    });
}

void TTextoxPopupMenu::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void TTextoxPopupMenu::SetFontSize(int points)
{
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}

int TTextoxPopupMenu::BannerWidth()
{
    return kBannerWidth;
}

void TTextoxPopupMenu::PreparePopup()
{
    QWidget *target = m_target;
    if (!target)
        return;
    // With five characters selected in a read-only target, only copying and selecting all are
    // enabled. Once a standard item has been destroyed, none of them may be touched.
    if (!m_itemsGone) {
        const bool readOnly = PopupTargetReadOnly(target);
        const int selection = PopupTargetSelectionLength(target);
        ItemSymbol()->setEnabled(!readOnly);
        ItemCut()->setEnabled(!readOnly && selection > 0);
        ItemCopy()->setEnabled(selection > 0);
        ItemPaste()->setEnabled(!readOnly);
        ItemSelectAll()->setEnabled(true);
    }
    // A target that holds the focus in a child (the grid's open cell editor)
    // keeps it there.
    QWidget *focus = QApplication::focusWidget();
    // Widgets that refuse focus are skipped.
    if (focus != target && !target->isAncestorOf(focus) && target->focusPolicy() != Qt::NoFocus)
        target->setFocus(Qt::PopupFocusReason);
}

// The item's index in m_items selects the slot name in kItemMethods, so both arrays must keep the
// same order.
void TTextoxPopupMenu::TextItemClick(QAction *Item)
{
    QWidget *target = m_target;
    if (!target || m_itemsGone || !Item)
        return;
    for (int i = 0; i < StandardItemCount; ++i) {
        if (m_items[i] != Item)
            continue;
        if (Item == ItemSymbol())
            ShowSymbolDialog();
        else if (kItemMethods[i])
            InvokeIfPresent(target, kItemMethods[i]);
        return;
    }
}

void TTextoxPopupMenu::ShowSymbolDialog()
{
    // No parent is passed, so the dialog on the stack is not deleted along with the menu. exec()
    // runs its own event loop, during which the menu may be destroyed; the guarded pointer covers
    // that, and nothing uses the menu afterwards.
    TSymbolDlg dlg(nullptr, m_settingsFolder);
    QPointer<TTextoxPopupMenu> self(this);
    dlg.OnSymbolChosen = [self](const QString &text) {
        if (self)
            self->InsertText(text);
    };
    dlg.exec();
}

void TTextoxPopupMenu::InsertText(const QString &Text)
{
    // The text travels through the clipboard, because paste() is the one insertion call that needs
    // no knowledge of the target's class. This replaces the clipboard's previous content, and
    // without a target the text simply stays there.
    QGuiApplication::clipboard()->setText(Text);
    if (QWidget *target = m_target)
        InvokeIfPresent(target, "paste()");
}

// Covers the separator and the symbol item as well; items from AddMenuItem keep their state.
void TTextoxPopupMenu::SetTextItemsVisible(bool Visible)
{
    if (m_itemsGone)
        return;
    for (const QPointer<QAction> &item : m_items)
        item->setVisible(Visible);
}

void TTextoxPopupMenu::SetBannerCaption(const QString &Text)
{
    m_bannerCaption = Text;
    update();
}

// A caption with markup is split: "<b>Neu</b> laden" gives the action the text "Neu laden", and
// the original goes into the property that the style reads. Tag is kept as the action's data, and
// an empty handler is not connected. The menu owns the returned action.
QAction *TTextoxPopupMenu::AddMenuItem(const QString &Caption, int Tag, const QPixmap &Bitmap, TClickHandler OnClick)
{
    QAction *action = addAction(Caption);
    if (Qt::mightBeRichText(Caption)) {
        QTextDocument doc;
        doc.setHtml(Caption);
        action->setText(doc.toPlainText());
        action->setProperty(kMarkupProperty, Caption);
    }
    action->setData(Tag);
    if (!Bitmap.isNull())
        action->setIcon(QIcon(Bitmap));
    if (OnClick)
        connect(action, &QAction::triggered, this, [handler = std::move(OnClick)] { handler(); });
    return action;
}

void TTextoxPopupMenu::paintEvent(QPaintEvent *event)
{
    // The base class paints first, since its background would otherwise cover the strip.
    QMenu::paintEvent(event);
    QPainter p(this);
    const int fw = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    // Stays inside the panel frame: a menu 152 high with a frame of 1 has a strip of 150.
    const QRect strip(fw, fw, kBannerWidth, height() - 2 * fw);
    QLinearGradient gradient(strip.bottomLeft(), strip.topLeft());
    gradient.setColorAt(0, kBannerColor);
    gradient.setColorAt(1, Qt::white);
    p.fillRect(strip, gradient);

    QFont bannerFont(kFontName, kBannerFontPt);
    p.setFont(bannerFont);
    p.setPen(Qt::white);
    // The origin moves to just above the strip's lower end, so after the turn the caption reads
    // upwards from there. In a strip of 150 it has 144 pixels of length.
    p.translate(strip.left(), strip.bottom() - kBannerTextInset);
    p.rotate(-90);
    // Rotated: x runs up the strip, y across it.
    const QRect text(0, 0, strip.height() - kBannerTextInset, strip.width());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_bannerCaption);
}

// ---------------------------------------------------------------------------

TTextoxPopupMenu *CreateSheetPopupMenu(TDataGrid *grid, QWidget *owner, TTextoxPopupMenu::TClickHandler editCurrentCell,
                                       TTextoxPopupMenu::TClickHandler showEarlierCalculations)
{
    constexpr int kSheetFontPt = 9;
    auto *menu = new TTextoxPopupMenu(owner);
    menu->SetPopupComponent(grid);
    if (grid)
        grid->SetPopupMenu(menu);
    menu->SetFontSize(kSheetFontPt);
    menu->SetColor(Qt::white);
    menu->AddMenuItem(kSheetEditCaption, 0, QPixmap(), std::move(editCurrentCell));
    menu->AddMenuItem(kSheetFindCaption, 0, QPixmap(), std::move(showEarlierCalculations));
    // Hidden instead of deleted, because deleting it would set m_itemsGone and so switch off the
    // remaining standard items too.
    if (QAction *symbol = menu->ItemSymbol())
        symbol->setVisible(false);
    return menu;
}
