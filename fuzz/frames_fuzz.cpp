// Fuzz target: the socket client's frame cutter, fed in pieces, checked against a plain reading
// of the whole stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/socketclass.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The frames of the whole stream, and whether it runs into a length above the bound.
std::vector<std::string> ReferenceFrames(const uint8_t* data, size_t size, bool& tooLarge)
{
    std::vector<std::string> frames;
    tooLarge = false;
    size_t pos = 0;
    while (size - pos >= 4) {
        const uint32_t n = Le32(data + pos);
        if (n == 0) {
            pos += 4;
            continue;
        }
        if (n > CSocketClass::MAX_FRAME_LENGTH) {
            tooLarge = true;
            break;
        }
        if (size - pos - 4 < n)
            break;
        frames.emplace_back(reinterpret_cast<const char*>(data + pos + 4), n);
        pos += 4 + n;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the size of the pieces the stream arrives in.
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    CBuffer queue;
    std::vector<std::string> frames;
    bool tooLarge = false;
    for (size_t pos = 0; pos < size && !tooLarge; pos += piece) {
        const size_t n = std::min(piece, size - pos);
        queue.Write(data + pos, static_cast<UINT>(n));
        const auto result = CSocketClass::CutFrames(queue, [&](BYTE* pBlock, UINT nBlockLength) {
            if (nBlockLength == 0 || nBlockLength - 1 > CSocketClass::MAX_FRAME_LENGTH || pBlock[nBlockLength - 1] != 0)
                abort();
            frames.emplace_back(reinterpret_cast<const char*>(pBlock), nBlockLength - 1);
            delete[] pBlock;
        });
        tooLarge = result == CSocketClass::FRAME_CUT_TOO_LARGE;
    }

    bool expectTooLarge = false;
    const std::vector<std::string> expected = ReferenceFrames(data, size, expectTooLarge);
    if (frames != expected || tooLarge != expectTooLarge)
        abort();
    return 0;
}
