// Directory search by wildcard, directory creation and file-kind queries.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Every entry name of a directory except "." and "..", in the system's order; 0 when the directory
// cannot be read.
int Plat_ListDirectory(const char *dir, std::vector<std::string> *names);

// Names in `dir` matching `pattern` ('*' any run, '?' one character, letters compared without
// case), names beginning with '.' skipped, sorted case-insensitively so that the order does not
// depend on the file system.
void Plat_FindFiles(const char *dir, const char *pattern, std::vector<std::string> *names);

// Creates one directory; 1 when it exists afterwards.
int Plat_MakeDirectory(const char *path);

// 1 when the path names an existing file or directory.
int Plat_PathExists(const char *path);

// 1 when the open stream is a regular file (fopen succeeds on directories here).
int Plat_IsRegularStream(FILE *f);

// Case-insensitive ASCII glob match used by Plat_FindFiles.
int Plat_WildcardMatch(const char *pattern, const char *name);
