// SPDX-License-Identifier: MIT
#include "framestore.h"

#include <new>

bool FrameStore::allocate()
{
    try {
        m_bytes.assign(FrameStoreBytes, 0);
    } catch (const std::bad_alloc &) {
        m_bytes.clear();
        return false;
    }
    return true;
}

void FrameStore::free()
{
    m_bytes.clear();
    // Clearing alone keeps the vector's capacity; this asks for the 230400 bytes to be given back.
    m_bytes.shrink_to_fit();
}
