#pragma once

// Line edits as a screen reader reads them. Qt 6.4 gives the line at an
// offset one character short (the last character of "30,00" or "putz" is
// never spoken); this interface gives a single-line edit's whole text as its
// line. Installed once for every QLineEdit of the application, its
// subclasses included; everything else is told as Qt tells it.
void InstallLineEditAccessibility();
