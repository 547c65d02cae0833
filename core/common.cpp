// Text parsing, arguments, string helpers, the random generator and the numeric helpers.
#include "core/common.h"
#include <cstring>
#include <cstdlib>

int com_argc;
char **com_argv;
char com_cmdline[256];
char com_token[1024];

void COM_SetupArgs(char **argv, int argc) {
    com_argc = argc;
    com_argv = argv;
}
int COM_ArgIndex(const char *parm) {
    return 0;
}
const char *COM_NextToken(const char *data) {
    com_token[0] = 0;
    return nullptr;
}
char *COM_TempFormat(const char *fmt, ...) {
    static char s[1];
    return s;
}
void COM_ExtractBaseName(const char *in, char *out) {
    out[0] = 0;
}
void COM_DropExtension(const char *in, char *out) {
    strcpy(out, in);
}
void COM_AddExtensionIfMissing(char *path, const char *extension) {}
int Str_ToInt(const char *str) {
    return atoi(str);
}
float Str_ToFloat(const char *str) {
    return (float)atof(str);
}
int Str_Compare(const char *a, const char *b) {
    return strcmp(a, b);
}
int Str_CompareNoCaseN(const char *a, const char *b, int n) {
    return strncasecmp(a, b, n);
}
int Str_Length(const char *s) {
    return (int)strlen(s);
}
void Str_Copy(char *dest, const char *src) {
    strcpy(dest, src);
}
void Str_Append(char *dest, const char *src) {
    strcat(dest, src);
}
void Mem_Copy(void *dest, const void *src, int count) {
    memcpy(dest, src, count);
}
void Mem_Fill(void *dest, int fill, int count) {
    memset(dest, fill, count);
}
static unsigned rand_state = 1;
int Rand_Next() {
    rand_state = rand_state * 214013u + 2531011u;
    return (rand_state >> 16) & 0x7fff;
}
void Rand_Seed(unsigned seed) {
    rand_state = seed;
}
int Q_FloatToInt(double f) {
    return (int)f;
}
