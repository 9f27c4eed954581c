/*
 * Keeps windows on a single monitor and carries their size and position from one opening to the
 * next. Loading starts from a default position, lets the stored values override it, resizes and
 * moves the form and then hands it to the same fitting step that other callers can use directly.
 * Which monitor counts is decided from the active window and the main form, which is found through
 * a mark on the widget. Storing writes the same four keys that loading reads.
 */
#include "ui/dialogs/UFormPlacement.h"

#include "files/uUserMode.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {

// A dynamic property on the widget itself, so the mark vanishes with the form and no stored
// pointer can outlive it.
const char *const kMainFormProperty = "kxMainForm";

// Size of the system's window edge; a maximised window is stored four edges
// smaller so that it reopens as a normal window that still fits the screen.
constexpr int kSystemEdge = 2;
constexpr int kMaximisedEdges = 4;

// Windows are measured with title bar and borders, which matches what QWidget::move positions; a
// child widget has no frame and gives its plain geometry.
QRect frameRect(const QWidget *w)
{
    return w->isWindow() ? w->frameGeometry() : w->geometry();
}

QScreen *chooseScreen()
{
    if (QWidget *active = QApplication::activeWindow())
        if (QScreen *s = ScreenHoldingRect(frameRect(active)))
            return s;
    if (QWidget *main = MainForm()) {
        if (QScreen *s = ScreenHoldingRect(frameRect(main)))
            return s;
    }
    // Reached when no screen holds more than half of either window, for example one straddling two
    // monitors equally; the screen Qt assigns to the active window then decides.
    if (QWidget *active = QApplication::activeWindow())
        if (active->screen())
            return active->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

void MarkMainForm(QWidget *form)
{
    form->setProperty(kMainFormProperty, true);
}

// Visibility is not checked here, so a hidden marked form is returned too; ChooseOwnerWindow tests
// that for itself.
QWidget *MainForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->property(kMainFormProperty).toBool())
            return w;
    return nullptr;
}

QScreen *ScreenHoldingRect(const QRect &rect)
{
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(rect);
        // Both directions must exceed half: of an 800 wide window, 400 pixels on a screen are not
        // enough, 401 are. An empty rect never matches.
        if (common.width() > rect.width() / 2 && common.height() > rect.height() / 2)
            return s;
    }
    return nullptr;
}

void FitToMonitor(QWidget *form, bool centre)
{
    // Frameless windows keep the position their creator gave them.
    if (!form || (form->windowFlags() & Qt::FramelessWindowHint))
        return;
    QScreen *screen = chooseScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    QRect r = frameRect(form);
    if (centre) {
        r.moveTo(work.left() + work.width() / 2 - r.width() / 2, work.top() + work.height() / 2 - r.height() / 2);
    } else {
        // The screen under the frame's centre gives the offset to keep: at x 2020 on a work area
        // starting at 1920, the form lands at 100 on one starting at 0. With the centre off every
        // screen there is nothing to translate and only the clamping below applies.
        QScreen *nearest = QGuiApplication::screenAt(r.center());
        if (nearest && nearest->availableGeometry() != work) {
            const QRect from = nearest->availableGeometry();
            r.translate(work.topLeft() - from.topLeft());
        }
        // Right before left and bottom before top, so an oversized window keeps its top-left
        // corner visible: 2000 wide at x 100 in a work area 0 to 1919 first moves to -80, then to
        // 0.
        if (r.right() > work.right())
            r.moveRight(work.right());
        if (r.left() < work.left())
            r.moveLeft(work.left());
        if (r.bottom() > work.bottom())
            r.moveBottom(work.bottom());
        if (r.top() < work.top())
            r.moveTop(work.top());
    }
    form->move(r.topLeft());
}

