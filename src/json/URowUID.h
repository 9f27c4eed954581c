#pragma once

#include <QByteArrayView>

#include <cstdint>

// The ELF hash (PJW hash with 4-bit shifts) of the bytes; below 2^28.
std::uint32_t ElfHash(QByteArrayView bytes);

// A row's unique number: the ELF hash of the 36-character upper-case text of
// a fresh GUID. Not tested for uniqueness.
std::uint32_t NewRowUID();
