// The BSP reader on arbitrary bytes, and the map compiler on arbitrary source text: its own output must
// always read back, with every face's extents within the engine's limits.
#include "mapc.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Source texts are kept short: the compiler's cost grows with the cube of the brush count.
constexpr size_t kMaxSource = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        std::vector<uint8_t> bytes(data + 1, data + size);
        mapc::BspFile b;
        std::string err;
        if (mapc::ReadBsp(bytes, b, err)) {
            for (const mapc::BspFace &f : b.faces) {
                int mins[2], ext[2];
                try {
                    mapc::FaceExtents(b, f, mins, ext);
                } catch (const std::out_of_range &) {
                }
            }
        }
    } else {
        if (size - 1 > kMaxSource) return 0;
        std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        mapc::Options opt;
        opt.version = data[0] & 2 ? 30 : 29;
        // Visibility costs tens of milliseconds even on a room of a few brushes: a quarter of the
        // sources ask for it.
        opt.vis = (data[0] & 12) == 12;
        mapc::Result r = mapc::Compile(text, opt);
        if (r.ok) {
            mapc::BspFile b;
            std::string err;
            if (!mapc::ReadBsp(r.bsp, b, err)) __builtin_trap();
            for (const mapc::BspFace &f : b.faces) {
                int mins[2], ext[2];
                mapc::FaceExtents(b, f, mins, ext);
                if (ext[0] > 256 || ext[1] > 256) __builtin_trap();
            }
        }
    }
    return 0;
}
