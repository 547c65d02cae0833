// PACK archive writer and reader.
#include "pack.h"
#include <cstdio>
#include <cstring>

namespace pack {

void PutLE32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; unlike PutLE32 it does not grow the buffer.
void SetLE32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(v >> (8 * i));
}

// The top byte is widened to unsigned before the shift, since shifting it as an int could reach
// the sign bit. The caller must make sure that four bytes are there.
uint32_t GetLE32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The header is reserved as zeros and filled in last, when the directory's place is known. One
// entry of 5 bytes lies at 12, the directory at 17, and the image is 81 bytes long. On failure
// `out` holds a partial image; `error` may be null.
bool Build(const std::vector<Entry> &entries, std::vector<uint8_t> *out, std::string *error) {
    std::vector<uint8_t> &img = *out;
    img.assign(kHeaderSize, 0);
    memcpy(img.data(), "PACK", 4);
    std::vector<uint32_t> positions;
    for (const Entry &e : entries) {
        // The limit of 55 leaves at least one NUL in the 56-byte field.
        if (e.name.empty() || e.name.size() >= kNameSize) {
            if (error) *error = "pack entry name must have 1 to 55 characters: \"" + e.name + "\"";
            return false;
        }
        positions.push_back((uint32_t)img.size());
        img.insert(img.end(), e.data.begin(), e.data.end());
    }
    uint32_t dirofs = (uint32_t)img.size();
    for (size_t i = 0; i < entries.size(); i++) {
        uint8_t name[kNameSize] = {};
        memcpy(name, entries[i].name.data(), entries[i].name.size());
        img.insert(img.end(), name, name + kNameSize);
        PutLE32(img, positions[i]);
        PutLE32(img, (uint32_t)entries[i].data.size());
    }
    SetLE32(img, 4, dirofs);
    SetLE32(img, 8, (uint32_t)(entries.size() * kEntrySize));
    return true;
}

// The image is built in memory first, so a bad name fails before the file is opened and an
// existing archive stays as it was.
bool Write(const std::string &path, const std::vector<Entry> &entries, std::string *error) {
    std::vector<uint8_t> img;
    if (!Build(entries, &img, error)) return false;
    if (!WriteFileBytes(path, img)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Earlier contents of `entries` are dropped at once, and a failure part way leaves the entries
// read up to then.
bool Read(const std::vector<uint8_t> &img, std::vector<Entry> *entries, std::string *error) {
    auto fail = [&](const char *why) {
        if (error) *error = why;
        return false;
    };
    entries->clear();
    if (img.size() < kHeaderSize || memcmp(img.data(), "PACK", 4)) return fail("not a PACK archive");
    // Held in 64 bits so that the sum of two 32-bit fields cannot wrap round and pass the size
    // check.
    uint64_t dirofs = GetLE32(&img[4]), dirlen = GetLE32(&img[8]);
    if (dirofs + dirlen > img.size() || (int32_t)GetLE32(&img[4]) < 0 || (int32_t)GetLE32(&img[8]) < 0)
        return fail("directory outside the archive");
    // The division rounds down, so a directory of 100 bytes yields one entry and the rest is
    // ignored.
    for (uint64_t i = 0; i < dirlen / kEntrySize; i++) {
        const uint8_t *e = &img[dirofs + i * kEntrySize];
        uint64_t pos = GetLE32(e + kNameSize), len = GetLE32(e + kNameSize + 4);
        if (pos + len > img.size()) return fail("entry outside the archive");
        Entry out;
        // A name that fills the field without a NUL stops at 56 characters instead of running into
        // the position.
        out.name.assign((const char *)e, strnlen((const char *)e, kNameSize));
        out.data.assign(img.begin() + (long)pos, img.begin() + (long)(pos + len));
        entries->push_back(std::move(out));
    }
    return true;
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. An empty
    // file succeeds with no bytes.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that it runs even after a short write; it can also fail itself, when
    // buffered data cannot be flushed. A failure may leave a partial file behind.
    ok = fclose(f) == 0 && ok;
    return ok;
}

} // namespace pack
