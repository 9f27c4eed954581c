#pragma once

#include <QByteArray>

// The Snowball German2 stemmer in its single-byte ISO-8859-1 form: every byte
// is one character; the letters it knows (a-z, ä, ö, ü, ß) have the same codes
// in Windows-1252, so the program's ANSI bytes are handed over unchanged and
// every other byte counts as a consonant. Keys stored in earlier memories depend
// on every step, so the rules are kept exactly, oddities included.
//
// Stateless; safe to call from any thread. Never refuses a word.
QByteArray StemGerman2(const QByteArray &word);
