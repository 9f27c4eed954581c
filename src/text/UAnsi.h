#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the code page of every byte-exact text the program writes or
// reads (JSON output, pipe texts, stemmer, digests, layout and settings files).
// The five unassigned bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to the C1 control
// characters of the same value and back, so every byte survives a round trip.
// Characters outside the code page become '?'.

QByteArray ToAnsi(QStringView text);
QString FromAnsi(QByteArrayView bytes);

// One character; returns '?' for characters outside the code page.
char AnsiChar(char16_t c);
char16_t AnsiToUnicode(unsigned char b);
