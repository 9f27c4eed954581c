#pragma once

#include <QLocale>

class QTranslator;

// Qt's own texts of its standard dialogs (file, print, overwrite question)
// in the user's language: installs Qt's "qtbase" catalogue for the locale
// from Qt's translations folder, or from "translations" beside the program.
// Returns the installed translator (owned by the application), or nullptr
// when there is no catalogue for the locale: the dialogs then stay English.
QTranslator *LoadQtTranslations(const QLocale &locale = QLocale());
