// Search path, PACK archives and file loading.
#include "core.h"

SearchPath *com_searchpaths;
char com_gamedir[512];
char com_cachedir[512];
int com_filesize;
int com_proghack;

void COM_Setup(const char *) {}
void COM_SetupSearchPath() {}
void COM_AddSearchDirectory(const char *) {}
PackArchive *COM_OpenPack(const char *) {
    return nullptr;
}
int COM_FindFile(const char *, int *handle, FILE **file) {
    if (handle) *handle = -1;
    if (file) *file = nullptr;
    com_filesize = -1;
    return -1;
}
byte *COM_LoadFile(int, const char *) {
    return nullptr;
}
byte *COM_LoadIntoBuffer(void *, int, const char *) {
    return nullptr;
}
int COM_FileInSearchPath(const char *) {
    return 0;
}
int COM_WriteFile(const char *, const void *, int) {
    return 0;
}
void COM_CopyFileBetween(const char *, const char *) {}
void COM_ReleaseHandle(int) {}
int COM_IsSafeName(const char *) {
    return 0;
}

int Sys_OpenFileRead(const char *, int *handle) {
    if (handle) *handle = -1;
    return -1;
}
int Sys_OpenFileWrite(const char *) {
    return -1;
}
void Sys_CloseFile(int) {}
void Sys_SeekFile(int, int) {}
int Sys_ReadFile(int, void *, int) {
    return 0;
}
int Sys_WriteFile(int, const void *, int) {
    return 0;
}
FILE *Sys_FileStream(int) {
    return nullptr;
}
