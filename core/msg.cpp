// Message buffers, message encoding and byte order.
//
// All wire encodings are little-endian and are assembled byte by byte, so they are independent
// of the host order. The readers work on the one incoming buffer, net_message, and never touch a
// byte past its end: a short read sets msg_badread and yields the -1 value of its kind.
#include "core/msg.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"
#include <cstdint>
#include <cstring>

int msg_readcount;
int msg_badread;
int host_bigendian;

namespace {

constexpr int MSG_STRING_SIZE = 2048;
constexpr int SIZEBUF_MIN_SIZE = 1024;

short ShortSwap(short l) {
    auto u = (uint16_t)l;
    return (short)(uint16_t)((u >> 8) | (u << 8));
}
short ShortNoSwap(short l) {
    return l;
}
int LongSwap(int l) {
    return (int)__builtin_bswap32((uint32_t)l);
}
int LongNoSwap(int l) {
    return l;
}
float FloatSwap(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    u = __builtin_bswap32(u);
    memcpy(&f, &u, 4);
    return f;
}
float FloatNoSwap(float f) {
    return f;
}

// Until MSG_SetupByteOrder runs, assume the little-endian order of every supported host.
short (*bigShort)(short) = ShortSwap;
short (*littleShort)(short) = ShortNoSwap;
int (*bigLong)(int) = LongSwap;
int (*littleLong)(int) = LongNoSwap;
float (*bigFloat)(float) = FloatSwap;
float (*littleFloat)(float) = FloatNoSwap;

// The readable end of the incoming message; a cursize beyond the storage is never trusted.
int ReadLimit() {
    int limit = net_message.cursize;
    if (limit > net_message.maxsize) limit = net_message.maxsize;
    if (!net_message.data || limit < 0) limit = 0;
    return limit;
}

// Returns the position of n readable bytes and advances past them, or null (and sets the bad-read
// flag, leaving the position alone) when the message holds fewer.
const byte *ReadBytes(int n) {
    if (msg_readcount < 0 || msg_readcount > ReadLimit() - n) {
        msg_badread = 1;
        return nullptr;
    }
    const byte *p = net_message.data + msg_readcount;
    msg_readcount += n;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Buffers

void SZ_Allocate(sizebuf *buf, int size) {
    if (size < SIZEBUF_MIN_SIZE) size = SIZEBUF_MIN_SIZE;
    buf->data = static_cast<byte *>(Hunk_AllocName(size, "sizebuf"));
    buf->maxsize = size;
    buf->cursize = 0;
}

void SZ_Clear(sizebuf *buf) {
    buf->cursize = 0;
}

void *SZ_GetSpace(sizebuf *buf, int length) {
    if (length < 0) Sys_FatalError("SZ_GetSpace: bad length %i", length);
    if ((int64_t)buf->cursize + length > buf->maxsize) {
        if (!buf->allowoverflow) Sys_FatalError("SZ_GetSpace: overflow without allowoverflow set");
        if (length > buf->maxsize) Sys_FatalError("SZ_GetSpace: %i is > full buffer size", length);
        buf->overflowed = 1;
        Con_PrintFormatted("SZ_GetSpace: overflow");
        SZ_Clear(buf);
    }
    void *data = buf->data + buf->cursize;
    buf->cursize += length;
    return data;
}

void SZ_Append(sizebuf *buf, const void *data, int length) {
    void *dest = SZ_GetSpace(buf, length);
    if (length > 0) memcpy(dest, data, (size_t)length);
}

// The text goes over the terminator of text already in the buffer, so that the buffer keeps one
// NUL-terminated text. The old terminator is dropped before the space is reserved: an overflow
// that empties the buffer then still leaves a whole terminated text, never a write before it.
void SZ_AppendText(sizebuf *buf, const char *text) {
    size_t textlen = strlen(text);
    if (textlen >= (size_t)INT32_MAX) Sys_FatalError("SZ_GetSpace: %i is > full buffer size", INT32_MAX);
    int len = (int)textlen + 1;
    if (buf->cursize > 0 && buf->cursize <= buf->maxsize && buf->data[buf->cursize - 1] == 0) buf->cursize--;
    memcpy(SZ_GetSpace(buf, len), text, (size_t)len);
}

// ---------------------------------------------------------------------------------------------
// Writers

void MSG_PutChar(sizebuf *sb, int c) {
    auto *buf = static_cast<byte *>(SZ_GetSpace(sb, 1));
    buf[0] = (byte)c;
}

void MSG_PutByte(sizebuf *sb, int c) {
    auto *buf = static_cast<byte *>(SZ_GetSpace(sb, 1));
    buf[0] = (byte)c;
}

void MSG_PutShort(sizebuf *sb, int c) {
    auto *buf = static_cast<byte *>(SZ_GetSpace(sb, 2));
    buf[0] = (byte)(c & 0xff);
    buf[1] = (byte)((c >> 8) & 0xff);
}

void MSG_PutLong(sizebuf *sb, int c) {
    auto u = (uint32_t)c;
    auto *buf = static_cast<byte *>(SZ_GetSpace(sb, 4));
    buf[0] = (byte)(u & 0xff);
    buf[1] = (byte)((u >> 8) & 0xff);
    buf[2] = (byte)((u >> 16) & 0xff);
    buf[3] = (byte)(u >> 24);
}

void MSG_PutFloat(sizebuf *sb, float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    MSG_PutLong(sb, bits);
}

void MSG_PutString(sizebuf *sb, const char *s) {
    if (!s)
        SZ_Append(sb, "", 1);
    else
        SZ_Append(sb, s, Str_Length(s) + 1);
}

void MSG_PutCoord(sizebuf *sb, float f) {
    MSG_PutShort(sb, Q_FloatToInt(f * 8.0f));
}

void MSG_PutAngle(sizebuf *sb, float f) {
    float v = f * (256.0f / 360.0f);
    v = v >= 0 ? v + 0.5f : v - 0.5f;
    MSG_PutByte(sb, Q_FloatToInt(v) & 255);
}

// ---------------------------------------------------------------------------------------------
// Readers

void MSG_StartReading() {
    msg_readcount = 0;
    msg_badread = 0;
}

int MSG_GetChar() {
    const byte *p = ReadBytes(1);
    return p ? (int)(int8_t)p[0] : -1;
}

int MSG_GetByte() {
    const byte *p = ReadBytes(1);
    return p ? (int)p[0] : -1;
}

int MSG_GetShort() {
    const byte *p = ReadBytes(2);
    return p ? (int)(int16_t)(uint16_t)(p[0] | (p[1] << 8)) : -1;
}

int MSG_GetLong() {
    const byte *p = ReadBytes(4);
    if (!p) return -1;
    return (int)(int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                          ((uint32_t)p[3] << 24));
}

float MSG_GetFloat() {
    const byte *p = ReadBytes(4);
    if (!p) return -1.0f;
    uint32_t bits = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

char *MSG_GetString() {
    static char string[MSG_STRING_SIZE];
    int l = 0;
    while (l < MSG_STRING_SIZE - 1) {
        const byte *p = ReadBytes(1);
        if (!p || p[0] == 0 || p[0] == 0xff) break;
        string[l++] = (char)p[0];
    }
    string[l] = 0;
    return string;
}

float MSG_GetCoord() {
    return MSG_GetShort() * 0.125f;
}

float MSG_GetAngle() {
    return MSG_GetChar() * (360.0f / 256.0f);
}

// ---------------------------------------------------------------------------------------------
// Byte order

short BigShort(short l) {
    return bigShort(l);
}
short LittleShort(short l) {
    return littleShort(l);
}
int BigLong(int l) {
    return bigLong(l);
}
int LittleLong(int l) {
    return littleLong(l);
}
float BigFloat(float l) {
    return bigFloat(l);
}
float LittleFloat(float l) {
    return littleFloat(l);
}

void MSG_SetupByteOrder() {
    const uint16_t one = 1;
    byte first;
    memcpy(&first, &one, 1);
    if (first == 1) {
        host_bigendian = 0;
        bigShort = ShortSwap;
        littleShort = ShortNoSwap;
        bigLong = LongSwap;
        littleLong = LongNoSwap;
        bigFloat = FloatSwap;
        littleFloat = FloatNoSwap;
    } else {
        host_bigendian = 1;
        bigShort = ShortNoSwap;
        littleShort = ShortSwap;
        bigLong = LongNoSwap;
        littleLong = LongSwap;
        bigFloat = FloatNoSwap;
        littleFloat = FloatSwap;
    }
}