QWidget *ChooseOwnerWindow(QWidget *form)
{
    QWidget *main = MainForm();
    if (!main || !main->isVisible())
        return nullptr;
    QWidget *fallback = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == form || !w->isVisible() || w->isMinimized() || (w->windowFlags() & Qt::FramelessWindowHint))
            continue;
        if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        if (w->isModal())
            return w;
        if (!fallback)
            fallback = w;
    }
    return fallback;
}

void LoadWindowPlacement(QWidget *form, const QString &keyPrefix, TPositionMode mode, const QString &settingsFolder)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect work = primary ? primary->availableGeometry() : QRect();
    QPoint pos = form->pos();
    switch (mode) {
    case TPositionMode::Centre:
        pos = QPoint(work.right() / 2 - form->width() / 2, work.bottom() / 2 - form->height() / 2);
        break;
    case TPositionMode::TopLeft:
        pos = work.topLeft();
        break;
    case TPositionMode::TopRight:
        pos = QPoint(work.right() - form->width(), work.top());
        break;
    case TPositionMode::BottomRight:
        pos = QPoint(work.right() - form->width(), work.bottom() - form->height());
        break;
    case TPositionMode::SizeOnly:
        break;
    }

    // A minimum of 0 and a maximum of QWIDGETSIZE_MAX are Qt's values for no limit and are
    // therefore ignored.
    auto clamp = [](int value, int minimum, int maximum) {
        if (minimum > 0 && value < minimum)
            return minimum;
        if (maximum > 0 && maximum < QWIDGETSIZE_MAX && value > maximum)
            return maximum;
        return value;
    };
    const int width = clamp(ReadUserModeInt(keyPrefix + QLatin1String(".Width"), form->width(), settingsFolder),
                            form->minimumWidth(), form->maximumWidth());
    const int height = clamp(ReadUserModeInt(keyPrefix + QLatin1String(".Height"), form->height(), settingsFolder),
                             form->minimumHeight(), form->maximumHeight());
    // The size has to be set before FitToMonitor, which measures the frame to clamp it.
    form->resize(width, height);
    if (mode != TPositionMode::SizeOnly) {
        pos.setX(ReadUserModeInt(keyPrefix + QLatin1String(".Left"), pos.x(), settingsFolder));
        pos.setY(ReadUserModeInt(keyPrefix + QLatin1String(".Top"), pos.y(), settingsFolder));
        form->move(pos);
    }
    // Runs for SizeOnly as well, so even a position left alone can be corrected when the form
    // sticks out of the work area.
    FitToMonitor(form);
}

void StoreWindowPlacement(QWidget *form, const QString &keyPrefix, const QString &settingsFolder)
{
    int width = form->width();
    int height = form->height();
    QPoint pos = form->pos();
    if (form->isMaximized()) {
        // Takes off 4 * 2 = 8 pixels, so a width of 1920 is stored as 1912.
        width -= kMaximisedEdges * kSystemEdge;
        height -= kMaximisedEdges * kSystemEdge;
        pos = QPoint(0, 0);
    } else {
        const QList<QScreen *> screens = QGuiApplication::screens();
        const QRect rect = frameRect(form);
        // Starts at 1 because a position on the first screen is stored as it is. On a later one it
        // becomes relative to that screen's corner: 2020 on a screen starting at 1920 is stored as
        // 100.
        for (qsizetype i = 1; i < screens.size(); ++i) {
            const QRect common = screens[i]->geometry().intersected(rect);
            if (common.width() > rect.width() / 2 && common.height() > rect.height() / 2) {
                pos -= screens[i]->geometry().topLeft();
                break;
            }
        }
    }
    WriteUserModeInt(keyPrefix + QLatin1String(".Width"), width, settingsFolder);
    WriteUserModeInt(keyPrefix + QLatin1String(".Height"), height, settingsFolder);
    WriteUserModeInt(keyPrefix + QLatin1String(".Left"), pos.x(), settingsFolder);
    WriteUserModeInt(keyPrefix + QLatin1String(".Top"), pos.y(), settingsFolder);
}
