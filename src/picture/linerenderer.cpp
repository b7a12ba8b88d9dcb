// SPDX-License-Identifier: MIT
#include "linerenderer.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only for x86 builds, this gates the two vector functions, their cases in pathRuns() and
// the dispatch in convertLine(). Elsewhere the table loop is the one path left.
#define LUMIDEX_HAVE_SSSE3_PATH 1
#endif

// Truncated, not rounded: rounding would give 33 and 130.
static_assert(LineRenderer::Scale5[4] == 32 && LineRenderer::Scale6[32] == 129);
// The top of each field must reach full 255, or white would come out slightly grey.
static_assert(LineRenderer::Scale5[31] == 255 && LineRenderer::Scale6[63] == 255);

namespace {

#ifdef LUMIDEX_HAVE_SSSE3_PATH
// Eight pixels at a time. (i * 255) div 31 equals (i * 1053) >> 7 for every i from 0 to 31,
// and (i * 255) div 63 equals (i * 259 + 3) >> 6 for every i from 0 to 63, so this gives the
// tables' values exactly (the tests compare all 65536 words).
__attribute__((target("ssse3"))) void convertLineSsse3(const quint8 *line, quint8 *converted)
{
    const __m128i mask5 = _mm_set1_epi16(0x1F);
    const __m128i mask6 = _mm_set1_epi16(0x3F);
    // The largest product, 31 * 1053 = 32643, fits a 16-bit lane, and 32643 >> 7 is 255. For i =
    // 4, 4212 >> 7 gives 32, as in Scale5.
    const __m128i times5 = _mm_set1_epi16(1053);
    const __m128i times6 = _mm_set1_epi16(259);
    // Without this addend the top green value would fall short: 63 * 259 = 16317, and 16317 >> 6
    // is 254, while 16320 >> 6 is 255.
    const __m128i three = _mm_set1_epi16(3);
    // From b0 g0 b1 g1 ... b7 g7 and r0 ... r7 to b0 g0 r0 b1 g1 r1 ... (24 bytes).
    const __m128i blueGreenFirst = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    // An index of -1 yields a zero byte, so the blue-green and red shuffles leave gaps for each
    // other and can be joined with OR. Pixel 5 straddles the two stores: its blue is byte 15 of
    // the first, its green and red open the rest.
    const __m128i redFirst = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i blueGreenRest = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i redRest = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int i = 0; i < PictureWidth; i += 8) {
        // The spans promise no alignment, hence the unaligned load.
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 2 * i));
        const __m128i blue = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(words, mask5), times5), 7);
        const __m128i green = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(words, 5), mask6), times6), three), 6);
        // The shift brings in zeros from the left, so red needs no mask.
        const __m128i red = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(words, 11), times5), 7);
        const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
        const __m128i red8 = _mm_packus_epi16(red, _mm_setzero_si128());
        const __m128i first =
            _mm_or_si128(_mm_shuffle_epi8(blueGreen, blueGreenFirst), _mm_shuffle_epi8(red8, redFirst));
        const __m128i rest = _mm_or_si128(_mm_shuffle_epi8(blueGreen, blueGreenRest), _mm_shuffle_epi8(red8, redRest));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(converted + 3 * i), first);
        // Only 8 bytes are stored here: the last block starts at 936 and must end at 960, the end
        // of the row. A full 16-byte store would run past it.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(converted + 3 * i + 16), rest);
    }
}

// Sixteen pixels at a time, the same arithmetic: each 128-bit half holds eight pixels, laid
// out and shuffled as above.
__attribute__((target("avx2"))) void convertLineAvx2(const quint8 *line, quint8 *converted)
{
    const __m256i mask5 = _mm256_set1_epi16(0x1F);
    const __m256i mask6 = _mm256_set1_epi16(0x3F);
    const __m256i times5 = _mm256_set1_epi16(1053);
    const __m256i times6 = _mm256_set1_epi16(259);
    const __m256i three = _mm256_set1_epi16(3);
    // The 256-bit shuffle works within each 128-bit half, with indexes counted from that half's
    // start, so every mask holds the same 16 entries twice.
    const __m256i blueGreenFirst = _mm256_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10, //
                                                    0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m256i redFirst = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, //
                                              -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m256i blueGreenRest = _mm256_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
                                                   11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i redRest = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, //
                                             -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    // 320 divides by 16, so no pixels are left over; the last load covers bytes 608 to 639 of the
    // line.
    for (int i = 0; i < PictureWidth; i += 16) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + 2 * i));
        const __m256i blue = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(words, mask5), times5), 7);
        const __m256i green = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(words, 5), mask6), times6), three),
            6);
        const __m256i red = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(words, 11), times5), 7);
        const __m256i blueGreen = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        const __m256i red8 = _mm256_packus_epi16(red, _mm256_setzero_si256()); // per half
        const __m256i first =
            _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, blueGreenFirst), _mm256_shuffle_epi8(red8, redFirst));
        const __m256i rest =
            _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, blueGreenRest), _mm256_shuffle_epi8(red8, redRest));
        // The lower half holds pixels 0 to 7 and fills bytes 0 to 23; the upper half holds pixels
        // 8 to 15 and fills bytes 24 to 47.
        quint8 *out = converted + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_castsi256_si128(rest));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 40), _mm256_extracti128_si256(rest, 1));
    }
}

