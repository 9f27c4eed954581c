/*
 * Shifts bytes into a running hash and folds the top nibble back into lower bits before clearing
 * it.
 */
#include "text/UElfHash.h"

std::uint32_t ElfHash(QByteArrayView bytes)
{
    constexpr std::uint32_t kHighNibble = 0xF0000000u;
    constexpr int kFoldShift = 24;
    std::uint32_t h = 0;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up positive where char is signed.
        h = (h << 4) + static_cast<unsigned char>(c);
        const std::uint32_t g = h & kHighNibble;
        if (g != 0)
            h ^= g >> kFoldShift;
        h &= ~g;
    }
    return h;
}
