#pragma once

#include <QRect>
#include <QString>

class QScreen;
class QWidget;

// The window the program treats as its main form: the top-level widget marked
// with MarkMainForm (the calculation sheet's window). Null when none is shown.
void MarkMainForm(QWidget *form);
QWidget *MainForm();

// The screen that holds more than half of rect's width and height, first in
// screen order; null when none does.
QScreen *ScreenHoldingRect(const QRect &rect);

// Keeps form on one monitor: centres it in the chosen monitor's work area when
// centre is set, otherwise moves it onto that monitor keeping its offset from
// the work area's corner and clamps it inside (the top-left corner wins).
// The monitor is the one of the active window, else of the main form, else
// the primary screen.
void FitToMonitor(QWidget *form, bool centre = false);

// Owner for a pop-up window: the modal, visible, non-minimised top-level
// window other than form, else the first such window that is not modal.
// Null when the main form is hidden or missing.
QWidget *ChooseOwnerWindow(QWidget *form);

// Default positions for a window that has no stored placement.
enum class TPositionMode {
    Centre = 0,      // centre of the work area
    TopLeft = 1,     // top-left corner of the work area
    TopRight = 2,
    BottomRight = 3,
    SizeOnly = 4,    // leave the position alone
};

// Restores size and position stored under keyPrefix + ".Width", ".Height",
// ".Left", ".Top" in the user settings file (settingsFolder empty: the
// user's settings folder), then keeps the window on one monitor.
void LoadWindowPlacement(QWidget *form, const QString &keyPrefix, TPositionMode mode,
                         const QString &settingsFolder = QString());

// Stores size and position; a maximised window is stored as a slightly smaller
// window at 0, 0 and so reopens restored.
void StoreWindowPlacement(QWidget *form, const QString &keyPrefix, const QString &settingsFolder = QString());