#endif

// The vector functions are compiled for instructions the processor may lack, and calling one there
// would end the program, so the processor is asked at run time.
[[nodiscard]] bool pathRuns(LineRenderer::ConversionPath path)
{
    switch (path) {
#ifdef LUMIDEX_HAVE_SSSE3_PATH
    case LineRenderer::ConversionPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case LineRenderer::ConversionPath::Ssse3:
        return __builtin_cpu_supports("ssse3");
#endif
    case LineRenderer::ConversionPath::Tables:
        return true;
    // Without the vector code, Avx2 and Ssse3 end up here and are refused.
    default:
        return false;
    }
}

// The fastest path this processor has.
[[nodiscard]] LineRenderer::ConversionPath fastestPath()
{
    // The order is the preference: the first path that runs wins.
    for (const auto path : {LineRenderer::ConversionPath::Avx2, LineRenderer::ConversionPath::Ssse3}) {
        if (pathRuns(path))
            return path;
    }
    return LineRenderer::ConversionPath::Tables;
}

// Nearest entry of the 216-colour cube (36 r + 6 g + b, levels of 51): the cube is separable,
// so the nearest colour is the nearest level in each channel.
inline uchar nearestCubeIndex(int red, int green, int blue)
{
    // Adding 25 before dividing by 51 rounds to the nearest level: 25 gives 0, 26 gives 1, 255
    // gives 5. The largest index is 180 + 30 + 5 = 215, so the black padding entries are not used.
    return uchar(36 * ((red + 25) / 51) + 6 * ((green + 25) / 51) + (blue + 25) / 51);
}

} // namespace

LineRenderer::LineRenderer()
    : m_viewer(PictureWidth, PictureHeight, QImage::Format_RGB32)
    , m_path(fastestPath())
{
    // A new QImage of a given size has uninitialised pixels.
    m_viewer.fill(Qt::black);
}

// m_path changes only after this check, which is why convertLine() can dispatch on it without
// asking the processor again.
bool LineRenderer::setConversionPath(ConversionPath path)
{
    if (!pathRuns(path))
        return false;
    m_path = path;
    return true;
}

void LineRenderer::convertLine(ReceivedLine line, ConvertedLine converted) const
{
#ifdef LUMIDEX_HAVE_SSSE3_PATH
    switch (m_path) {
    case ConversionPath::Avx2:
        convertLineAvx2(line.data(), converted.data());
        return;
    case ConversionPath::Ssse3:
        convertLineSsse3(line.data(), converted.data());
        return;
    case ConversionPath::Tables:
        break;
    }
#endif
    for (int i = 0; i < PictureWidth; ++i) {
        // Joining the bytes by hand keeps the low byte first whatever the host's byte order. Bytes
        // 00 F8 make 0xF800: red field 31, output 0, 0, 255.
        const unsigned w = unsigned(line[2 * i]) | (unsigned(line[2 * i + 1]) << 8);
        converted[3 * i] = quint8(Scale5[w & 0x1F]);
        converted[3 * i + 1] = quint8(Scale6[(w & 0x7E0) >> 5]);
        converted[3 * i + 2] = quint8(Scale5[(w & 0xF800) >> 11]);
    }
}

// The line is converted once and the viewer is drawn from the converted bytes, so picture and
// stored copy come from the same values.
void LineRenderer::DrawLine(ReceivedLine line, int row)
{
    Q_ASSERT(row >= 0 && row < PictureHeight);
    // Straight into FrameStore when there is one.
    std::array<quint8, FrameRowBytes> scratch;
    // The scratch row may start uninitialised because convertLine() writes all 960 bytes. In
    // FrameStore, row 0 goes to offset 229440, the last row in memory.
    const ConvertedLine converted =
        FrameStore.isAllocated() ? ConvertedLine(FrameStore.row(row), FrameRowBytes) : ConvertedLine(scratch);
    convertLine(line, converted);

    // setViewer() accepts an image of any size, or a null one; drawing is clipped to it, while
    // FrameStore has already received the full line.
    if (!m_viewer.isNull() && row < m_viewer.height()) {
        const int width = qMin(PictureWidth, m_viewer.width());
        // scanLine() first detaches an image that shares its pixels, so a QImage copy held
        // elsewhere keeps the old picture.
        uchar *target = m_viewer.scanLine(row);
        // Both formats hold QRgb words, and qRgb() sets alpha to 255, so the pixels are opaque in
        // either.
        if (m_viewer.format() == QImage::Format_RGB32 || m_viewer.format() == QImage::Format_ARGB32) {
            auto *pixels = reinterpret_cast<QRgb *>(target);
            for (int x = 0; x < width; ++x)
                pixels[x] = qRgb(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]);
        } else if (m_viewer.format() == QImage::Format_Indexed8) {
            // The index is computed, not looked up, so the viewer's colour table must be laid out
            // as colourCubePalette() makes it.
            for (int x = 0; x < width; ++x)
                target[x] = nearestCubeIndex(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]);
        } else {
            for (int x = 0; x < width; ++x)
                m_viewer.setPixel(x, row, qRgb(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]));
        }
    }
}
