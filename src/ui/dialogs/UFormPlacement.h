#pragma once

#include <QRect>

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
