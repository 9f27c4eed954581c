#pragma once

// The table VOBDIC of the calculation memory. The definitions live in the
// template database that the build writes into install/Zelkan001/; the
// program itself never creates the table, it only copies the template.

namespace vobdic {

inline constexpr char kTableFile[] = "VOBDIC.adt";   // the SQLite database
inline constexpr char kIndexFile[] = "VOBDIC.adi";   // delivered, unused by SQLite
inline constexpr char kMemoFile[] = "VOBDIC.adm";    // delivered, unused by SQLite

// The row id gives the table's natural order: the first row of a key is the
// one with the lowest id. The index ends in the row id implicitly, so
// "WHERE HASH = ? ORDER BY rowid" is answered from the index alone.
inline constexpr char kCreateTable[] =
    "CREATE TABLE VOBDIC ("
    " ID INTEGER PRIMARY KEY,"
    " HASH INTEGER NOT NULL,"
    " LUID TEXT NOT NULL DEFAULT '',"
    " DESCRIPTION TEXT NOT NULL DEFAULT '',"
    " TEXT TEXT NOT NULL DEFAULT '',"
    " DATA TEXT NOT NULL DEFAULT '')";
inline constexpr char kCreateIndex[] = "CREATE INDEX VOBDIC_HASH ON VOBDIC (HASH)";

// Placeholder contents of the two companion files.
inline constexpr char kIndexFileText[] =
    "Kalkulation: Indexdatei der Tabelle VOBDIC. Die Indizes liegen in VOBDIC.adt.\n";
inline constexpr char kMemoFileText[] =
    "Kalkulation: Memodatei der Tabelle VOBDIC. Die Texte liegen in VOBDIC.adt.\n";

} // namespace vobdic
