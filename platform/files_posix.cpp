// Directory search and creation over POSIX.
#include "platform/plat_files.h"
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>

// Lists directories, filters names by wildcard and answers yes-or-no questions about paths with 1
// or 0. Plat_FindFiles joins the first two: it takes the raw listing, keeps the matching names
// that do not start with a dot and sorts them, so the order does not depend on the file system.
static int LowerAscii(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

int Plat_ListDirectory(const char *dir, std::vector<std::string> *names) {
    names->clear();
    DIR *d = opendir(dir);
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        names->emplace_back(e->d_name);
    }
    closedir(d);
    return 1;
}

int Plat_WildcardMatch(const char *pattern, const char *name) {
    // Iterative glob with one backtrack point: linear in practice, never recursive.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        // A star first matches nothing and takes one more character on each later mismatch: *.pak
        // on a.b.pak fails at b against p, then moves on to the second dot.
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && LowerAscii((unsigned char)*pattern) == LowerAscii((unsigned char)*name))) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

void Plat_FindFiles(const char *dir, const char *pattern, std::vector<std::string> *names) {
    std::vector<std::string> all;
    names->clear();
    if (!Plat_ListDirectory(dir, &all)) return;
    for (auto &n : all)
        if (n[0] != '.' && Plat_WildcardMatch(pattern, n.c_str())) names->push_back(n);
    std::sort(names->begin(), names->end(), [](const std::string &a, const std::string &b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case are ordered by their bytes, so the result is fixed.
        return c != 0 ? c < 0 : a < b;
    });
}

int Plat_MakeDirectory(const char *path) {
    if (mkdir(path, 0777) == 0) return 1;
    struct stat st;
    // An existing directory counts as success, a plain file of that name does not.
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int Plat_PathExists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int Plat_IsRegularStream(FILE *f) {
    struct stat st;
    return f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}
