// Text parsing, arguments, string helpers, the random generator and the numeric helpers.
#pragma once
#include "core/mathlib.h"
#include "core/types.h"

extern int com_argc;
extern char **com_argv;
extern char com_cmdline[1024]; // every argument followed by a space
// Add-on game flags (-wayfar, -sombrel); either clears the standard-game flag.
extern int com_standardGame;
extern int com_wayfar;
extern int com_sombrel;
extern char com_token[1024];

void COM_SetupArgs(char **argv, int argc);
int COM_ArgIndex(const char *parm);
const char *COM_NextToken(const char *data);
char *COM_TempFormat(const char *fmt, ...) SV_PRINTF(1, 2);
void COM_ExtractBaseName(const char *in, char *out); // out holds at least 32 bytes
void COM_DropExtension(const char *in, char *out);
// pathSize: the capacity of path; 0 when the caller knows the extension fits.
void COM_AddExtensionIfMissing(char *path, const char *extension, size_t pathSize = 0);

int Str_ToInt(const char *str);
float Str_ToFloat(const char *str);
int Str_Compare(const char *a, const char *b);
int Str_CompareNoCaseN(const char *a, const char *b, int n);
int Str_Length(const char *s);
void Str_Copy(char *dest, const char *src);
void Str_Append(char *dest, const char *src);
void Mem_Copy(void *dest, const void *src, int count);
void Mem_Fill(void *dest, int fill, int count);

// The one shared random generator: results 0..32767, the classic runtime's sequence.
int Rand_Next();
void Rand_Seed(unsigned seed);
// Q_FloatToInt: core/mathlib.h.
