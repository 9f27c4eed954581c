#pragma once

#include <QByteArrayView>

#include <cstdint>

// The symbol hash of the System V ELF object format (PJW hash with 4-bit
// shifts); below 2^28. Keys of descriptions and rows' unique numbers are
// made with it, so it must stay exactly this function.
std::uint32_t ElfHash(QByteArrayView bytes);
