// Feeds arbitrary bytes through the message readers. The first byte says how many of the
// following bytes choose the readers; the rest is the message, copied into storage of exactly its
// size so that any read past the end is caught. Values read are written back through the writers
// and must read back the same.
#include "core.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Writes the value with the writer of this kind, points the global net_message at the bytes
// written, and traps unless the matching reader gives the value back. The main loop calls this in
// the middle of its own message, so the reader's state is put back before returning.
void CheckRoundTrip(int kind, int ivalue, float fvalue, const char *svalue) {
    static byte storage[4096];
    sizebuf sb{};
    sb.data = storage;
    sb.maxsize = sizeof storage;
    sb.allowoverflow = 1;
    switch (kind) {
    case 0: MSG_PutChar(&sb, ivalue); break;
    case 1: MSG_PutByte(&sb, ivalue); break;
    case 2: MSG_PutShort(&sb, ivalue); break;
    case 3: MSG_PutLong(&sb, ivalue); break;
    case 4: MSG_PutFloat(&sb, fvalue); break;
    case 5: MSG_PutString(&sb, svalue); break;
    case 6: MSG_PutCoord(&sb, fvalue); break;
    case 7: MSG_PutAngle(&sb, fvalue); break;
    }

    // The readers work only on these globals, so without this copy the main loop would go on
    // reading from the scratch storage.
    sizebuf saved = net_message;
    int savedCount = msg_readcount, savedBad = msg_badread;
    net_message = sb;
    MSG_StartReading();
    bool same = true;
    switch (kind) {
    case 0: same = MSG_GetChar() == ivalue; break;
    case 1: same = MSG_GetByte() == ivalue; break;
    case 2: same = MSG_GetShort() == ivalue; break;
    case 3: same = MSG_GetLong() == ivalue; break;
    case 4: {
        float f = MSG_GetFloat();
        // Compared as bits: a NaN from arbitrary bytes never equals itself under ==, and == would
        // let a zero change its sign unseen.
        same = memcmp(&f, &fvalue, 4) == 0;
        break;
    }
    case 5: same = strcmp(MSG_GetString(), svalue) == 0; break;
    // Exact equality is fair here and for angles, since fvalue was itself read from a message and
    // so is already a value the encoding can hold.
    case 6: same = MSG_GetCoord() == fvalue; break;
    case 7: same = MSG_GetAngle() == fvalue; break;
    }
    if (!same || msg_badread) __builtin_trap();
    net_message = saved;
    msg_readcount = savedCount;
    msg_badread = savedBad;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t nops = data[0];
    // With 5 bytes of input, a first byte of 2 gives two choosers and a two-byte message; a first
    // byte of 200 is cut to four choosers and an empty message.
    if (nops > size - 1) nops = size - 1;
    const uint8_t *ops = data + 1;
    std::vector<byte> message(data + 1 + nops, data + size);

    net_message = sizebuf{};
    net_message.data = message.empty() ? nullptr : message.data();
    net_message.maxsize = (int)message.size();
    net_message.cursize = (int)message.size();
    MSG_StartReading();

    for (size_t i = 0; i < nops; i++) {
        // Eight readers and a restart: a chooser byte of 13 gives 4, the float reader.
        int kind = ops[i] % 9;
        int before = msg_readcount;
        msg_badread = 0; // judge each read on its own
        switch (kind) {
        case 0: {
            int v = MSG_GetChar();
            if (!msg_badread) CheckRoundTrip(0, v, 0, nullptr);
            break;
        }
        case 1: {
            int v = MSG_GetByte();
            if (!msg_badread) CheckRoundTrip(1, v, 0, nullptr);
            break;
        }
        case 2: {
            int v = MSG_GetShort();
            if (!msg_badread) CheckRoundTrip(2, v, 0, nullptr);
            break;
        }
        case 3: {
            int v = MSG_GetLong();
            if (!msg_badread) CheckRoundTrip(3, v, 0, nullptr);
            break;
        }
        case 4: {
            float v = MSG_GetFloat();
            if (!msg_badread) CheckRoundTrip(4, 0, v, nullptr);
            break;
        }
        case 5: {
            char *s = MSG_GetString();
            // Checked even when the read failed. The bound also keeps the string and its
            // terminator well within CheckRoundTrip's 4096 bytes.
            if (strlen(s) > 2047) __builtin_trap();
            if (!msg_badread) CheckRoundTrip(5, 0, 0, s);
            break;
        }
        case 6: {
            float v = MSG_GetCoord();
            if (!msg_badread) CheckRoundTrip(6, 0, v, nullptr);
            break;
        }
        case 7: {
            float v = MSG_GetAngle();
            if (!msg_badread) CheckRoundTrip(7, 0, v, nullptr);
            break;
        }
        case 8:
            // Restart, as each parsed message does.
            MSG_StartReading();
            break;
        }
        if (msg_readcount < 0 || msg_readcount > (int)message.size()) __builtin_trap();
        // A failed fixed-size read must consume nothing: a long asked of three remaining bytes
        // leaves the position where it was. Strings have no fixed size and a restart moves the
        // position on purpose, so both are exempt.
        if (msg_badread && kind != 8 && kind != 5 && msg_readcount != before) __builtin_trap();
    }
    return 0;
}
