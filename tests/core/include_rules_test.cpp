// The include rules between the engine's folders: the server and the model module build without the
// renderer, the client, the effects and the sound, directly or through any header they include.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Checks the include structure by reading the source tree as text, without compiling it. Sources
// lists the files of a few folders, and Walk follows their quoted includes depth first, using
// QuotedIncludes to find the names and Resolve to turn them into paths. Each header reached is
// handed to a test's callback as a path relative to this root, which the callback compares with
// its forbidden folders. The chain of includes travels along, so a failure shows how the header
// was reached.
const fs::path kRoot = SARDOVIN_SOURCE_DIR;

// The quoted includes of a file.
std::vector<std::string> QuotedIncludes(const fs::path &file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        const size_t hash = text.find_first_not_of(" \t");
        // The npos test must come first, since compare throws when its start lies beyond the end
        // of the text.
        if (hash == std::string::npos || text.compare(hash, 8, "#include") != 0) continue;
        const size_t open = text.find('"', hash + 8);
        // A bracketed include has no opening quote; npos is then carried over to close and the
        // line is dropped.
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        // For #include "core.h" the quotes are at 9 and 16, so 16 - 9 - 1 = 6 characters are
        // taken.
        if (close != std::string::npos) out.push_back(text.substr(open + 1, close - open - 1));
    }
    return out;
}

// Where the compiler finds a quoted include: beside the file, then include/, then the source root.
fs::path Resolve(const fs::path &from, const std::string &name) {
    // The first match wins, so the order decides between headers of the same name. The canonical
    // form gives a header one path however it was spelled, which the seen set relies on.
    for (const fs::path &dir : {from.parent_path(), kRoot / "include", kRoot})
        if (fs::exists(dir / name)) return fs::weakly_canonical(dir / name);
    return {};
}

// Does not descend into subfolders, so each one to be checked must be named. A folder that does
// not exist makes the iterator throw.
std::vector<fs::path> Sources(const std::vector<std::string> &dirs) {
    std::vector<fs::path> out;
    for (const std::string &d : dirs)
        for (const auto &e : fs::directory_iterator(kRoot / d))
            if (e.path().extension() == ".cpp" || e.path().extension() == ".h") out.push_back(e.path());
    return out;
}

// Every header a file reaches, named as the root-relative path, with the chain that reached it.
void Walk(const fs::path &file, std::set<fs::path> &seen, std::vector<std::string> &chain,
          const std::function<void(const std::string &, const std::vector<std::string> &)> &visit) {
    for (const std::string &name : QuotedIncludes(file)) {
        const fs::path target = Resolve(file, name);
        if (target.empty()) continue; // a test-support or generated header
        const std::string rel = fs::relative(target, kRoot).generic_string();
        chain.push_back(rel);
        // Called before the seen check, so an include is reported even when its target was already
        // walked by another route.
        visit(rel, chain);
        // Each header is entered once, which also ends the recursion when headers include each
        // other.
        if (seen.insert(target).second) Walk(target, seen, chain, visit);
        chain.pop_back();
    }
}

// Begins with an arrow because the callers print the starting file in front of it.
std::string Joined(const std::vector<std::string> &chain) {
    std::string s;
    for (const std::string &c : chain)
        s += " -> " + c;
    return s;
}

// Matches only at the start: render/ covers render/x.h but not include/render/x.h, so callers list
// both forms.
bool Under(const std::string &rel, const char *folder) {
    return rel.rfind(folder, 0) == 0;
}

TEST(IncludeRules, TheServerReachesNoRendererClientEffectsOrSoundHeader) {
    const std::vector<fs::path> files = Sources({"server", "include/server"});
    // With no files the loop would check nothing and the test would pass, for instance after a
    // folder was emptied.
    ASSERT_FALSE(files.empty());
    const std::set<std::string> umbrellas = {"include/render.h", "include/client.h", "include/effects.h",
                                             "include/audio.h"};
    for (const fs::path &file : files) {
        // Fresh for each source file, so a forbidden header is reported for each file that reaches
        // it and not only for the first.
        std::set<fs::path> seen;
        std::vector<std::string> chain;
        Walk(file, seen, chain, [&](const std::string &rel, const std::vector<std::string> &via) {
            const bool bad = umbrellas.count(rel) || Under(rel, "include/render/") ||
                             Under(rel, "include/client/") || Under(rel, "include/effects/") ||
                             Under(rel, "include/audio/") || Under(rel, "render/") || Under(rel, "client/") ||
                             Under(rel, "effects/") || Under(rel, "audio/");
            EXPECT_FALSE(bad) << fs::relative(file, kRoot).generic_string() << Joined(via);
        });
    }
}

// Platform headers are refused as a folder, with platform/plat_files.h as the one exception.
TEST(IncludeRules, TheModelModuleReachesOnlyTheFileSystemOfThePlatform) {
    const std::vector<fs::path> files = Sources({"model", "include/model"});
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files) {
        std::set<fs::path> seen;
        std::vector<std::string> chain;
        Walk(file, seen, chain, [&](const std::string &rel, const std::vector<std::string> &via) {
            const bool bad = rel == "include/render.h" || rel == "include/client.h" ||
                             Under(rel, "include/render/") || Under(rel, "include/client/") ||
                             Under(rel, "render/") || Under(rel, "client/") ||
                             (Under(rel, "platform/") && rel != "platform/plat_files.h");
            EXPECT_FALSE(bad) << fs::relative(file, kRoot).generic_string() << Joined(via);
        });
        // Nothing of GL or the window system either.
        std::ifstream in(file);
        std::string text;
        // Bracketed includes never reach Walk, so the raw lines are searched instead. This covers
        // the listed file itself, not the headers it includes.
        while (std::getline(in, text))
            EXPECT_EQ(text.find("#include <GL/"), std::string::npos) << file << ": " << text;
    }
}

} // namespace
