#pragma once

// Text edits as a screen reader reads them. Qt hands out the document's raw
// characters, so the marks that open and close a table cell are spoken as
// characters and a value alone in a cell (the printout's total) is skipped
// when reading by lines. This interface gives the document's text with every
// such mark, paragraph and line separator read as a line break, position for
// position, so offsets stay the editor's own. Installed once for every
// QTextEdit of the application.
void InstallTextEditAccessibility();
