#pragma once

// TTextoxPopupMenu: the context menu of text controls. Six standard items
// (cut, copy, paste, a separator, select all, "Symbol einfügen"), enabled by
// the state of the control the menu was opened on, and any commands the owner
// appends. A vertical caption strip "Text bearbeiten" runs down its left side,
// the background is a horizontal gradient, and item captions may carry <b>
// markup, rendered bold.

#include <QMenu>
#include <QPointer>

#include <functional>

class QAction;
class TDataGrid;

class TTextoxPopupMenu : public QMenu {
    Q_OBJECT

public:
    using TClickHandler = std::function<void()>;

    static constexpr int StandardItemCount = 6;

    explicit TTextoxPopupMenu(QWidget *owner = nullptr);
    ~TTextoxPopupMenu() override;

    // The standard items; null once destroyed by other code.
    QAction *ItemCut() const { return m_items[0]; }
    QAction *ItemCopy() const { return m_items[1]; }
    QAction *ItemPaste() const { return m_items[2]; }
    QAction *ItemSeparator() const { return m_items[3]; }
    QAction *ItemSelectAll() const { return m_items[4]; }
    QAction *ItemSymbol() const { return m_items[5]; }
    // Set once any standard item was destroyed: the menu's own commands and
    // their enabling then do nothing.
    bool ItemsGone() const { return m_itemsGone; }

    // The control the menu is opened on. A menu set as a TDataGrid's popup
    // menu keeps the grid as its target, also when it opens from the cell
    // editor.
    QWidget *PopupComponent() const { return m_target; }
    void SetPopupComponent(QWidget *target) { m_target = target; }
    // Opens the menu for target at a global position.
    void Popup(QWidget *target, const QPoint &globalPos);
    // Makes the menu the right-click menu of a text control.
    void AttachTo(QWidget *control);

    // Folder of "UserMode.INI" for the symbol picker (empty: the program's).
    void SetSettingsFolder(const QString &folder) { m_settingsFolder = folder; }

    // Menu look: the background colour (the start of the gradient) and the
    // item font size in points.
    void SetColor(const QColor &color);
    QColor Color() const { return m_color; }
    void SetFontSize(int points);

    QString BannerCaption() const { return m_bannerCaption; }

    virtual void ShowSymbolDialog();
    // Puts text on the clipboard and pastes it into the target.
    virtual void InsertText(const QString &Text);
    // Enables the standard items by the target's state and focuses it; runs
    // whenever the menu is about to show.
    virtual void PreparePopup();
    virtual void TextItemClick(QAction *Item);
    virtual void SetTextItemsVisible(bool Visible);
    virtual void SetBannerCaption(const QString &Text);
    // Appends an item with caption (may hold <b> markup), tag (the action's
    // data), optional bitmap and click handler. A caption with markup is
    // drawn with it; the action's text, which a screen reader reads, is the
    // caption's plain text.
    virtual QAction *AddMenuItem(const QString &Caption, int Tag, const QPixmap &Bitmap, TClickHandler OnClick);

    // Width of the caption strip in pixels.
    static int BannerWidth();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QAction> m_items[StandardItemCount];
    QMetaObject::Connection m_itemWatch[StandardItemCount];
    bool m_itemsGone = false;
    bool m_building = false;
    QPointer<QWidget> m_target;
    QString m_settingsFolder;
    QString m_bannerCaption;
    QColor m_color;
};

// Read-only as the menu sees it: a "readOnly" property that is true, or no
// such property at all.
bool PopupTargetReadOnly(const QWidget *target);
// Length of the target's text selection; 0 for controls without one.
int PopupTargetSelectionLength(const QWidget *target);

// The calculation sheet's menu: created for owner, made the grid's popup
// menu with the grid as its target, font size 9, white, with the two sheet
// commands appended and "Symbol einfügen" hidden.
TTextoxPopupMenu *CreateSheetPopupMenu(TDataGrid *grid, QWidget *owner, TTextoxPopupMenu::TClickHandler editCurrentCell,
                                       TTextoxPopupMenu::TClickHandler showEarlierCalculations);

inline const QString kSheetEditCaption = QStringLiteral("<b>Bearbeiten</b> der Kalkulation");
inline const QString kSheetFindCaption = QStringLiteral("<b>Suchen</b> einer vorhandenen Kalkulation");
