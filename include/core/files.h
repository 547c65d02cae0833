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

void COM_Setup(const char *basedir);
void COM_SetupSearchPath();
void COM_AddSearchDirectory(const char *dir);
PackArchive *COM_OpenPack(const char *path);
int COM_FindFile(const char *filename, int *handle, FILE **file);
byte *COM_LoadFile(int mode, const char *path);
byte *COM_LoadIntoBuffer(void *buffer, int bufsize, const char *path);
inline byte *COM_LoadHunkFile(const char *path) { return COM_LoadFile(1, path); }
inline byte *COM_LoadTempFile(const char *path) { return COM_LoadFile(2, path); }
int COM_FileInSearchPath(const char *name);
int COM_WriteFile(const char *filename, const void *data, int len);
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
