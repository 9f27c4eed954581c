#include "ui/dialogs/UFormPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {

const char *const kMainFormProperty = "kxMainForm";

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
        if (common.width() > rect.width() / 2 && common.height() > rect.height() / 2)
            return s;
    }
    return nullptr;
}

void FitToMonitor(QWidget *form, bool centre)
{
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
        QScreen *nearest = QGuiApplication::screenAt(r.center());
        if (nearest && nearest->availableGeometry() != work) {
            const QRect from = nearest->availableGeometry();
            r.translate(work.topLeft() - from.topLeft());
        }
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
