#pragma once

class QAbstractButton;

// Makes a focused button answer Enter and Return, as buttons do on the
// desktop the program comes from. Qt's push buttons answer Enter only as
// default buttons, and the program has none: Enter belongs to the grids' key
// rules wherever the focus is in a grid.
void ClickOnEnter(QAbstractButton *button);
