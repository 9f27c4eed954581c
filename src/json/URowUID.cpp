/*
 * Keeps no state: each call hashes a newly created GUID into 32 bits.
 */
#include "json/URowUID.h"

#include <QUuid>

std::uint32_t NewRowUID()
{
    return ElfHash(QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}
