// SPDX-License-Identifier: MIT
// FrameStore: the memory copy of the current picture from which bitmap files are written.
// 240 rows of 960 bytes (blue, green, red per pixel), bottom row first.
#pragma once

#include <QtGlobal>

#include <vector>

inline constexpr int PictureWidth = 320;
inline constexpr int PictureHeight = 240;
inline constexpr int FrameRowBytes = PictureWidth * 3;                // 960
inline constexpr int FrameStoreBytes = FrameRowBytes * PictureHeight; // 230400

class FrameStore
{
public:
    // Zero-filled on allocation, so a file never carries whatever memory held before.
    [[nodiscard]] bool allocate();
    void free();
    [[nodiscard]] bool isAllocated() const { return !m_bytes.empty(); }

    [[nodiscard]] const quint8 *data() const { return m_bytes.data(); }
    [[nodiscard]] quint8 *data() { return m_bytes.data(); }

    // Picture row r lives at offset (239 - r) * 960.
    [[nodiscard]] static constexpr int rowOffset(int row) { return (PictureHeight - 1 - row) * FrameRowBytes; }
    [[nodiscard]] quint8 *row(int row) { return m_bytes.data() + rowOffset(row); }
    [[nodiscard]] const quint8 *row(int row) const { return m_bytes.data() + rowOffset(row); }

private:
    std::vector<quint8> m_bytes;
};
