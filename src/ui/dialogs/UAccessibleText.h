#pragma once

// Text fields as a screen reader reads them; installed once for every
// QLineEdit and QTextEdit of the application, subclasses included.
// - Qt 6.4 gives a line edit's line at an offset one character short (the
//   last character of "30,00" or "putz" was never spoken): a single-line
//   edit's line is its whole text.
// - Qt hands out a text edit's raw characters, so the marks that open and
//   close a table cell are spoken as characters and a value alone in a cell
//   (the printout's total) is skipped when reading by lines: every such mark,
//   paragraph and line separator is read as a line break, position for
//   position, so offsets stay the editor's own.
void InstallTextAccessibility();
