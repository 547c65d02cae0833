// Little-endian field writers shared by the model and sprite writers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace le {

inline void PutInt(std::vector<uint8_t> &out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void PutShort(std::vector<uint8_t> &out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

inline void PutFloat(std::vector<uint8_t> &out, float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(out, v);
}

// A fixed field of `size` bytes: the name cut to size - 1 characters, zero-filled.
inline void PutName(std::vector<uint8_t> &out, const std::string &name, size_t size) {
    for (size_t i = 0; i < size; i++)
        out.push_back(i + 1 < size && i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

} // namespace le
