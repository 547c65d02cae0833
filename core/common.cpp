// Text parsing, arguments, string helpers, the random generator and the numeric helpers.
#include "core/common.h"
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MAX_NUM_ARGVS = 50;
// Must equal the number of words in safeargvs, since it sizes both that table and the spare room
// in largv.
constexpr int NUM_SAFE_ARGVS = 7;
constexpr int CMDLINE_LENGTH = 1024;
constexpr int TOKEN_SIZE = 1024;
constexpr int TEMP_FORMAT_COUNT = 8;
constexpr int TEMP_FORMAT_SIZE = 1024;
// Longest base name in characters, without the terminator, so an output buffer needs 32 bytes.
constexpr int BASENAME_MAX = 31;

// Writable copies: the argument vector is a char** like the one the process got.
char safeargvs[NUM_SAFE_ARGVS][12] = {"-stdvid", "-nolan",   "-nosound", "-nocdaudio",
                                      "-nojoy",  "-nomouse", "-dibonly"};
char argvdummy[] = " ";
char emptyarg[] = "";
// Room for 50 caller arguments, the 7 safe words and one closing entry, 58 in total, so adding the
// safe words to a full list still fits.
char *largv[MAX_NUM_ARGVS + NUM_SAFE_ARGVS + 1];

// Starting at 1 makes an unseeded run give the same sequence every time.
unsigned rand_state = 1;

bool IsSingleCharToken(int c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

} // namespace

int com_argc;
char **com_argv;
char com_cmdline[CMDLINE_LENGTH];
char com_token[TOKEN_SIZE];
// Stays 1 unless COM_SetupArgs finds one of the two game switches, each of which clears it.
int com_standardGame = 1;
int com_wayfar;
int com_sombrel;

// ---------------------------------------------------------------------------------------------
// Arguments

void COM_SetupArgs(char **argv, int argc) {
    // A negative count or a null vector is handled as no arguments, which leaves an empty command
    // line and com_argc at 0.
    if (argc < 0 || !argv) argc = 0;

    int n = 0;
    for (int j = 0; j < MAX_NUM_ARGVS && j < argc; j++) {
        const char *a = argv[j] ? argv[j] : "";
        // The limit holds back one byte for the terminator. Text past it is dropped from
        // com_cmdline only; the vector built below still gets the whole argument.
        for (int i = 0; n < CMDLINE_LENGTH - 1 && a[i]; i++)
            com_cmdline[n++] = a[i];
        if (n < CMDLINE_LENGTH - 1)
            com_cmdline[n++] = ' ';
        else
            break;
    }
    com_cmdline[n] = 0;

    bool safe = false;
    com_argc = 0;
    for (; com_argc < MAX_NUM_ARGVS && com_argc < argc; com_argc++) {
        largv[com_argc] = argv[com_argc] ? argv[com_argc] : emptyarg;
        if (!strcmp("-safe", largv[com_argc])) safe = true;
    }
    if (safe) {
        // The safe words go after the caller's arguments and raise com_argc, so COM_ArgIndex finds
        // them, but com_cmdline does not show them.
        for (auto &word : safeargvs)
            largv[com_argc++] = word;
    }
    // This entry sits just past the counted arguments and is a one-space string, not a null
    // pointer, so loops must stop at com_argc.
    largv[com_argc] = argvdummy;
    com_argv = largv;

    // Reset first so that a repeated call does not keep switches from the previous one. The
    // lookups below need com_argv and com_argc already set.
    com_standardGame = 1;
    com_wayfar = 0;
    com_sombrel = 0;
    if (COM_ArgIndex("-wayfar")) {
        com_wayfar = 1;
        com_standardGame = 0;
    }
    if (COM_ArgIndex("-sombrel")) {
        com_sombrel = 1;
        com_standardGame = 0;
    }
}

