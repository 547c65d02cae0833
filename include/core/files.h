// Search path, PACK archives and file loading.
#pragma once
#include "core/types.h"
#include "core/zone.h"
#include <cstdio>

struct PackEntry {
    char name[256];
    int filepos;
    int filelen;
};

struct PackArchive {
    char filename[512];
    int handle;
    int numfiles;
    PackEntry *files;
};

struct SearchPath {
    char filename[512];
    PackArchive *pack;
    SearchPath *next;
};

extern SearchPath *com_searchpaths;
extern char com_gamedir[512];
extern char com_cachedir[512];
extern int com_filesize;
extern int com_proghack;
extern char com_gameword[512]; // the word after -game, empty without one

// Mode 3 allocates in the cache on this user, mode 4 into this buffer when the file and its 0 fit.
extern CacheUser *com_loadcache;
extern byte *com_loadbuf;
extern int com_loadsize;
// Called before every file read while the disk-activity picture is loaded (the 2D layer sets it).
extern void (*com_diskActivityHook)();

void COM_Setup(const char *basedir);
void COM_SetupSearchPath();
void COM_AddSearchDirectory(const char *dir);
PackArchive *COM_OpenPack(const char *path);
int COM_FindFile(const char *filename, int *handle, FILE **file);
// Modes: 0 zone, 1 hunk, 2 temporary hunk block, 3 cache (com_loadcache), 4 com_loadbuf.
byte *COM_LoadFile(int mode, const char *path);
byte *COM_LoadIntoBuffer(void *buffer, int bufsize, const char *path);
inline byte *COM_LoadHunkFile(const char *path) {
    return COM_LoadFile(1, path);
}
inline byte *COM_LoadTempFile(const char *path) {
    return COM_LoadFile(2, path);
}
int COM_FileInSearchPath(const char *name);
// 1 when written; an unsafe name or a file that cannot be created prints and returns 0.
int COM_WriteFile(const char *filename, const void *data, int len);
// Creates every directory along a path (each '/' after the first character ends one).
void COM_CreatePath(const char *path);
void COM_CopyFileBetween(const char *dest, const char *src);
void COM_ReleaseHandle(int handle);
// Names from the network, a game program or a stuffed command: 1 when safe to use as a path.
int COM_IsSafeName(const char *name);

int Sys_OpenFileRead(const char *path, int *handle);
int Sys_OpenFileWrite(const char *path);
void Sys_CloseFile(int handle);
void Sys_SeekFile(int handle, int position);
int Sys_ReadFile(int handle, void *dest, int count);
int Sys_WriteFile(int handle, const void *data, int count);
FILE *Sys_FileStream(int handle);
