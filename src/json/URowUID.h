#pragma once

#include "text/UElfHash.h"

#include <QByteArrayView>

#include <cstdint>


// A row's unique number: the ELF hash of the 36-character upper-case text of
// a fresh GUID. Not tested for uniqueness.
std::uint32_t NewRowUID();