// Returns the position of the first exact, case-sensitive match. The search starts at 1, skipping
// the program name, which leaves 0 free to mean "not found".
int COM_ArgIndex(const char *parm) {
    if (!parm || !com_argv) return 0;
    for (int i = 1; i < com_argc; i++) {
        if (com_argv[i] && !strcmp(parm, com_argv[i])) return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Tokens

const char *COM_NextToken(const char *data) {
    int len = 0;
    com_token[0] = 0;
    if (!data) return nullptr;

    // Too long a token is cut; the rest of it is still consumed, so it never turns into a token
    // of its own.
    auto put = [&len](int c) {
        if (len < TOKEN_SIZE - 1) com_token[len++] = (char)c;
    };

    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (;;) {
        // Control characters, spaces and bytes from 0x80 up all separate tokens. The zero byte
        // also satisfies the test, so it is checked inside the loop before stepping on.
        while (*p <= ' ' || *p >= 0x80) {
            if (!*p) return nullptr;
            p++;
        }
        // After a comment the outer loop runs again, because more blanks or another comment may
        // follow. Comments are only recognised here, between tokens, so "a//b" is read as one
        // word.
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        break;
    }

    // Quoted text runs to the next quote or the end of the data, with no escapes, and keeps
    // blanks, braces and high bytes as they are.
    if (*p == '"') {
        p++;
        while (*p && *p != '"')
            put(*p++);
        if (*p == '"') p++;
        com_token[len] = 0;
        return reinterpret_cast<const char *>(p);
    }

    if (IsSingleCharToken(*p)) {
        put(*p++);
        com_token[len] = 0;
        return reinterpret_cast<const char *>(p);
    }

    // The first character is already known to be a plain one, so it is taken before testing. A
    // single-character token ends the word without being consumed: "a{b" gives "a", "{" and "b"
    // over three calls.
    do {
        put(*p++);
    } while (*p > ' ' && *p < 0x80 && !IsSingleCharToken(*p));
    com_token[len] = 0;
    return reinterpret_cast<const char *>(p);
}

// Formats into one of eight static buffers used in turn. A result stays intact through the next
// seven calls and is overwritten by the eighth, so keep a copy for longer use. Output is cut at
// 1023 characters.
char *COM_TempFormat(const char *fmt, ...) {
    static char buffers[TEMP_FORMAT_COUNT][TEMP_FORMAT_SIZE];
    static int next;
    char *buf = buffers[next];
    next = (next + 1) % TEMP_FORMAT_COUNT;

    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, TEMP_FORMAT_SIZE, fmt, ap);
    va_end(ap);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// File names

void COM_ExtractBaseName(const char *in, char *out) {
    const char *dot = strrchr(in, '.');
    const char *start = in;
    if (dot) {
        for (const char *s = dot; s > in; s--) {
            if (s[-1] == '/') {
                start = s;
                break;
            }
        }
    }
    if (!dot || dot == start) {
        strcpy(out, "?model?");
        return;
    }
    size_t len = (size_t)(dot - start);
    if (len > BASENAME_MAX) len = BASENAME_MAX;
    memcpy(out, start, len);
    out[len] = 0;
}

// Copies up to the first dot anywhere in the text, so "a.b.c" becomes "a". Without a dot the whole
// text is copied.
void COM_DropExtension(const char *in, char *out) {
    while (*in && *in != '.')
        *out++ = *in++;
    *out = 0;
}

void COM_AddExtensionIfMissing(char *path, const char *extension, size_t pathSize) {
    size_t len = strlen(path);
    // The backward scan stops at a slash, so a dot in a directory name does not count: "a.b/c"
    // still gets the extension.
    for (size_t i = len; i > 0 && path[i - 1] != '/'; i--) {
        if (path[i - 1] == '.') return;
    }
    // A size of 0 means the size is unknown and skips the check; the caller must then guarantee
    // the room. Otherwise the terminator counts too: "abc" plus ".bsp" needs a size of 8.
    if (pathSize) {
        // A name that cannot take the extension is left as it is rather than cut mid-extension.
        if (len + strlen(extension) >= pathSize) return;
    }
    strcat(path, extension);
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

// Shared by both readers: the hexadecimal and quote-character forms, and the decimal digits
// (with points only for the float reader). Unsigned accumulation makes huge values wrap instead
// of overflowing.
double ParseNumber(const char *str, bool allowPoint, unsigned *intResult) {
    const auto *s = reinterpret_cast<const unsigned char *>(str);
    bool negative = false;
    if (*s == '-') {
        negative = true;
        s++;
    }

    unsigned ival = 0;
    double dval = 0;
    // The sign has been taken off already, so "-0x10" gives -16. Reading stops at the first
    // character that is not a hexadecimal digit.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        for (;;) {
            int c = *s++, d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            ival = ival * 16 + (unsigned)d;
            dval = dval * 16 + d;
        }
    } else if (s[0] == '\'') {
        ival = s[1];
        dval = s[1];
    } else {
        int decimal = -1, total = 0;
        for (;;) {
            int c = *s++;
            if (c == '.' && allowPoint) {
                // Remembers how many digits came before the point; digits after it are gathered as
                // if it were absent. For "12.5", dval reaches 125 with total 3 and decimal 2, and
                // one division by ten below gives 12.5.
                decimal = total;
                continue;
            }
            if (c < '0' || c > '9') break;
            ival = ival * 10 + (unsigned)(c - '0');
            dval = dval * 10 + (c - '0');
            total++;
        }
        if (decimal >= 0) {
            for (; total > decimal; total--)
                dval /= 10;
        }
    }
    *intResult = negative ? 0u - ival : ival;
    return negative ? -dval : dval;
}

} // namespace

