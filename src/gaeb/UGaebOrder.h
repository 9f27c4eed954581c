#pragma once

#include "gaeb/UGaebTender.h"

#include <QString>

#include <memory>

class TKXJSON;

// A tender as the order document the host would hand over, so the sheet, the
// calculation file, the memory and the printout work on it unchanged:
// categories become title lines ("TypLine" "t"), notes and lines not to be
// priced description lines ("d"), items calculable lines with their number,
// short text, quantity, unit and long text (led by the item's marks, such as
// "Bedarfsposition ohne Gesamtbetrag."), and price 0. A line's "Row" is
// its index in the tender's lines + 1.

// The order's "LUID": a name-based UUID (version 5) of the tender's project
// and bill (names, labels, the bill's ID), so the same tender opened again
// finds its calculation file; a tender naming none of them is identified by
// its item numbers and short texts.
QString TenderLUID(const TGaebTender &tender);

// The name shown for the order: the project, else the bill, else the file.
QString TenderPrintName(const TGaebTender &tender);

// What marks an item apart from a plain one, in German ("Bedarfsposition
// ohne Gesamtbetrag; Pauschal"); empty for a plain item. Sent as
// "Description2".
QString TenderItemMarks(const TGaebLine &line);

// The root object {"Order": [order]}.
std::unique_ptr<TKXJSON> TenderOrderDocument(const TGaebTender &tender);