// Leading blanks are not skipped here, unlike in Str_ToFloat, so " 5" gives 0. Reading stops at a
// point: "12.5" gives 12.
int Str_ToInt(const char *str) {
    if (!str) return 0;
    unsigned v;
    ParseNumber(str, false, &v);
    return (int)v;
}

float Str_ToFloat(const char *str) {
    if (!str) return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(str);
    while (*s && (*s <= ' ' || *s >= 0x80))
        s++;
    unsigned unused;
    double v = ParseNumber(reinterpret_cast<const char *>(s), true, &unused);
    // Hundreds of digits go beyond a float: give the infinity of that sign.
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return (float)v;
}

// ---------------------------------------------------------------------------------------------
// Strings and memory

int Str_Compare(const char *a, const char *b) {
    return strcmp(a, b) ? -1 : 0;
}

// Returns 0 when the texts match within n characters, otherwise -1 with no ordering. Only the
// letters a to z are folded.
int Str_CompareNoCaseN(const char *a, const char *b, int n) {
    // A negative count compares up to the end of the texts.
    for (long long left = n;; left--) {
        int c1 = (unsigned char)*a++;
        int c2 = (unsigned char)*b++;
        if (left == 0) return 0;
        if (c1 != c2) {
            if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
            if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
            if (c1 != c2) return -1;
        }
        if (!c1) return 0;
    }
}

int Str_Length(const char *s) {
    return (int)strlen(s);
}

// The length is measured first and includes the terminator, so overlapping buffers work. The
// destination must have room for all of it.
void Str_Copy(char *dest, const char *src) {
    memmove(dest, src, strlen(src) + 1);
}

void Str_Append(char *dest, const char *src) {
    strcat(dest, src);
}

// Word or byte copying gives the same bytes; memmove also keeps an overlapping copy defined.
void Mem_Copy(void *dest, const void *src, int count) {
    if (count > 0) memmove(dest, src, (size_t)count);
}

void Mem_Fill(void *dest, int fill, int count) {
    if (count > 0) memset(dest, fill, (size_t)count);
}

// ---------------------------------------------------------------------------------------------
// Random numbers and conversions

int Rand_Next() {
    rand_state = rand_state * 214013u + 2531011u;
    return (int)((rand_state >> 16) & 0x7fff);
}

// The same seed replays the same sequence, as the state is the generator's only memory.
void Rand_Seed(unsigned seed) {
    rand_state = seed;
}
