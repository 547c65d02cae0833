// Map compiler. Brushes are axis-aligned boxes, so every plane of the map is axial: the compiler cuts
// space into a rectilinear grid of cells at every brush face coordinate, gives each cell its contents,
// and builds the BSP tree by splitting cell blocks until each block is uniform. Faces are the cell
// boundaries where a surface is seen; collision hulls are the same procedure on brushes grown by each
// hull's box.
#include "mapc.h"

#include "palette.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <tuple>

namespace mapc {
namespace {

// With the outer pad added, the largest bound written is 16384 + 128 = 16512, which still fits the
// signed 16-bit fields of nodes and leaves.
constexpr int kMaxCoord = 16384;
// Must stay positive: BuildTreeNode multiplies cell widths into areas and treats an area of zero
// as no boundary.
constexpr int kOuterPad = 128;                // extent given to the unbounded cells at the grid's edge
// The count is the product of three axes, so it grows fast: 400 distinct coordinates on each axis
// give 401 cells a side, 64,481,201 in all, which is over the limit of 33,554,432.
constexpr size_t kMaxCells = size_t(1) << 25; // grid size beyond which a map is refused
constexpr int kLightmapChunk = 256;           // faces are cut at these coordinates: extents <= 256
constexpr int kMaxStyles = 4;
// Stored samples are half the light level: the engine's normal style brightness about doubles them.
constexpr double kSampleScale = 0.5;

// u and v axes of a face on each axis, chosen so that u x v points along +axis.
constexpr int kUAxis[3] = {1, 2, 0};
// On axis 0 the pair u, v is y, z; on axis 1 it is z, x; on axis 2 it is x, y. FaceCorners relies
// on this handedness for its winding.
constexpr int kVAxis[3] = {2, 0, 1};

// Carries a failure up to Run, which catches this type alone and turns it into an error text.
// Exceptions of other types, such as a failed allocation, pass through to the caller of Compile.
struct CompileError {
    std::string message;
};

[[noreturn]] void Fail(const std::string &message) {
    throw CompileError{message};
}
[[noreturn]] void FailAt(int line, const std::string &message) {
    throw CompileError{"line " + std::to_string(line) + ": " + message};
}

// Ranks contents for cells covered by several brushes. The higher rank wins in BuildGrid, so a
// wall that dips into a pool stays solid in the overlap.
int Priority(int contents) {
    switch (contents) {
    case kContentsSolid: return 5;
    case kContentsSky: return 4;
    case kContentsLava: return 3;
    case kContentsSlime: return 2;
    case kContentsWater: return 1;
    default: return 0;
    }
}
bool IsLiquid(int c) {
    return c == kContentsWater || c == kContentsSlime || c == kContentsLava;
}
// Sky stops the outside flood and light rays, and BuildHull makes it solid. BuildVis uses its own
// test and lets sight pass through sky.
bool IsOpaque(int c) {
    return c == kContentsSolid || c == kContentsSky;
}

// ---------------------------------------------------------------------------------------------
// Source

struct Brush {
    int contents = kContentsSolid;
    int mins[3] = {}, maxs[3] = {};
    // The top face, on the max side of axis 2, is tex[5]; the face on the low x side is tex[0].
    int tex[6] = {}; // per face: axis * 2 + (1 for the face on the max side)
    int line = 0;
};

// Keys keep their source order and may repeat; lookups take the first match. An entity with
// brushes becomes a model of its own.
struct Entity {
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<Brush> brushes;
    int line = 0;
    // A missing key and a key with empty text both give an empty string. Callers that must tell
    // them apart ask Has first.
    std::string Value(const std::string &key) const {
        for (const auto &kv : keys)
            if (kv.first == key) return kv.second;
        return {};
    }
    bool Has(const std::string &key) const {
        for (const auto &kv : keys)
            if (kv.first == key) return true;
        return false;
    }
    // Replaces the first entry of the key in place, or appends one. Run numbers the brush models
    // with it, so a model key already in the source is overwritten.
    void Set(const std::string &key, const std::string &value) {
        for (auto &kv : keys)
            if (kv.first == key) {
                kv.second = value;
                return;
            }
        keys.emplace_back(key, value);
    }
};

struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// Splits the source into words and quoted texts. A bare word runs to white space or a quote, so a
// brace needs space around it: {brush would be one token. For the same reason // opens a comment
// only at the start of a token and is kept inside a word.
std::vector<Token> Tokenize(const std::string &s) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        // The comment and quote branches both stop at a newline without consuming it, so this is
        // the one place that has to count lines.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '"') {
            // Quoted text has no escapes and must close on its own line. Values therefore hold no
            // quote or newline, which lets Run write them back between plain quotes.
            size_t end = i + 1;
            while (end < s.size() && s[end] != '"' && s[end] != '\n')
                ++end;
            if (end >= s.size() || s[end] != '"') FailAt(line, "unterminated quoted text");
            out.push_back({s.substr(i + 1, end - i - 1), true, line});
            i = end + 1;
        } else {
            size_t end = i;
            while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '"')
                ++end;
            out.push_back({s.substr(i, end - i), false, line});
            i = end;
        }
    }
    return out;
}

// Texture numbers are handed out in order of first use and index the table that Textures writes,
// so the list must not be reordered once brushes refer to it.
struct Source {
    std::vector<Entity> entities;
    std::vector<std::string> textures; // lower-case names; index = miptex number
    std::map<std::string, int> textureIndex;

    // Returns the number of a texture and adds it at first sight. Wall1 and WALL1 share a number
    // because names are compared in lower case. The limit of 15 leaves room for a terminating zero
    // in the 16-byte name field.
    int Texture(const std::string &raw, int line) {
        if (raw.empty() || raw.size() > 15)
            FailAt(line, "texture name '" + raw + "' must have 1 to 15 characters");
        std::string name = raw;
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = textureIndex.find(name);
        if (it != textureIndex.end()) return it->second;
        textures.push_back(name);
        textureIndex[name] = static_cast<int>(textures.size() - 1);
        return static_cast<int>(textures.size() - 1);
    }
};

int ParseContents(const Token &t) {
    if (t.text == "solid") return kContentsSolid;
    if (t.text == "water") return kContentsWater;
    if (t.text == "slime") return kContentsSlime;
    if (t.text == "lava") return kContentsLava;
    if (t.text == "sky") return kContentsSky;
    FailAt(t.line, "unknown contents '" + t.text + "' (solid, water, slime, lava or sky)");
}

// from_chars takes no leading plus sign and stops at the first character it cannot use, so
// requiring r.ptr == e refuses 12.5 and 64x. A number too large for int is reported in r.ec.
int ParseCoord(const Token &t) {
    int v = 0;
    const char *b = t.text.data(), *e = b + t.text.size();
    auto r = std::from_chars(b, e, v);
    if (t.quoted || r.ec != std::errc() || r.ptr != e)
        FailAt(t.line, "expected an integer, got '" + t.text + "'");
    if (v < -kMaxCoord || v > kMaxCoord) FailAt(t.line, "coordinate " + t.text + " out of range");
    return v;
}

// Matches words such as +z=grass or -x=brick, with at least one character after the equals sign.
// Another kind of token ends the list of overrides and is left for the entity loop.
bool IsFaceOverride(const Token &t) {
    return !t.quoted && t.text.size() >= 4 && (t.text[0] == '+' || t.text[0] == '-') &&
           (t.text[1] == 'x' || t.text[1] == 'y' || t.text[1] == 'z') && t.text[2] == '=';
}

// An entity holds quoted key and value pairs and brushes: contents, three mins, three maxs, a
// texture, then optional face overrides. Parts are separated by white space, so a brush may span
// lines. The first error ends the parse. The checks at the end establish what Run depends on:
// entity 0 is the single worldspawn and has a brush.
Source Parse(const std::string &text) {
    Source src;
    std::vector<Token> toks = Tokenize(text);
    size_t i = 0;
    // The references returned point into toks, which does not change after Tokenize, so they stay
    // valid over later calls. The line passed in is for input that ends early, when no token is
    // left to take it from.
    auto next = [&](int line) -> const Token & {
        if (i >= toks.size()) FailAt(line, "unexpected end of file");
        return toks[i++];
    };
    while (i < toks.size()) {
        const Token &open = toks[i++];
        if (open.quoted || open.text != "{") FailAt(open.line, "expected '{', got '" + open.text + "'");
        Entity e;
        e.line = open.line;
        for (;;) {
            const Token &t = next(open.line);
            if (!t.quoted && t.text == "}") break;
            if (t.quoted) {
                const Token &v = next(t.line);
                if (!v.quoted) FailAt(v.line, "expected a quoted value after key \"" + t.text + "\"");
                if (t.text.empty()) FailAt(t.line, "empty key");
                e.keys.emplace_back(t.text, v.text);
            } else if (t.text == "brush") {
                Brush b;
                b.line = t.line;
                b.contents = ParseContents(next(t.line));
                for (int k = 0; k < 3; ++k)
                    b.mins[k] = ParseCoord(next(t.line));
                for (int k = 0; k < 3; ++k)
                    b.maxs[k] = ParseCoord(next(t.line));
                for (int k = 0; k < 3; ++k)
                    if (b.mins[k] >= b.maxs[k]) FailAt(t.line, "brush has min >= max");
                const Token &tex = next(t.line);
                if (tex.text == "}" && !tex.quoted) FailAt(tex.line, "brush without texture");
                // The base texture is registered even if overrides replace it on all six faces, so
                // it still takes a place in the texture table.
                int all = src.Texture(tex.text, tex.line);
                for (int &f : b.tex)
                    f = all;
                while (i < toks.size() && IsFaceOverride(toks[i])) {
                    const Token &o = toks[i++];
                    // For +z=lava the axis is 'z' - 'x' = 2 and the slot is 2 * 2 + 1 = 5. A later
                    // override of the same face replaces an earlier one.
                    int axis = o.text[1] - 'x';
                    b.tex[axis * 2 + (o.text[0] == '+' ? 1 : 0)] = src.Texture(o.text.substr(3), o.line);
                }
                e.brushes.push_back(b);
            } else {
                FailAt(t.line, "unexpected '" + t.text + "'");
            }
        }
        src.entities.push_back(std::move(e));
    }
    if (src.entities.empty()) Fail("no entities");
    if (src.entities[0].Value("classname") != "worldspawn")
        FailAt(src.entities[0].line, "first entity must be worldspawn");
    if (src.entities[0].brushes.empty()) FailAt(src.entities[0].line, "worldspawn has no brushes");
    for (size_t k = 1; k < src.entities.size(); ++k)
        if (src.entities[k].Value("classname") == "worldspawn")
            FailAt(src.entities[k].line, "second worldspawn");
    return src;
}

// Reads three numbers separated by white space and ignores text after the third. On false, values
// before the bad one have already been stored, so out must not be used.
bool ParseVector(const std::string &s, double out[3]) {
    const char *p = s.c_str();
    for (int k = 0; k < 3; ++k) {
        char *end = nullptr;
        out[k] = std::strtod(p, &end);
        if (end == p) return false;
        p = end;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Grid of cells

struct Box {
    int mins[3], maxs[3];
    int contents;
    // BuildHull passes -1, as hull cells need no texture lookup.
    int brush; // index in the entity's brush list
};

// Space is cut at every box face, so a cell lies wholly inside or wholly outside each box and one
// contents value describes it. An axis with k split coordinates has k + 1 cells.
struct Grid {
    std::vector<int> coord[3]; // sorted split coordinates; cell i lies between coord[i-1] and coord[i]
    int n[3] = {1, 1, 1};      // cells per axis, the two unbounded end cells included
    std::vector<int8_t> contents;
    std::vector<int32_t> owner; // brush that gave the cell its contents, -1 none

    // x runs fastest, then y, then z. With n = {4, 3, 2}, cell (1, 1, 1) is (1 * 3 + 1) * 4 + 1 =
    // 17.
    size_t Index(int i, int j, int k) const { return (size_t(k) * n[1] + j) * n[0] + i; }
    size_t Index(const int c[3]) const { return Index(c[0], c[1], c[2]); }
    int Lo(int a, int i) const { return i == 0 ? coord[a].front() - kOuterPad : coord[a][i - 1]; }
    int Hi(int a, int i) const { return i == n[a] - 1 ? coord[a].back() + kOuterPad : coord[a][i]; }
    // A value equal to a split coordinate belongs to the cell above it. With coordinates {0, 64},
    // -5 gives cell 0, 0 gives cell 1 and 64 gives cell 2.
    int CellOf(int a, double v) const {
        return static_cast<int>(
            std::upper_bound(coord[a].begin(), coord[a].end(), v, [](double x, int c) { return x < c; }) -
            coord[a].begin());
    }
};

// Sorts the box faces into split coordinates without duplicates, then paints each box over its
// cells. Boxes are painted in list order and a tie in priority goes to the later one, so the last
// of two overlapping solid brushes owns the shared cells.
Grid BuildGrid(const std::vector<Box> &boxes) {
    Grid g;
    for (int a = 0; a < 3; ++a) {
        for (const Box &b : boxes) {
            g.coord[a].push_back(b.mins[a]);
            g.coord[a].push_back(b.maxs[a]);
        }
        // The hull of an entity made of liquids alone has no boxes. One plane at 0 then gives two
        // empty cells per axis and keeps front() and back() usable.
        if (g.coord[a].empty()) g.coord[a].push_back(0);
        std::sort(g.coord[a].begin(), g.coord[a].end());
        g.coord[a].erase(std::unique(g.coord[a].begin(), g.coord[a].end()), g.coord[a].end());
        g.n[a] = static_cast<int>(g.coord[a].size()) + 1;
    }
    size_t total = size_t(g.n[0]) * g.n[1] * g.n[2];
    if (total > kMaxCells) Fail("map too complex: " + std::to_string(total) + " grid cells");
    g.contents.assign(total, kContentsEmpty);
    g.owner.assign(total, -1);
    for (const Box &b : boxes) {
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // With coordinates {0, 32, 64}, a box from 0 to 64 gets lo = 0 + 1 = 1 and hi = 2, so
            // it fills cells 1 and 2. A box never reaches cell 0 or cell n - 1, so the rim stays
            // empty and the outside flood has a place to start.
            lo[a] = static_cast<int>(std::lower_bound(g.coord[a].begin(), g.coord[a].end(), b.mins[a]) -
                                     g.coord[a].begin()) +
                    1;
            hi[a] = static_cast<int>(std::lower_bound(g.coord[a].begin(), g.coord[a].end(), b.maxs[a]) -
                                     g.coord[a].begin());
        }
        for (int k = lo[2]; k <= hi[2]; ++k)
            for (int j = lo[1]; j <= hi[1]; ++j)
                for (int i = lo[0]; i <= hi[0]; ++i) {
                    size_t idx = g.Index(i, j, k);
                    if (Priority(b.contents) >= Priority(g.contents[idx])) {
                        g.contents[idx] = static_cast<int8_t>(b.contents);
                        g.owner[idx] = b.brush;
                    }
                }
    }
    return g;
}

// Cells reachable from the grid's unbounded edge through cells that are not `blocked`.
template <typename Blocked> std::vector<uint8_t> FloodFromOutside(const Grid &g, Blocked blocked) {
    // Breadth-first search over the six face neighbours, so cells that meet at an edge or corner
    // do not connect. A cell is marked when it is queued, not when it is taken out, and so enters
    // the queue at most once.
    std::vector<uint8_t> reached(g.contents.size(), 0);
    std::deque<size_t> queue;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                if (i != 0 && j != 0 && k != 0 && i != g.n[0] - 1 && j != g.n[1] - 1 && k != g.n[2] - 1)
                    continue;
                size_t idx = g.Index(i, j, k);
                if (!blocked(g.contents[idx]) && !reached[idx]) {
                    reached[idx] = 1;
                    queue.push_back(idx);
                }
            }
    const size_t stride[3] = {1, size_t(g.n[0]), size_t(g.n[0]) * g.n[1]};
    while (!queue.empty()) {
        size_t idx = queue.front();
        queue.pop_front();
        // Undoes Index. With n = {4, 3, 2}, 17 gives 17 % 4 = 1, (17 / 4) % 3 = 1 and 17 / 12 = 1.
        int c[3] = {int(idx % g.n[0]), int((idx / g.n[0]) % g.n[1]), int(idx / (size_t(g.n[0]) * g.n[1]))};
        for (int a = 0; a < 3; ++a)
            for (int d = -1; d <= 1; d += 2) {
                int nc = c[a] + d;
                if (nc < 0 || nc >= g.n[a]) continue;
                size_t nidx = d < 0 ? idx - stride[a] : idx + stride[a];
                if (reached[nidx] || blocked(g.contents[nidx])) continue;
                reached[nidx] = 1;
                queue.push_back(nidx);
            }
    }
    return reached;
}

// ---------------------------------------------------------------------------------------------
// BSP tree over the grid

struct TNode {
    int axis = -1; // -1 leaf
    int dist = 0;
    int child[2] = {-1, -1}; // 0: coordinate >= dist, 1: below
    int contents = 0;        // leaves
    int lo[3] = {}, hi[3] = {};
    int outIndex = -1;          // node number, leaf number or clip node number in the file
    // Run fills this with consecutive numbers, since the file stores a first face and a count.
    std::vector<int> faces;     // nodes: faces on the node's plane
    std::vector<int> markFaces; // leaves: faces seen from inside the leaf
};

// Nodes refer to each other by index because the vector moves its elements as it grows.
struct Tree {
    std::vector<TNode> nodes;
    int root = -1;
};

// Builds the subtree for the cells from clo up to but not including chi and returns its node
// index. A block with one contents value becomes a leaf; another block is cut at the best grid
// line and both parts are treated alike. The cut lies strictly inside the block, so both parts
// hold cells and the recursion ends.
int BuildTreeNode(const Grid &g, Tree &t, const int clo[3], const int chi[3]) {
    // Area of every boundary between neighbouring cells that differ, per candidate split line.
    std::vector<double> diff[3];
    for (int a = 0; a < 3; ++a)
        diff[a].assign(chi[a] - clo[a], 0.0);
    const size_t stride[3] = {1, size_t(g.n[0]), size_t(g.n[0]) * g.n[1]};
    bool any = false;
    for (int k = clo[2]; k < chi[2]; ++k)
        for (int j = clo[1]; j < chi[1]; ++j)
            for (int i = clo[0]; i < chi[0]; ++i) {
                const int c[3] = {i, j, k};
                size_t idx = g.Index(i, j, k);
                for (int a = 0; a < 3; ++a) {
                    // On its low side the block is already separated by an earlier cut or by the
                    // grid's edge, so no split is counted there.
                    if (c[a] == clo[a]) continue;
                    if (g.contents[idx] == g.contents[idx - stride[a]]) continue;
                    int u = kUAxis[a], v = kVAxis[a];
                    // A line collects the area of each unlike pair across it: shared rectangles of
                    // 64 x 64 and 64 x 32 add up to 4096 + 2048 = 6144.
                    diff[a][c[a] - clo[a]] +=
                        double(g.Hi(u, c[u]) - g.Lo(u, c[u])) * (g.Hi(v, c[v]) - g.Lo(v, c[v]));
                    any = true;
                }
            }
    // The node takes its index before its children exist, so the root is 0 and a parent precedes
    // its subtree. The code below goes through t.nodes[id] afresh each time, because the recursive
    // calls add nodes and may move the vector, which would leave a reference dangling.
    int id = static_cast<int>(t.nodes.size());
    t.nodes.emplace_back();
    for (int a = 0; a < 3; ++a) {
        t.nodes[id].lo[a] = g.Lo(a, clo[a]);
        t.nodes[id].hi[a] = g.Hi(a, chi[a] - 1);
    }
    if (!any) {
        t.nodes[id].contents = g.contents[g.Index(clo)];
        return id;
    }
    // The best split is the plane whose cross-section is most completely a real boundary (a floor, a
    // wall), then the one with the most boundary, then the most balanced: that keeps leaves few.
    int bestAxis = -1, bestLine = 0;
    double bestFraction = -1, bestArea = 0, bestBalance = 0;
    for (int a = 0; a < 3; ++a) {
        int u = kUAxis[a], v = kVAxis[a];
        double cross =
            double(t.nodes[id].hi[u] - t.nodes[id].lo[u]) * (t.nodes[id].hi[v] - t.nodes[id].lo[v]);
        for (int l = clo[a] + 1; l < chi[a]; ++l) {
            double area = diff[a][l - clo[a]];
            // Cutting where nothing differs would add a node without separating unlike cells.
            if (area <= 0) continue;
            // A 256 x 256 floor patch in a block 512 x 256 across scores 65536 / 131072 = 0.5. It
            // loses to a wall that fills its cross-section and scores 1, even if that wall has
            // less area.
            double fraction = area / cross;
            double at = g.coord[a][l - 1];
            // Zero when the plane halves the block. A plane at 40 in a span from 0 to 100 gives
            // |40 - 60| = 20.
            double balance = std::fabs((at - t.nodes[id].lo[a]) - (t.nodes[id].hi[a] - at));
            if (fraction > bestFraction ||
                (fraction == bestFraction &&
                 (area > bestArea || (area == bestArea && balance < bestBalance)))) {
                bestFraction = fraction;
                bestArea = area;
                bestBalance = balance;
                bestAxis = a;
                bestLine = l;
            }
        }
    }
    t.nodes[id].axis = bestAxis;
    t.nodes[id].dist = g.coord[bestAxis][bestLine - 1];
    int flo[3] = {clo[0], clo[1], clo[2]}, bhi[3] = {chi[0], chi[1], chi[2]};
    flo[bestAxis] = bestLine;
    bhi[bestAxis] = bestLine;
    int front = BuildTreeNode(g, t, flo, chi);
    int back = BuildTreeNode(g, t, clo, bhi);
    t.nodes[id].child[0] = front;
    t.nodes[id].child[1] = back;
    return id;
}

Tree BuildTree(const Grid &g) {
    Tree t;
    const int clo[3] = {0, 0, 0};
    t.root = BuildTreeNode(g, t, clo, g.n);
    return t;
}

// True when the segment meets no leaf whose contents `blocks`.
template <typename Blocks>
bool SegmentClear(const Tree &t, int n, const double p1[3], const double p2[3], Blocks blocks) {
    // While both ends lie on one side of a plane the loop just descends. When they straddle it,
    // the part that starts at p1 is tested first, and a blocked part ends the search. A point on
    // the plane counts as in front.
    while (t.nodes[n].axis >= 0) {
        const TNode &node = t.nodes[n];
        double t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
        if (t1 >= 0 && t2 >= 0) {
            n = node.child[0];
        } else if (t1 < 0 && t2 < 0) {
            n = node.child[1];
        } else {
            // The signs of t1 and t2 differ here, so the divisor is not zero. From 96 to 32 across
            // a plane at 64, t1 = 32 and t2 = -32 give frac = 0.5 and a midpoint at 64.
            double frac = t1 / (t1 - t2);
            double mid[3];
            for (int a = 0; a < 3; ++a)
                mid[a] = p1[a] + frac * (p2[a] - p1[a]);
            int side = t1 < 0 ? 1 : 0;
            if (!SegmentClear(t, node.child[side], p1, mid, blocks)) return false;
            return SegmentClear(t, node.child[side ^ 1], mid, p2, blocks);
        }
    }
    return !blocks(t.nodes[n].contents);
}

// ---------------------------------------------------------------------------------------------
// Faces

struct Face {
    int axis = 0, coord = 0, dir = 1; // plane axis and coordinate; dir +1 faces +axis
    int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    int tex = 0;
    int model = 0;
    int node = -1; // tree node the face lies on
    // output
    int texinfo = 0;
    // Multiples of 16 set by ComputeExtents. LightFaces takes the lightmap's size and position
    // from them.
    int texturemins[2] = {}, extents[2] = {};
    // 255 marks an empty slot.
    uint8_t styles[4] = {255, 255, 255, 255};
    // Stays -1 for a face without a lightmap.
    int lightofs = -1; // in samples
    int outIndex = -1;
};

// rfind with position 0 is a prefix test, and stored names are in lower case. The texture's name,
// not the brush's contents, decides whether a face is lit.
bool IsSkyTexture(const std::string &n) {
    return n.rfind("sky", 0) == 0;
}
bool IsLiquidTexture(const std::string &n) {
    return !n.empty() && (n[0] == '*' || n[0] == '!');
}

// Decides whether a boundary shows a surface of `material` when seen from `into`. Nothing is seen
// from solid or sky, so these return false at once. Between water and air both directions pass:
// one face is seen from the air, the other from under water. Two cells of the same liquid have no
// face between them.
bool NeedsFace(int material, int into) {
    if (into != kContentsEmpty && !IsLiquid(into)) return false;
    if (IsOpaque(material)) return true;
    if (IsLiquid(material)) return into != material;
    return material == kContentsEmpty && IsLiquid(into);
}

bool CellInside(const Grid &g, const int c[3], const Brush &b) {
    for (int a = 0; a < 3; ++a)
        if (g.Lo(a, c[a]) < b.mins[a] || g.Hi(a, c[a]) > b.maxs[a]) return false;
    return true;
}

// Texture of the face of cell `c` (filled by a brush of `contents`) on side `faceIndex` at `coord`.
int FaceTexture(const Grid &g, const std::vector<Brush> &brushes, const int c[3], int contents, int faceIndex,
                int coord) {
    int axis = faceIndex / 2;
    bool maxSide = faceIndex & 1;
    auto onPlane = [&](const Brush &b) { return (maxSide ? b.maxs[axis] : b.mins[axis]) == coord; };
    int owner = g.owner[g.Index(c)];
    // The owner's texture fits when its own face lies on this plane. It does not when the owner
    // runs on past the plane, as water does into a slime brush that starts there. Then the first
    // brush of the same contents that covers the cell and ends on the plane is used, and failing
    // that the owner's texture for this side.
    if (owner >= 0 && onPlane(brushes[owner])) return brushes[owner].tex[faceIndex];
    for (const Brush &b : brushes)
        if (b.contents == contents && onPlane(b) && CellInside(g, c, b)) return b.tex[faceIndex];
    return owner >= 0 ? brushes[owner].tex[faceIndex] : 0;
}

// Cuts a span at multiples of the chunk size when its lightmap would be wider than one chunk.
void SplitAt(int lo, int hi, std::vector<std::pair<int, int>> &out) {
    // The lightmap covers the span rounded out to multiples of 16, so that width is what counts. A
    // span from 100 to 300 rounds to 96 and 304, 208 wide, and stays whole. One from 8 to 264
    // rounds to 0 and 272 and is cut, although it is itself just 256 long.
    int alignedLo = static_cast<int>(std::floor(lo / 16.0)) * 16,
        alignedHi = static_cast<int>(std::ceil(hi / 16.0)) * 16;
    if (alignedHi - alignedLo <= kLightmapChunk) {
        out.emplace_back(lo, hi);
        return;
    }
    int start = lo;
    // First multiple of 256 strictly above lo, so no piece is empty. floor keeps this right below
    // zero: -300 gives (-2 + 1) * 256 = -256, and a span from -300 to 100 becomes -300 to -256,
    // -256 to 0 and 0 to 100.
    int next = static_cast<int>(std::floor(double(lo) / kLightmapChunk) + 1) * kLightmapChunk;
    while (next < hi) {
        out.emplace_back(start, next);
        start = next;
        next += kLightmapChunk;
    }
    out.emplace_back(start, hi);
}

// Makes the visible rectangles of one model; PlaceFace assigns them to tree nodes later. Each grid
// plane is handled twice, once per facing: a mask is filled with the texture number of each cell
// that shows a face, or -1, and is then covered with rectangles.
void GenerateFaces(const Grid &g, const std::vector<Brush> &brushes, int model, std::vector<Face> &out) {
    for (int a = 0; a < 3; ++a) {
        int u = kUAxis[a], v = kVAxis[a];
        std::vector<int> key(size_t(g.n[u]) * g.n[v]);
        for (int l = 1; l < g.n[a]; ++l) {
            int coord = g.coord[a][l - 1];
            for (int dir = -1; dir <= 1; dir += 2) {
                std::fill(key.begin(), key.end(), -1);
                bool any = false;
                for (int iv = 0; iv < g.n[v]; ++iv)
                    for (int iu = 0; iu < g.n[u]; ++iu) {
                        int back[3], front[3];
                        back[a] = l - 1;
                        front[a] = l;
                        back[u] = front[u] = iu;
                        back[v] = front[v] = iv;
                        // mCell holds the material the face belongs to, xCell the space it is seen
                        // from.
                        const int *mCell = dir > 0 ? back : front;
                        const int *xCell = dir > 0 ? front : back;
                        int m = g.contents[g.Index(mCell)], x = g.contents[g.Index(xCell)];
                        if (!NeedsFace(m, x)) continue;
                        int tex;
                        // The liquid is then xCell. For a pool under air with dir -1, the water
                        // lies below the plane, so the texture comes from the max side of the
                        // water brush, the same side that the face seen from above uses.
                        if (m == kContentsEmpty) // a liquid's surface seen from inside the liquid
                            tex = FaceTexture(g, brushes, xCell, x, a * 2 + (dir < 0 ? 1 : 0), coord);
                        else
                            tex = FaceTexture(g, brushes, mCell, m, a * 2 + (dir > 0 ? 1 : 0), coord);
                        key[size_t(iv) * g.n[u] + iu] = tex;
                        any = true;
                    }
                if (!any) continue;
                // Greedy rectangles of equal texture.
                for (int iv = 0; iv < g.n[v]; ++iv)
                    for (int iu = 0; iu < g.n[u]; ++iu) {
                        int k = key[size_t(iv) * g.n[u] + iu];
                        if (k < 0) continue;
                        // Grows along u first, then adds rows along v while the whole row matches.
                        // Cells that are used up are set to -1, so no cell lands in two
                        // rectangles. The set of faces is small but not necessarily the smallest.
                        int eu = iu + 1;
                        while (eu < g.n[u] && key[size_t(iv) * g.n[u] + eu] == k)
                            ++eu;
                        int ev = iv + 1;
                        for (; ev < g.n[v]; ++ev) {
                            bool row = true;
                            for (int x = iu; x < eu && row; ++x)
                                row = key[size_t(ev) * g.n[u] + x] == k;
                            if (!row) break;
                        }
                        for (int y = iv; y < ev; ++y)
                            for (int x = iu; x < eu; ++x)
                                key[size_t(y) * g.n[u] + x] = -1;
                        std::vector<std::pair<int, int>> us, vs;
                        SplitAt(g.Lo(u, iu), g.Hi(u, eu - 1), us);
                        SplitAt(g.Lo(v, iv), g.Hi(v, ev - 1), vs);
                        for (auto &ur : us)
                            for (auto &vr : vs) {
                                Face f;
                                f.axis = a;
                                f.coord = coord;
                                f.dir = dir;
                                f.u0 = ur.first;
                                f.u1 = ur.second;
                                f.v0 = vr.first;
                                f.v1 = vr.second;
                                f.tex = k;
                                f.model = model;
                                out.push_back(f);
                            }
                    }
            }
        }
    }
}

// Puts the face on the tree node of its plane, cutting it where a node of another axis crosses it.
void PlaceFace(Tree &t, int n, Face f, std::vector<Face> &out, int &lost) {
    // The face stops at the first node whose plane it lies on. Reaching a leaf means that no node
    // holds its plane, and the counter then makes Run fail. That should not happen, because a face
    // separates unlike cells and BuildTreeNode keeps cutting until no block contains such a pair.
    for (;;) {
        TNode &node = t.nodes[n];
        if (node.axis < 0) {
            ++lost;
            return;
        }
        if (node.axis == f.axis) {
            if (node.dist == f.coord) {
                f.node = n;
                out.push_back(f);
                return;
            }
            n = node.child[f.coord >= node.dist ? 0 : 1];
            continue;
        }
        bool isU = node.axis == kUAxis[f.axis];
        int lo = isU ? f.u0 : f.v0, hi = isU ? f.u1 : f.v1;
        if (lo >= node.dist) {
            n = node.child[0];
        } else if (hi <= node.dist) {
            n = node.child[1];
        } else {
            // A node at 64 cuts a face from 0 to 128 into 64 to 128 in front and 0 to 64 behind,
            // and the pieces go down the tree separately.
            Face front = f, back = f;
            (isU ? front.u0 : front.v0) = node.dist;
            (isU ? back.u1 : back.v1) = node.dist;
            int backChild = node.child[1];
            PlaceFace(t, node.child[0], front, out, lost);
            PlaceFace(t, backChild, back, out, lost);
            return;
        }
    }
}

// Lists face `fi` in every open leaf of the subtree in front of it that its rectangle touches.
void MarkFaceLeaves(Tree &t, int n, const Face &f, int u0, int u1, int v0, int v1, int fi) {
    // Crossing nodes narrow the rectangle but leave the face itself whole, so one face number can
    // appear in several leaves. The walk must start at the child the face looks into; nodes on the
    // face's own axis then lead to the leaves next to its plane.
    for (;;) {
        TNode &node = t.nodes[n];
        if (node.axis < 0) {
            if (node.contents != kContentsSolid) node.markFaces.push_back(fi);
            return;
        }
        if (node.axis == f.axis) {
            n = node.child[f.coord >= node.dist ? 0 : 1];
            continue;
        }
        bool isU = node.axis == kUAxis[f.axis];
        int lo = isU ? u0 : v0, hi = isU ? u1 : v1;
        // Touching the plane is not crossing it, so a leaf that shares just an edge with the face
        // is not listed.
        if (lo >= node.dist) {
            n = node.child[0];
        } else if (hi <= node.dist) {
            n = node.child[1];
        } else {
            int back = node.child[1];
            if (isU) {
                MarkFaceLeaves(t, node.child[0], f, node.dist, u1, v0, v1, fi);
                MarkFaceLeaves(t, back, f, u0, node.dist, v0, v1, fi);
            } else {
                MarkFaceLeaves(t, node.child[0], f, u0, u1, node.dist, v1, fi);
                MarkFaceLeaves(t, back, f, u0, u1, v0, node.dist, fi);
            }
            return;
        }
    }
}

// Texture axes of a face on each axis: s along sAxis times sSign, t along tAxis times tSign.
constexpr int kSAxis[3] = {1, 0, 0}, kSSign[3] = {1, 1, 1};
// On walls t is -z, so texture rows run downward: a face from z 0 to 64 covers t from -64 to 0.
constexpr int kTAxis[3] = {2, 2, 1}, kTSign[3] = {-1, -1, -1};

// The face's corners in drawing order: clockwise seen from the side it faces.
void FaceCorners(const Face &f, double out[4][3]) {
    // The ccw list runs counter-clockwise seen from the positive side of the axis. For dir +1 the
    // order 0, 3, 2, 1 reverses it. For dir -1 it is kept, since it looks clockwise from the other
    // side.
    int u = kUAxis[f.axis], v = kVAxis[f.axis];
    const int ccw[4][2] = {{f.u0, f.v0}, {f.u1, f.v0}, {f.u1, f.v1}, {f.u0, f.v1}};
    for (int i = 0; i < 4; ++i) {
        int k = f.dir > 0 ? (4 - i) % 4 : i;
        out[i][f.axis] = f.coord;
        out[i][u] = ccw[k][0];
        out[i][v] = ccw[k][1];
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

struct Writer {
    // Values are appended low byte first, whatever the byte order of the machine.
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    // Keeps the low 16 bits without a range check. Vertex number 40000 is therefore written as the
    // bytes 40 9C in hex and reads back as 40000 from an unsigned field.
    void I16(int v) {
        uint16_t x = static_cast<uint16_t>(static_cast<int16_t>(v));
        b.push_back(uint8_t(x));
        b.push_back(uint8_t(x >> 8));
    }
    void U32(uint32_t x) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(x >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float f) {
        uint32_t x;
        std::memcpy(&x, &f, 4);
        U32(x);
    }
    void Bytes(const void *p, size_t n) {
        const uint8_t *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
    }
    void Pad4() {
        while (b.size() % 4)
            b.push_back(0);
    }
    // Overwrites four bytes written earlier as a placeholder, so at + 4 must not pass the end of
    // the buffer.
    void PatchU32(size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(x >> (8 * i));
    }
};

// Used for the bounds of nodes and leaves, where a value pinned to the limit does less harm than
// one that wraps to the other sign.
int16_t ClampShort(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// A collision box relative to an entity's origin. Entry 0 of each table is the point, for which no
// hull is built: the drawing tree serves as hull 0.
struct HullBox {
    int mins[3], maxs[3];
};
constexpr HullBox kHulls29[4] = {{{0, 0, 0}, {0, 0, 0}},
                                 {{-16, -16, -24}, {16, 16, 32}},
                                 {{-32, -32, -24}, {32, 32, 64}},
                                 {{-16, -16, -24}, {16, 16, 32}}};
constexpr HullBox kHulls30[4] = {{{0, 0, 0}, {0, 0, 0}},
                                 {{-16, -16, -36}, {16, 16, 36}},
                                 {{-32, -32, -32}, {32, 32, 32}},
                                 {{-16, -16, -18}, {16, 16, 18}}};

struct Light {
    double origin[3];
    // Light level at distance zero. It falls by 1 per unit, so this is also the distance at which
    // the light ends.
    double intensity;
    double color[3];
    // At most 254, because 255 stands for an empty slot in a face's styles.
    int style;
};

// Model 0 is the world; the others come from entities with brushes. The entity pointer goes into
// src_.entities, which must not grow or shrink once models exist.
struct Model {
    const Entity *entity = nullptr;
    Grid grid;
    Tree tree;
    Tree hulls[4]; // 1..3
    int headClip[4] = {};
    int firstFace = 0, numFaces = 0;
    int mins[3] = {}, maxs[3] = {};
    double origin[3] = {}; // where the engine places a brush entity's model ("origin" key)
};

// Holds the state of one compile. Run may be called once per object, since the tables and the log
// are not cleared. Plane, Vertex, Edge and Texinfo return the index of a value and add it at the
// first request. Other lumps store these indexes, so a table can be written only after the last
// request to it.
class Compiler {
  public:
    Compiler(const Options &o) : opt_(o) {}
    Result Run(const std::string &text);

  private:
    void Log(const std::string &s) {
        if (opt_.verbose) log_ += s + "\n";
    }
    void BuildModel(Model &m, bool world);
    void BuildHull(Model &m, int hull, bool fillOutside);
    void LightFaces();
    std::vector<uint8_t> BuildVis();
    void ComputeAmbient();
    int Plane(int axis, int dist);
    int Vertex(const double p[3]);
    int Edge(int a, int b);
    int Texinfo(int axis, int miptex, int flags);
    void EmitNodes(const Tree &t, int n, Writer &w);
    int EmitClip(const Tree &t, int n, std::vector<BspClipnode> &out);
    std::vector<uint8_t> Textures() const;

    Options opt_;
    std::string log_;
    Source src_;
    std::vector<Model> models_;
    std::vector<Face> faces_; // in file order
    std::vector<Light> lights_;
    bool sealed_ = false;
    // output tables
    std::map<std::pair<int, int>, int> planeIndex_;
    std::vector<std::pair<int, int>> planes_;
    std::map<std::tuple<int, int, int>, int> vertexIndex_;
    std::vector<std::array<int, 3>> vertices_;
    std::map<std::pair<int, int>, int> edgeIndex_;
    std::vector<std::pair<int, int>> edges_;
    std::vector<int> surfedges_;
    std::map<std::tuple<int, int, int>, int> texinfoIndex_;
    std::vector<std::tuple<int, int, int>> texinfos_;
    std::vector<uint8_t> samplesRGB_;             // 3 bytes per sample
    std::vector<int> worldLeaves_;                // tree node ids of leaves 1..n
    std::vector<int> visofs_;                     // per world leaf; empty without vis
    std::vector<uint8_t> seen_;                   // world leaf i sees leaf j at i * n + j; empty without vis
    std::vector<std::array<uint8_t, 4>> ambient_; // per world leaf: water, sky, slime, lava
};

// Normals point along the positive axis, so axis and distance name a plane completely. A face that
// looks the other way shares the plane and carries a side flag.
int Compiler::Plane(int axis, int dist) {
    auto key = std::make_pair(axis, dist);
    auto it = planeIndex_.find(key);
    if (it != planeIndex_.end()) return it->second;
    planes_.push_back(key);
    return planeIndex_[key] = static_cast<int>(planes_.size() - 1);
}
// Corners and the points added to edges are whole numbers held in doubles, so the conversion to
// int loses nothing.
int Compiler::Vertex(const double p[3]) {
    auto key = std::make_tuple(int(p[0]), int(p[1]), int(p[2]));
    auto it = vertexIndex_.find(key);
    if (it != vertexIndex_.end()) return it->second;
    vertices_.push_back({int(p[0]), int(p[1]), int(p[2])});
    return vertexIndex_[key] = static_cast<int>(vertices_.size() - 1);
}
// Returns the edge's number, negated when the edge is stored from b to a. The sign tells the
// reader of a surfedge which end comes first, so two faces on either side can share one edge.
int Compiler::Edge(int a, int b) {
    auto it = edgeIndex_.find({a, b});
    if (it != edgeIndex_.end()) return it->second;
    it = edgeIndex_.find({b, a});
    if (it != edgeIndex_.end()) return -it->second;
    edges_.emplace_back(a, b);
    return edgeIndex_[{a, b}] = static_cast<int>(edges_.size() - 1);
}
// Both facings of an axis share an entry, because TexinfoVecs depends on the axis alone.
int Compiler::Texinfo(int axis, int miptex, int flags) {
    auto key = std::make_tuple(axis, miptex, flags);
    auto it = texinfoIndex_.find(key);
    if (it != texinfoIndex_.end()) return it->second;
    texinfos_.push_back(key);
    return texinfoIndex_[key] = static_cast<int>(texinfos_.size() - 1);
}

// Turns an entity's brushes into a grid and a tree, and records the bounds of the brushes without
// the outer pad. For the world it also tests for leaks and sets sealed_. Filling the outside must
// come before BuildTree and GenerateFaces, so that neither spends leaves or faces on the outer
// side of the walls.
void Compiler::BuildModel(Model &m, bool world) {
    std::vector<Box> boxes;
    const auto &brushes = m.entity->brushes;
    for (int a = 0; a < 3; ++a) {
        m.mins[a] = kMaxCoord;
        m.maxs[a] = -kMaxCoord;
    }
    for (size_t i = 0; i < brushes.size(); ++i) {
        Box b;
        for (int a = 0; a < 3; ++a) {
            b.mins[a] = brushes[i].mins[a];
            b.maxs[a] = brushes[i].maxs[a];
            m.mins[a] = std::min(m.mins[a], b.mins[a]);
            m.maxs[a] = std::max(m.maxs[a], b.maxs[a]);
        }
        b.contents = brushes[i].contents;
        b.brush = static_cast<int>(i);
        boxes.push_back(b);
    }
    m.grid = BuildGrid(boxes);
    if (world) {
        // Sealed when no point entity is reachable from outside; then the outside becomes solid.
        std::vector<uint8_t> reached = FloodFromOutside(m.grid, IsOpaque);
        bool anyPoint = false, leak = false;
        for (const Entity &e : src_.entities) {
            // Brush entities are not tested, and a point with an unreadable origin is passed over.
            // A point inside a wall is not reached by the flood and does not count as a leak.
            if (!e.brushes.empty() || !e.Has("origin")) continue;
            double o[3];
            if (!ParseVector(e.Value("origin"), o)) continue;
            anyPoint = true;
            int c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = m.grid.CellOf(a, o[a]);
            if (reached[m.grid.Index(c)]) {
                leak = true;
                Log("leak: entity \"" + e.Value("classname") + "\" at " + e.Value("origin") +
                    " is reachable from outside");
            }
        }
        // A map without a readable point entity has no known inside, so it is not sealed and its
        // outside stays empty.
        sealed_ = anyPoint && !leak;
        if (sealed_) {
            // The flood enters empty and liquid cells, and the open neighbours of a reached cell
            // are reached as well. After the fill a reached cell therefore borders on solid, sky
            // or other filled cells, and no face looks into it.
            for (size_t i = 0; i < reached.size(); ++i)
                if (reached[i]) {
                    m.grid.contents[i] = kContentsSolid;
                    m.grid.owner[i] = -1;
                }
        }
    }
    m.tree = BuildTree(m.grid);
}

// Builds the tree in which a moving box can be traced as a point: space is solid where the box,
// with its origin there, would overlap an opaque brush.
void Compiler::BuildHull(Model &m, int hull, bool fillOutside) {
    const HullBox &hb = (opt_.version == 30 ? kHulls30 : kHulls29)[hull];
    std::vector<Box> boxes;
    for (const Brush &br : m.entity->brushes) {
        if (!IsOpaque(br.contents)) continue; // liquids do not stop movement
        Box b;
        for (int a = 0; a < 3; ++a) {
            // Brushes grow by the opposite side of the box. With a box from z -24 to 32, a floor
            // with its top at 16 gets a hull top at 16 + 24 = 40, the height of the origin of a
            // box standing on it. An underside at 0 moves to 0 - 32 = -32.
            b.mins[a] = br.mins[a] - hb.maxs[a];
            b.maxs[a] = br.maxs[a] - hb.mins[a];
        }
        b.contents = kContentsSolid;
        b.brush = -1;
        boxes.push_back(b);
    }
    Grid g = BuildGrid(boxes);
    if (fillOutside) {
        // This grid has other cells than the drawing grid, so the flood runs again. Growing
        // brushes can close gaps but not open them, so a world sealed there is sealed here too.
        std::vector<uint8_t> reached = FloodFromOutside(g, [](int c) { return c == kContentsSolid; });
        for (size_t i = 0; i < reached.size(); ++i)
            if (reached[i]) g.contents[i] = kContentsSolid;
    }
    m.hulls[hull] = BuildTree(g);
}

// Fills styles and lightofs of the lit faces and appends their samples to samplesRGB_. It needs
// texturemins and extents, so ComputeExtents must have run. Rays are traced through the tree of
// model 0, so brush entities receive light but cast no shadows.
void Compiler::LightFaces() {
    const Tree &world = models_[0].tree;
    double ambient = 0;
    if (src_.entities[0].Has("light"))
        ambient = std::strtod(src_.entities[0].Value("light").c_str(), nullptr);
    auto blocks = [](int c) { return IsOpaque(c); };
    for (Face &f : faces_) {
        const std::string &name = src_.textures[f.tex];
        if (IsSkyTexture(name) || IsLiquidTexture(name)) continue;
        // Samples stand at both ends of the span: an extent of 64 gives 5 of them, at 0, 16, 32,
        // 48 and 64 from texturemins.
        int smax = f.extents[0] / 16 + 1, tmax = f.extents[1] / 16 + 1;
        int count = smax * tmax;
        int sa = kSAxis[f.axis], ta = kTAxis[f.axis];
        int u = kUAxis[f.axis], v = kVAxis[f.axis];
        // A std::map runs in ascending order, so style 0, created here with the ambient level,
        // comes first in the output.
        std::map<int, std::vector<double>> styleLight;
        styleLight[0].assign(size_t(count) * 3, ambient);
        for (int j = 0; j < tmax; ++j)
            for (int i = 0; i < smax; ++i) {
                double p[3];
                // s and t are map axes with a sign and no offset, so multiplying by the sign again
                // gives the map coordinate. The point is then lifted 1 unit off the face, so that
                // the trace does not start in the surface.
                double s = f.texturemins[0] + 16.0 * i, t = f.texturemins[1] + 16.0 * j;
                p[sa] = s * kSSign[f.axis];
                p[ta] = t * kTSign[f.axis];
                p[f.axis] = f.coord + f.dir * 1.0;
                // Samples off the face are moved onto it, so that no sample looks out of a wall.
                auto clampInto = [](double x, int lo, int hi) {
                    // A strip 2 units wide or less has no room for a margin of 1 on both sides, so
                    // the middle is taken.
                    if (hi - lo <= 2) return (lo + hi) * 0.5;
                    return std::clamp(x, lo + 1.0, hi - 1.0);
                };
                p[u] = clampInto(p[u], f.u0, f.u1);
                p[v] = clampInto(p[v], f.v0, f.v1);
                // Faces are stored in the model's own coordinates and lights in the map's; the
                // origin makes up the difference.
                for (int a = 0; a < 3; ++a)
                    p[a] += models_[f.model].origin[a];
                for (const Light &l : lights_) {
                    double d[3] = {l.origin[0] - p[0], l.origin[1] - p[1], l.origin[2] - p[2]};
                    double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    // The light has faded to nothing at this distance. This test and the facing
                    // test come before the trace, which is the costly step.
                    if (dist >= l.intensity) continue;
                    // Cosine of the angle between the face's normal and the direction to the
                    // light. A sample exactly at the light counts as fully facing, which avoids
                    // dividing by zero.
                    double facing = dist > 0 ? d[f.axis] * f.dir / dist : 1.0;
                    if (facing <= 0) continue;
                    if (!SegmentClear(world, world.root, p, l.origin, blocks)) continue;
                    // Facing scales the light between one half and full. An intensity of 300 at
                    // distance 100 gives 200 straight in front of the face, and 200 * 0.75 = 150
                    // when facing is 0.5.
                    double value = (l.intensity - dist) * (0.5 + 0.5 * facing);
                    std::vector<double> &acc = styleLight[l.style];
                    if (acc.empty()) acc.assign(size_t(count) * 3, 0.0);
                    for (int c = 0; c < 3; ++c)
                        acc[size_t(j * smax + i) * 3 + c] += value * l.color[c];
                }
            }
        int numStyles = 0;
        f.lightofs = static_cast<int>(samplesRGB_.size() / 3);
        for (auto &[style, acc] : styleLight) {
            // Style 0 is kept even if it is black, so a lit face has at least one lightmap.
            // Another style is kept when some channel would round to 1 or more.
            bool any = style == 0;
            for (double x : acc)
                any = any || x * kSampleScale >= 0.5;
            if (!any) continue;
            if (numStyles == kMaxStyles) {
                Log("face with more than 4 light styles: style " + std::to_string(style) + " dropped");
                // Styles still to come have higher numbers and are dropped along with this one;
                // the log names the first.
                break;
            }
            f.styles[numStyles++] = static_cast<uint8_t>(style);
            // Adding 0.5 before the cast rounds to nearest: a level of 200 is stored as 100, and
            // levels from 509 up are stored as 255. The samples of one style follow those of the
            // style before it.
            for (double x : acc)
                samplesRGB_.push_back(static_cast<uint8_t>(std::clamp(x * kSampleScale + 0.5, 0.0, 255.0)));
        }
    }
}

// Leaf-to-leaf visibility: two open leaves see each other when they touch or when one of a set of
// sample segments between them crosses no solid leaf. Every sight line out of a leaf leaves through one
// of its portals (the rectangles it shares with its open neighbours), so the samples lie on those.
std::vector<uint8_t> Compiler::BuildVis() {
    // Works in four steps: find portals and sample points, rule out pairs that no straight line
    // can join, trace segments for the rest, and pack the rows. Besides returning the lump it
    // fills visofs_ with the row starts and seen_ with the matrix that ComputeAmbient reads.
    const Tree &t = models_[0].tree;
    int n = static_cast<int>(worldLeaves_.size());
    size_t rowBytes = (size_t(n) + 7) / 8;
    std::vector<std::vector<double>> pts(n);
    // Sample points: each leaf's centre, then points on its portals.
    for (int i = 0; i < n; ++i) {
        const TNode &l = t.nodes[worldLeaves_[i]];
        for (int a = 0; a < 3; ++a)
            pts[i].push_back((l.lo[a] + l.hi[a]) * 0.5);
    }
    // Touching leaves see each other; the shared rectangle (the portal) also gives both leaves sample
    // points, so that sight lines through narrow openings are found.
    struct Portal {
        // `to` is the leaf on the other side, and `dir` is the sign of the step along `axis` that
        // leads there.
        int to, axis, dir;
    };
    std::vector<std::vector<Portal>> portals(n);
    std::vector<uint8_t> seen(size_t(n) * n, 0);
    for (int i = 0; i < n; ++i) {
        seen[size_t(i) * n + i] = 1;
        const TNode &a = t.nodes[worldLeaves_[i]];
        for (int j = i + 1; j < n; ++j) {
            const TNode &b = t.nodes[worldLeaves_[j]];
            int touchAxis = -1, touchAxes = 0, overlapAxes = 0;
            for (int k = 0; k < 3; ++k) {
                if (a.hi[k] == b.lo[k] || b.hi[k] == a.lo[k]) {
                    ++touchAxes;
                    touchAxis = k;
                } else if (a.lo[k] < b.hi[k] && b.lo[k] < a.hi[k]) {
                    ++overlapAxes;
                }
            }
            // A shared rectangle needs contact on one axis and real overlap on the other two.
            // Leaves that meet at an edge touch on two axes, those that meet at a corner on three,
            // so neither kind forms a portal.
            if (touchAxes != 1 || overlapAxes != 2) continue;
            seen[size_t(i) * n + j] = seen[size_t(j) * n + i] = 1;
            int towardJ = a.hi[touchAxis] == b.lo[touchAxis] ? 1 : -1;
            portals[i].push_back({j, touchAxis, towardJ});
            portals[j].push_back({i, touchAxis, -towardJ});
            double lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::max(a.lo[k], b.lo[k]);
                hi[k] = std::min(a.hi[k], b.hi[k]);
                if (k == touchAxis) lo[k] = hi[k] = a.hi[k] == b.lo[k] ? a.hi[k] : a.lo[k];
            }
            int u = kUAxis[touchAxis], v = kVAxis[touchAxis];
            // Corner points are set in by 1 unit, or by a quarter of the width if the portal is
            // narrower than 4. A width of 2 gives 0.5, which keeps the points apart.
            double iu = std::min(1.0, (hi[u] - lo[u]) / 4.0), iv = std::min(1.0, (hi[v] - lo[v]) / 4.0);
            // Each leaf's copy of a point sits just inside that leaf, so that no segment between
            // two portal points runs along a plane.
            double nudge = a.hi[touchAxis] == b.lo[touchAxis] ? 0.25 : -0.25;
            // Point 0 is the centre. Bits 0 and 1 of k choose the low side of u and v, so 1 is
            // low-high, 2 high-low, 3 low-low and 4 high-high.
            for (int k = 0; k < 5; ++k) {
                double p[3];
                p[u] = k == 0 ? (lo[u] + hi[u]) * 0.5 : (k & 1 ? lo[u] + iu : hi[u] - iu);
                p[v] = k == 0 ? (lo[v] + hi[v]) * 0.5 : (k & 2 ? lo[v] + iv : hi[v] - iv);
                p[touchAxis] = lo[touchAxis] - nudge;
                pts[i].insert(pts[i].end(), p, p + 3);
                p[touchAxis] = lo[touchAxis] + nudge;
                pts[j].insert(pts[j].end(), p, p + 3);
            }
        }
    }
    // A straight line never turns back on an axis, so the leaves it can reach from a leaf are those
    // reached through portals crossed in one direction per axis. Only those are tested.
    std::vector<uint8_t> reachable(size_t(n) * n, 0);
    {
        // A search state is a leaf and a mask of six bits, two per axis: 1 for crossed upward, 2
        // for crossed downward. That makes 64 states per leaf, and each is entered at most once.
        std::vector<uint8_t> visited(size_t(n) * 64);
        std::vector<std::pair<int, int>> queue;
        for (int i = 0; i < n; ++i) {
            std::fill(visited.begin(), visited.end(), 0);
            queue.assign(1, {i, 0});
            visited[size_t(i) * 64] = 1;
            while (!queue.empty()) {
                auto [leaf, mask] = queue.back();
                queue.pop_back();
                reachable[size_t(i) * n + leaf] = 1;
                for (const Portal &p : portals[leaf]) {
                    // Stepping down along y gives want = 2, kept in the mask as 2 << 2 = 8. A path
                    // that has already gone up along y has 1 there and is refused.
                    int have = (mask >> (2 * p.axis)) & 3, want = p.dir > 0 ? 1 : 2;
                    if (have != 0 && have != want) continue;
                    int next = mask | (want << (2 * p.axis));
                    if (visited[size_t(p.to) * 64 + next]) continue;
                    visited[size_t(p.to) * 64 + next] = 1;
                    queue.emplace_back(p.to, next);
                }
            }
        }
    }
    // Rows are shared out among threads; each pair is decided by the thread of its lower leaf alone,
    // so the result does not depend on the thread count.
    auto blocks = [](int c) { return c == kContentsSolid; };
    // Taking every step-th row spreads the long early rows over the threads. Different threads
    // write different bytes of seen; a vector<bool>, whose elements share bytes, would make this a
    // data race.
    auto testRows = [&](int first, int step) {
        for (int i = first; i < n; i += step)
            for (int j = i + 1; j < n; ++j) {
                bool vis = seen[size_t(i) * n + j];
                if (!vis && !reachable[size_t(i) * n + j]) continue;
                size_t np = pts[i].size() / 3, mp = pts[j].size() / 3;
                // The first clear segment settles the pair. A pair of touching leaves enters with
                // vis already true and is not traced.
                for (size_t p = 0; p < np && !vis; ++p)
                    for (size_t q = 0; q < mp && !vis; ++q)
                        vis = SegmentClear(t, t.root, &pts[i][p * 3], &pts[j][q * 3], blocks);
                seen[size_t(i) * n + j] = seen[size_t(j) * n + i] = vis;
            }
    };
    // hardware_concurrency may return 0, hence the lower limit of 1.
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (n < 64) threads = 1;
    std::vector<std::thread> pool;
    // The calling thread takes share 0 itself, so one thread fewer is started. The joins must come
    // before seen is read as a whole.
    for (int k = 1; k < threads; ++k)
        pool.emplace_back(testRows, k, threads);
    testRows(0, threads);
    for (std::thread &th : pool)
        th.join();
    seen_ = seen;
    std::vector<uint8_t> lump;
    std::vector<uint8_t> row(rowBytes);
    for (int i = 0; i < n; ++i) {
        std::fill(row.begin(), row.end(), 0);
        // Bit j stands for world leaf j + 1, since leaf 0 is the shared solid leaf.
        for (int j = 0; j < n; ++j)
            if (seen[size_t(i) * n + j]) row[j >> 3] |= uint8_t(1 << (j & 7));
        size_t start = lump.size();
        // Nonzero bytes are copied, and a run of zeros becomes 0 and its length. The row 5, 0, 0,
        // 0, 1 is stored as 5, 0, 3, 1. A length must fit one byte, so 300 zeros become 0, 255, 0,
        // 45.
        for (size_t k = 0; k < rowBytes;) {
            if (row[k]) {
                lump.push_back(row[k++]);
                continue;
            }
            size_t run = 0;
            while (k < rowBytes && row[k] == 0 && run < 255) {
                ++run;
                ++k;
            }
            lump.push_back(0);
            lump.push_back(static_cast<uint8_t>(run));
        }
        visofs_.push_back(static_cast<int>(start));
    }
    return lump;
}

// Ambient sound levels of each world leaf: the nearer a water, sky, slime or lava surface it sees,
// the louder that ambient sound plays there.
void Compiler::ComputeAmbient() {
    constexpr double kReach = 512; // distance at which an ambient sound fades out
    const Tree &t = models_[0].tree;
    const size_t n = worldLeaves_.size();
    // Needs the markFaces lists and, if visibility was built, seen_, so it runs after both. Each
    // of the four levels keeps the loudest surface found instead of a sum.
    ambient_.assign(n, {0, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
        const TNode &leaf = t.nodes[worldLeaves_[i]];
        double c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = (leaf.lo[a] + leaf.hi[a]) * 0.5;
        for (size_t j = 0; j < n; ++j) {
            if (!seen_.empty() && !seen_[i * n + j]) continue;
            for (int fi : t.nodes[worldLeaves_[j]].markFaces) {
                const Face &f = faces_[fi];
                const std::string &name = src_.textures[f.tex];
                // Index into the four levels: 0 water, 1 sky, 2 slime, 3 lava. A liquid name that
                // contains neither slime nor lava counts as water.
                int kind;
                if (IsSkyTexture(name))
                    kind = 1;
                else if (!IsLiquidTexture(name))
                    continue;
                else
                    kind = name.find("slime") != std::string::npos  ? 2
                           : name.find("lava") != std::string::npos ? 3
                                                                    : 0;
                int u = kUAxis[f.axis], v = kVAxis[f.axis];
                double d[3];
                // Offset from the leaf's centre to the nearest point of the face. Along u and v it
                // is 0 where the centre lies within the face's span.
                d[f.axis] = c[f.axis] - f.coord;
                d[u] = c[u] - std::clamp(c[u], double(f.u0), double(f.u1));
                d[v] = c[v] - std::clamp(c[v], double(f.v0), double(f.v1));
                double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // At a distance of 128 the level is 255 * (1 - 0.25) = 191.25, cut to 191. From
                // 512 on it is 0.
                int level = static_cast<int>(255 * std::max(0.0, 1.0 - dist / kReach));
                ambient_[i][kind] = static_cast<uint8_t>(std::max<int>(ambient_[i][kind], level));
            }
        }
    }
}

// Projects the corners on s and t and rounds the span outward to multiples of 16. A span from 8 to
// 100 starts at 0 and ends at ceil(100 / 16) * 16 = 112. floor and ceil round outward below zero
// too, which matters because t is negated.
void ComputeExtents(const float vecs[2][4], const double corners[4][3], int texturemins[2], int extents[2]) {
    for (int k = 0; k < 2; ++k) {
        float mins = 99999, maxs = -99999;
        for (int i = 0; i < 4; ++i) {
            float v[3] = {float(corners[i][0]), float(corners[i][1]), float(corners[i][2])};
            float val = v[0] * vecs[k][0] + v[1] * vecs[k][1] + v[2] * vecs[k][2] + vecs[k][3];
            mins = std::min(mins, val);
            maxs = std::max(maxs, val);
        }
        int bmin = static_cast<int>(std::floor(mins / 16));
        int bmax = static_cast<int>(std::ceil(maxs / 16));
        texturemins[k] = bmin * 16;
        extents[k] = (bmax - bmin) * 16;
    }
}

void TexinfoVecs(int axis, float vecs[2][4]) {
    // vecs is a pointer here, so sizeof(vecs) would not give the size of the eight floats. The
    // fourth value of each row, the offset, stays 0, which aligns textures to the map's origin.
    std::memset(vecs, 0, sizeof(float) * 8);
    vecs[0][kSAxis[axis]] = float(kSSign[axis]);
    vecs[1][kTAxis[axis]] = float(kTSign[axis]);
}

// Writes the subtree in pre-order and returns what the parent stores for it: a clip node number,
// or the contents value of a leaf. Both share a signed 16-bit field, so node numbers end at 32767.
int Compiler::EmitClip(const Tree &t, int n, std::vector<BspClipnode> &out) {
    const TNode &node = t.nodes[n];
    if (node.axis < 0) return node.contents == kContentsSolid ? kContentsSolid : kContentsEmpty;
    int idx = static_cast<int>(out.size());
    if (idx > 32767) Fail("too many clip nodes");
    BspClipnode c{};
    c.plane = Plane(node.axis, node.dist);
    // The slot is taken before the children are written and completed by index afterwards, because
    // out may move while they are added.
    out.push_back(c);
    int front = EmitClip(t, node.child[0], out);
    int back = EmitClip(t, node.child[1], out);
    out[idx].children[0] = static_cast<int16_t>(front);
    out[idx].children[1] = static_cast<int16_t>(back);
    return idx;
}

// Writes a count, a table of offsets and one record per texture. Offsets count from the start of
// the lump and are patched in once the position of a record is known.
std::vector<uint8_t> Compiler::Textures() const {
    Writer w;
    const size_t count = src_.textures.size();
    w.I32(static_cast<int32_t>(count));
    size_t table = w.b.size();
    for (size_t i = 0; i < count; ++i)
        w.I32(0);
    const std::vector<uint8_t> palette = MapPalette();
    for (size_t i = 0; i < count; ++i) {
        w.Pad4();
        w.PatchU32(table + 4 * i, static_cast<uint32_t>(w.b.size()));
        const std::string &name = src_.textures[i];
        int width = IsSkyTexture(name) ? 256 : 64, height = IsSkyTexture(name) ? 128 : 64;
        char nameBytes[16] = {};
        std::memcpy(nameBytes, name.data(), std::min<size_t>(name.size(), 15));
        w.Bytes(nameBytes, 16);
        w.U32(static_cast<uint32_t>(width));
        w.U32(static_cast<uint32_t>(height));
        // Zero offsets tell the engine that the pixels are not in this file, and it looks the
        // texture up by name in a WAD.
        if (opt_.version == 30 && opt_.wadTextures) {
            for (int m = 0; m < 4; ++m)
                w.U32(0);
            continue;
        }
        // Size of the record's head: 16 bytes of name, then two sizes and four offsets of 4 bytes
        // each. For 64 x 64 the four levels start at 40, 4136, 5160 and 5416.
        uint32_t ofs = 40;
        for (int m = 0; m < 4; ++m) {
            w.U32(ofs);
            ofs += static_cast<uint32_t>((width >> m) * (height >> m));
        }
        std::vector<uint8_t> pixels = TexturePixels(name, width, height);
        // The smaller levels pick every second, fourth or eighth pixel of the full image.
        // Averaging would not work, as the pixels are palette numbers.
        for (int m = 0; m < 4; ++m)
            for (int y = 0; y < (height >> m); ++y)
                for (int x = 0; x < (width >> m); ++x)
                    w.U8(pixels[size_t(y << m) * width + (x << m)]);
        if (opt_.version == 30) {
            w.U8(0); // 256 colours, little-endian
            w.U8(1);
            w.Bytes(palette.data(), palette.size());
            w.U8(0);
            w.U8(0);
        }
    }
    return w.b;
}

// Runs the steps in a fixed order: parse, lights, trees and hulls, faces, leaves, face marks,
// extents, lighting, visibility, ambient sound, lumps. Each step relies on numbers or tables set
// before it. A CompileError leaves ok false with its message in error; the log is returned either
// way.
Result Compiler::Run(const std::string &text) {
    Result r;
    try {
        if (opt_.version != 29 && opt_.version != 30) Fail("version must be 29 or 30");
        src_ = Parse(text);
        for (const Entity &e : src_.entities) {
            if (e.Value("classname").rfind("light", 0) != 0 || !e.Has("origin")) continue;
            Light l{};
            if (!ParseVector(e.Value("origin"), l.origin)) FailAt(e.line, "bad origin");
            l.intensity = e.Has("light") ? std::strtod(e.Value("light").c_str(), nullptr) : 300.0;
            l.style = e.Has("style") ? std::atoi(e.Value("style").c_str()) : 0;
            if (l.style < 0 || l.style > 254) FailAt(e.line, "light style must be 0..254");
            l.color[0] = l.color[1] = l.color[2] = 1.0;
            if (e.Has("_color")) {
                if (!ParseVector(e.Value("_color"), l.color)) FailAt(e.line, "bad _color");
                // Colours may be given on a scale of 0 to 1 or 0 to 255, and the largest channel
                // tells which. 255 128 0 becomes 1, 0.502 and 0, while 1 0.5 0 is kept as it is.
                double top = std::max({l.color[0], l.color[1], l.color[2]});
                if (top > 1.0)
                    for (double &c : l.color)
                        c /= 255.0;
            }
            if (l.intensity > 0) lights_.push_back(l);
        }
        models_.resize(1);
        models_[0].entity = &src_.entities[0];
        for (size_t k = 1; k < src_.entities.size(); ++k) {
            Entity &e = src_.entities[k];
            if (e.brushes.empty()) continue;
            // The number after the star is the model's index in models_ and its place in the
            // models lump, so it is taken before the model is added.
            e.Set("model", "*" + std::to_string(models_.size()));
            models_.emplace_back();
            models_.back().entity = &e;
            if (e.Has("origin") && !ParseVector(e.Value("origin"), models_.back().origin))
                FailAt(e.line, "bad origin");
        }
        const int lastHull = opt_.version == 30 ? 3 : 2;
        for (size_t mi = 0; mi < models_.size(); ++mi) {
            Model &m = models_[mi];
            // The world comes first and sets sealed_ before BuildHull needs it. Brush entities get
            // no leak test and no fill, since the space around them belongs to the world.
            BuildModel(m, mi == 0);
            for (int h = 1; h <= lastHull; ++h)
                BuildHull(m, h, mi == 0 && sealed_);
        }
        r.leaked = !sealed_;

        // Faces, in the order of the nodes that hold them.
        edges_.emplace_back(0, 0); // edge 0 cannot be referenced backwards, so it stays unused
        int nodeCount = 0, lost = 0;
        for (size_t mi = 0; mi < models_.size(); ++mi) {
            Model &m = models_[mi];
            std::vector<Face> raw, placed;
            GenerateFaces(m.grid, m.entity->brushes, static_cast<int>(mi), raw);
            for (const Face &f : raw)
                PlaceFace(m.tree, m.tree.root, f, placed, lost);
            // Faces are grouped by node because a node names its faces by first number and count,
            // so they must be consecutive in faces_.
            std::vector<std::vector<int>> byNode(m.tree.nodes.size());
            for (size_t k = 0; k < placed.size(); ++k)
                byNode[placed[k].node].push_back(static_cast<int>(k));
            m.firstFace = static_cast<int>(faces_.size());
            // Child 1 is pushed first so that child 0 is visited first, which gives pre-order.
            // Numbers run on from model to model. The node lump is written later by the same walk,
            // and the two must stay alike.
            std::vector<int> stack{m.tree.root};
            while (!stack.empty()) {
                int n = stack.back();
                stack.pop_back();
                TNode &node = m.tree.nodes[n];
                if (node.axis < 0) continue;
                node.outIndex = nodeCount++;
                for (int k : byNode[n]) {
                    node.faces.push_back(static_cast<int>(faces_.size()));
                    faces_.push_back(placed[k]);
                }
                stack.push_back(node.child[1]);
                stack.push_back(node.child[0]);
            }
            m.numFaces = static_cast<int>(faces_.size()) - m.firstFace;
            m.grid = Grid(); // the cells are no longer needed
        }
        if (lost) Fail("internal error: " + std::to_string(lost) + " faces found no plane");

        // Leaves: 0 is the shared solid leaf, then the world's open leaves, then the submodels'.
        int leafCount = 1;
        std::vector<std::pair<int, int>> leafOrder; // model, tree node
        for (size_t mi = 0; mi < models_.size(); ++mi) {
            Tree &t = models_[mi].tree;
            std::vector<int> stack{t.root};
            while (!stack.empty()) {
                int n = stack.back();
                stack.pop_back();
                TNode &node = t.nodes[n];
                if (node.axis >= 0) {
                    stack.push_back(node.child[1]);
                    stack.push_back(node.child[0]);
                    continue;
                }
                // Solid leaves of all models share leaf 0 and get no record of their own.
                if (node.contents == kContentsSolid) {
                    node.outIndex = 0;
                    continue;
                }
                node.outIndex = leafCount++;
                leafOrder.emplace_back(static_cast<int>(mi), n);
                // Filled in numbering order, so world leaf k is worldLeaves_[k - 1] and has row k
                // - 1 in the visibility matrix.
                if (mi == 0) worldLeaves_.push_back(n);
            }
        }
        if (leafCount > 32767) Fail("too many leaves");
        if (nodeCount > 32767) Fail("too many nodes");
        if (faces_.size() > 32767) Fail("too many faces");

        // Which leaves see each world face.
        Tree &world = models_[0].tree;
        for (int fi = models_[0].firstFace; fi < models_[0].firstFace + models_[0].numFaces; ++fi) {
            const Face &f = faces_[fi];
            int front = world.nodes[f.node].child[f.dir > 0 ? 0 : 1];
            MarkFaceLeaves(world, front, f, f.u0, f.u1, f.v0, f.v1, fi);
        }

        // Texture projections and extents.
        for (Face &f : faces_) {
            const std::string &name = src_.textures[f.tex];
            // Flag 1 goes to the faces that LightFaces skips, so the two conditions must agree.
            int flags = IsSkyTexture(name) || IsLiquidTexture(name) ? 1 : 0;
            f.texinfo = Texinfo(f.axis, f.tex, flags);
            float vecs[2][4];
            TexinfoVecs(f.axis, vecs);
            double corners[4][3];
            FaceCorners(f, corners);
            ComputeExtents(vecs, corners, f.texturemins, f.extents);
        }
        LightFaces();
        // Stays empty if visibility is not asked for or the map is too large. At 8192 leaves one
        // matrix takes 8192 * 8192 bytes, 64 MiB, and BuildVis holds more than one.
        std::vector<uint8_t> vis;
        // The visibility matrix grows with the square of the leaf count.
        if (opt_.vis && worldLeaves_.size() <= 8192)
            vis = BuildVis();
        else if (opt_.vis)
            Log("too many leaves for visibility: every leaf sees every other");
        ComputeAmbient();

        // ----- Lumps -----
        std::vector<uint8_t> lumps[kNumLumps];
        {
            // Every corner of a model's faces that lies inside another face's edge is added to that
            // edge, so that neighbouring faces share their vertices and no crack opens between them.
            using Line = std::tuple<int, int, int>; // axis of the line, the other two coordinates
            // For a line along one axis, the positions of the face corners on it. A corner lies on
            // three such lines, one per axis, and is entered in each.
            std::map<Line, std::set<int>> lines;
            auto lineOf = [](int axis, const double p[3]) {
                return Line(axis, int(p[(axis + 1) % 3]), int(p[(axis + 2) % 3]));
            };
            Writer w;
            for (size_t mi = 0; mi < models_.size(); ++mi) {
                const Model &m = models_[mi];
                // Models are kept apart because a brush entity can move against the world.
                lines.clear();
                for (int fi = m.firstFace; fi < m.firstFace + m.numFaces; ++fi) {
                    double corners[4][3];
                    FaceCorners(faces_[fi], corners);
                    for (const auto &c : corners)
                        for (int a = 0; a < 3; ++a)
                            lines[lineOf(a, c)].insert(int(c[a]));
                }
                for (int fi = m.firstFace; fi < m.firstFace + m.numFaces; ++fi) {
                    const Face &f = faces_[fi];
                    double corners[4][3];
                    FaceCorners(f, corners);
                    std::vector<int> loop;
                    for (int i = 0; i < 4; ++i) {
                        const double *from = corners[i], *to = corners[(i + 1) % 4];
                        loop.push_back(Vertex(from));
                        int axis = from[0] != to[0] ? 0 : from[1] != to[1] ? 1 : 2;
                        const std::set<int> &on = lines[lineOf(axis, from)];
                        int lo = int(std::min(from[axis], to[axis])),
                            hi = int(std::max(from[axis], to[axis]));
                        // These bounds leave out both ends, so just the points strictly between
                        // are added. An edge from 0 to 128 with a corner at 64 gains one vertex.
                        // An edge that runs toward lower coordinates needs its points in reverse.
                        std::vector<int> between(on.upper_bound(lo), on.lower_bound(hi));
                        if (from[axis] > to[axis]) std::reverse(between.begin(), between.end());
                        for (int x : between) {
                            double p[3] = {from[0], from[1], from[2]};
                            p[axis] = x;
                            loop.push_back(Vertex(p));
                        }
                    }
                    if (loop.size() > 64) { // beyond what the engine accepts: keep the plain rectangle
                        loop.clear();
                        for (const auto &c : corners)
                            loop.push_back(Vertex(c));
                    }
                    int first = static_cast<int>(surfedges_.size());
                    for (size_t i = 0; i < loop.size(); ++i)
                        surfedges_.push_back(Edge(loop[i], loop[(i + 1) % loop.size()]));
                    w.I16(Plane(f.axis, f.coord));
                    w.I16(f.dir < 0 ? 1 : 0);
                    w.I32(first);
                    w.I16(static_cast<int>(loop.size()));
                    w.I16(f.texinfo);
                    w.Bytes(f.styles, 4);
                    // lightofs counts samples, while the file wants bytes: sample 100 starts at
                    // byte 300 in version 30, with three bytes per sample, and at byte 100 in
                    // version 29.
                    int ofs = f.lightofs < 0 ? -1 : (opt_.version == 30 ? f.lightofs * 3 : f.lightofs);
                    w.I32(ofs);
                }
            }
            lumps[kLumpFaces] = w.b;
        }
        // Edges store vertex numbers in 16 bits that are read as unsigned, so this limit is twice
        // that of the signed fields.
        if (vertices_.size() > 65535) Fail("too many vertices");
        {
            Writer w;
            for (const Model &m : models_) {
                // Nodes in the same pre-order that numbered them.
                std::vector<int> stack{m.tree.root};
                while (!stack.empty()) {
                    int n = stack.back();
                    stack.pop_back();
                    const TNode &node = m.tree.nodes[n];
                    if (node.axis < 0) continue;
                    w.I32(Plane(node.axis, node.dist));
                    for (int c = 0; c < 2; ++c) {
                        const TNode &ch = m.tree.nodes[node.child[c]];
                        // A node child is stored as its number and leaf k as -1 - k: leaf 0
                        // becomes -1 and leaf 5 becomes -6. The sign tells the two apart.
                        w.I16(ch.axis >= 0 ? ch.outIndex : -1 - ch.outIndex);
                    }
                    for (int a = 0; a < 3; ++a)
                        w.I16(ClampShort(node.lo[a]));
                    for (int a = 0; a < 3; ++a)
                        w.I16(ClampShort(node.hi[a]));
                    w.I16(node.faces.empty() ? 0 : node.faces.front());
                    w.I16(static_cast<int>(node.faces.size()));
                    stack.push_back(node.child[1]);
                    stack.push_back(node.child[0]);
                }
            }
            lumps[kLumpNodes] = w.b;
        }
        {
            Writer leaves, marks;
            int markCount = 0;
            // The shared solid leaf comes first, with no visibility and no faces. The rest follow
            // in leafOrder, which is the order of their numbers.
            leaves.I32(kContentsSolid);
            leaves.I32(-1);
            for (int k = 0; k < 6; ++k)
                leaves.I16(0);
            leaves.I16(0);
            leaves.I16(0);
            leaves.U32(0);
            for (auto [mi, n] : leafOrder) {
                const TNode &node = models_[mi].tree.nodes[n];
                leaves.I32(node.contents);
                int visofs = -1;
                // Without a visibility lump (none asked for, or too many leaves for one) every leaf
                // sees every other.
                const size_t row = static_cast<size_t>(node.outIndex - 1);
                if (mi == 0 && row < visofs_.size()) visofs = visofs_[row];
                leaves.I32(visofs);
                for (int a = 0; a < 3; ++a)
                    leaves.I16(ClampShort(node.lo[a]));
                for (int a = 0; a < 3; ++a)
                    leaves.I16(ClampShort(node.hi[a]));
                // The leaf's marks start where those of the leaf before it ended, as both are
                // written in the same loop.
                leaves.I16(markCount);
                leaves.I16(static_cast<int>(node.markFaces.size()));
                if (mi == 0)
                    leaves.Bytes(ambient_[node.outIndex - 1].data(), 4);
                else
                    leaves.U32(0);
                for (int fi : node.markFaces)
                    marks.I16(fi);
                markCount += static_cast<int>(node.markFaces.size());
                if (markCount > 32767) Fail("too many marksurfaces");
            }
            lumps[kLumpLeaves] = leaves.b;
            lumps[kLumpMarksurfaces] = marks.b;
        }
        {
            std::vector<BspClipnode> clip;
            for (Model &m : models_) {
                for (int h = 1; h <= 3; ++h) {
                    if (h > lastHull) {
                        // Version 29 has no third box; its hull-3 entry repeats hull 1, whose box it is.
                        m.headClip[h] = m.headClip[1];
                        continue;
                    }
                    const Tree &t = m.hulls[h];
                    if (t.nodes[t.root].axis < 0) {
                        // A model with nothing solid still needs a node to start from.
                        BspClipnode c{};
                        c.plane = Plane(0, 0);
                        c.children[0] = c.children[1] = static_cast<int16_t>(kContentsEmpty);
                        m.headClip[h] = static_cast<int>(clip.size());
                        clip.push_back(c);
                    } else {
                        m.headClip[h] = EmitClip(t, t.root, clip);
                    }
                }
            }
            Writer w;
            for (const BspClipnode &c : clip) {
                w.I32(c.plane);
                w.I16(c.children[0]);
                w.I16(c.children[1]);
            }
            lumps[kLumpClipnodes] = w.b;
        }
        {
            Writer w;
            for (size_t mi = 0; mi < models_.size(); ++mi) {
                const Model &m = models_[mi];
                for (int a = 0; a < 3; ++a)
                    w.F32(float(m.mins[a]));
                for (int a = 0; a < 3; ++a)
                    w.F32(float(m.maxs[a]));
                for (int a = 0; a < 3; ++a)
                    w.F32(0.0f);
                w.I32(m.tree.nodes[m.tree.root].outIndex);
                for (int h = 1; h <= 3; ++h)
                    w.I32(m.headClip[h]);
                // Number of leaves with a visibility row, so the solid leaf 0 is not counted.
                w.I32(mi == 0 ? static_cast<int>(worldLeaves_.size()) : 0);
                w.I32(m.firstFace);
                w.I32(m.numFaces);
            }
            lumps[kLumpModels] = w.b;
        }
        // Faces, nodes and clip nodes have all asked for their planes by now, so the table is
        // complete and can be checked and written.
        if (planes_.size() > 32767) Fail("too many planes");
        {
            Writer w;
            for (auto [axis, dist] : planes_) {
                for (int a = 0; a < 3; ++a)
                    w.F32(a == axis ? 1.0f : 0.0f);
                w.F32(float(dist));
                w.I32(axis);
            }
            lumps[kLumpPlanes] = w.b;
        }
        {
            Writer w;
            for (const auto &v : vertices_)
                for (int a = 0; a < 3; ++a)
                    w.F32(float(v[a]));
            lumps[kLumpVertices] = w.b;
        }
        {
            Writer w;
            for (auto [a, b] : edges_) {
                w.I16(a);
                w.I16(b);
            }
            lumps[kLumpEdges] = w.b;
            Writer s;
            for (int e : surfedges_)
                s.I32(e);
            lumps[kLumpSurfedges] = s.b;
        }
        {
            Writer w;
            for (auto [axis, miptex, flags] : texinfos_) {
                float vecs[2][4];
                TexinfoVecs(axis, vecs);
                for (int k = 0; k < 2; ++k)
                    for (int c = 0; c < 4; ++c)
                        w.F32(vecs[k][c]);
                w.I32(miptex);
                w.I32(flags);
            }
            lumps[kLumpTexinfo] = w.b;
        }
        if (opt_.version == 30) {
            lumps[kLumpLighting] = samplesRGB_;
        } else {
            // Version 29 stores one brightness per sample, so the strongest channel is used: 200,
            // 100, 0 becomes 200. The colours go to a separate buffer in the same sample order,
            // three bytes each after a head of 8 bytes.
            std::vector<uint8_t> grey(samplesRGB_.size() / 3);
            for (size_t i = 0; i < grey.size(); ++i)
                grey[i] = std::max({samplesRGB_[i * 3], samplesRGB_[i * 3 + 1], samplesRGB_[i * 3 + 2]});
            lumps[kLumpLighting] = grey;
            Writer lit;
            lit.Bytes("ZLIT", 4);
            lit.I32(1);
            lit.Bytes(samplesRGB_.data(), samplesRGB_.size());
            r.lit = lit.b;
        }
        lumps[kLumpVisibility] = vis;
        {
            std::string text;
            // Brushes are not written back; the model key set earlier ties an entity to its
            // geometry.
            for (const Entity &e : src_.entities) {
                text += "{\n";
                for (const auto &kv : e.keys)
                    text += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
                text += "}\n";
            }
            lumps[kLumpEntities].assign(text.begin(), text.end());
            // The engine reads this lump as a C string, so it needs the closing zero.
            lumps[kLumpEntities].push_back(0);
        }
        lumps[kLumpTextures] = Textures();

        Writer out;
        out.I32(opt_.version);
        size_t header = out.b.size();
        // Reserves an offset and a length for each lump, patched below when they are known.
        for (int l = 0; l < kNumLumps; ++l) {
            out.I32(0);
            out.I32(0);
        }
        // Order of the data in the file. The header slot follows from the lump's own number, so
        // the order can change as long as each lump is named once.
        const int order[kNumLumps] = {kLumpPlanes,     kLumpLeaves,   kLumpVertices,  kLumpNodes,
                                      kLumpTexinfo,    kLumpFaces,    kLumpClipnodes, kLumpMarksurfaces,
                                      kLumpSurfedges,  kLumpEdges,    kLumpModels,    kLumpLighting,
                                      kLumpVisibility, kLumpEntities, kLumpTextures};
        for (int l : order) {
            out.Pad4();
            out.PatchU32(header + 8 * l, static_cast<uint32_t>(out.b.size()));
            // The length leaves out the padding that Pad4 puts before the next lump.
            out.PatchU32(header + 8 * l + 4, static_cast<uint32_t>(lumps[l].size()));
            out.Bytes(lumps[l].data(), lumps[l].size());
        }
        r.bsp = std::move(out.b);
        Log("models " + std::to_string(models_.size()) + ", nodes " + std::to_string(nodeCount) +
            ", leaves " + std::to_string(leafCount) + ", faces " + std::to_string(faces_.size()) +
            ", clip nodes " + std::to_string(lumps[kLumpClipnodes].size() / 8) + ", light samples " +
            std::to_string(samplesRGB_.size() / 3) + ", vis bytes " + std::to_string(vis.size()) +
            (sealed_ ? ", sealed" : ", leaked: outside kept empty"));
        r.ok = true;
    } catch (const CompileError &e) {
        r.ok = false;
        r.error = e.message;
    }
    r.log = log_;
    return r;
}

// Seeds the noise from the name, so a texture looks the same in every build. The unsigned cast
// keeps the result independent of whether char is signed.
uint32_t Hash(const std::string &s) {
    uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// Depends on its arguments alone, and unsigned arithmetic wraps without undefined behaviour. The
// shifts bring high bits down, because callers use just the low bits or a small remainder.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

} // namespace

// A new Compiler per call keeps the tables of one map out of the next.
Result Compile(const std::string &mapText, const Options &options) {
    Compiler c(options);
    return c.Run(mapText);
}

std::string LitFileName(const std::string &bspPath) {
    // Cuts the file name at its first dot, not its last: maps/a.b.bsp becomes maps/a.lit. The
    // search starts after the last slash, so a dot in a directory name is left alone, as in
    // v1.2/start.bsp, which becomes v1.2/start.lit.
    size_t slash = bspPath.find_last_of('/');
    size_t dot = bspPath.find('.', slash == std::string::npos ? 0 : slash + 1);
    return (dot == std::string::npos ? bspPath : bspPath.substr(0, dot)) + ".lit";
}

// The game's own palette, so that version-29 textures and version-30 palettes show the same colours.
std::vector<uint8_t> MapPalette() {
    return palette::GamePalette();
}

namespace {

enum class Pattern { Bricks, Blocks, Panels, Planks, Tiles, Checker, Rough };

// How a texture looks: its colour ramp (a second one for the checker's other squares) and pattern.
struct Look {
    int ramp, ramp2;
    Pattern pattern;
};

// The look a texture's name asks for: the first of these words found in the name decides, so
// "stonefloor" is stone and "floor_metal" metal. A name with none of them is plain grey.
Look LookOf(const std::string &name) {
    // The order of the table decides between words: sandstone matches stone before sand and gets
    // tan blocks, and brickwall gets bricks. A new word must be placed with this in mind.
    static const struct {
        const char *word;
        Look look;
    } words[] = {
        {"brick", {palette::kRed, palette::kRed, Pattern::Bricks}},
        {"stone", {palette::kTan, palette::kTan, Pattern::Blocks}},
        {"rock", {palette::kTan, palette::kTan, Pattern::Rough}},
        {"metal", {palette::kSky, palette::kSky, Pattern::Panels}},
        {"steel", {palette::kSky, palette::kSky, Pattern::Panels}},
        {"tech", {palette::kBlue, palette::kBlue, Pattern::Panels}},
        {"wood", {palette::kBrown, palette::kBrown, Pattern::Planks}},
        {"plank", {palette::kBrown, palette::kBrown, Pattern::Planks}},
        {"crate", {palette::kBrown, palette::kBrown, Pattern::Planks}},
        {"grass", {palette::kGreen, palette::kGreen, Pattern::Rough}},
        {"moss", {palette::kMoss, palette::kMoss, Pattern::Rough}},
        {"dirt", {palette::kBrown, palette::kBrown, Pattern::Rough}},
        {"mud", {palette::kBrown, palette::kBrown, Pattern::Rough}},
        {"ground", {palette::kBrown, palette::kBrown, Pattern::Rough}},
        {"sand", {palette::kGold, palette::kGold, Pattern::Rough}},
        {"tile", {palette::kGrey, palette::kGrey, Pattern::Tiles}},
        {"floor", {palette::kGrey, palette::kTan, Pattern::Checker}},
        {"ceil", {palette::kBrown, palette::kBrown, Pattern::Planks}},
        {"wall", {palette::kGrey, palette::kGrey, Pattern::Blocks}},
        {"door", {palette::kGrey, palette::kGrey, Pattern::Panels}},
        {"step", {palette::kTan, palette::kTan, Pattern::Blocks}},
        {"ledge", {palette::kTan, palette::kTan, Pattern::Blocks}},
        {"trim", {palette::kGold, palette::kGold, Pattern::Panels}},
    };
    for (const auto &w : words)
        if (name.find(w.word) != std::string::npos) return w.look;
    return {palette::kGrey, palette::kGrey, Pattern::Rough};
}

} // namespace

std::vector<uint8_t> TexturePixels(const std::string &name, int width, int height) {
    // One palette number per pixel, row by row. A negative size counts as 0 and gives an empty
    // image. The result depends on the name and the size alone.
    std::vector<uint8_t> px(size_t(std::max(width, 0)) * std::max(height, 0));
    uint32_t h = Hash(name);
    Look look = LookOf(name);
    bool sky = IsSkyTexture(name), liquid = IsLiquidTexture(name);
    if (liquid)
        look.ramp = name.find("lava") != std::string::npos    ? palette::kFire
                    : name.find("slime") != std::string::npos ? palette::kGreen
                                                              : palette::kBlue;
    // Sky and liquid names override the ramp from the word table, and their pattern is not used:
    // the branches below handle them before the switch.
    if (sky) look.ramp = palette::kSky;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int shade, ramp = look.ramp;
            uint32_t n = Noise(uint32_t(x), uint32_t(y), h) & 3;
            if (sky) {
                // The right half is the far layer, the left half the near one (index 0 is clear).
                bool nearLayer = x < width / 2;
                int wave = static_cast<int>(4 * std::sin((x + y * 0.5) * 0.2) + 4 * std::cos(y * 0.15));
                // On a negative wave, wave & 3 still gives 0 to 3 in two's complement, so the far
                // layer has shades 5 to 8. The near layer has 12 or 13 where the wave passes 2 and
                // is clear elsewhere.
                shade = nearLayer ? (wave > 2 ? 12 + (n & 1) : 0) : 5 + (wave & 3);
                if (nearLayer && shade == 0) {
                    px[size_t(y) * width + x] = 0;
                    continue;
                }
            } else if (liquid) {
                shade = 6 + static_cast<int>(3 * std::sin(x * 0.3) + 2 * std::cos(y * 0.25)) + int(n & 1);
            } else {
                switch (look.pattern) {
                case Pattern::Bricks: { // 16 x 8 bricks in grey mortar, every row shifted by half
                    int row = y / 8, off = (row & 1) * 8;
                    bool mortar = (y % 8) == 7 || ((x + off) % 16) == 15;
                    if (mortar) ramp = palette::kGrey;
                    // The second noise is taken per brick, not per pixel, so a brick has one base
                    // tone, and n adds grain. Together they give 7 to 12.
                    shade =
                        mortar ? 5 : 7 + int(n) + int(Noise(uint32_t((x + off) / 16), uint32_t(row), h) % 3);
                    break;
                }
                case Pattern::Blocks: { // large dressed stones of uneven tone
                    int row = y / 16, off = (row & 1) * 16;
                    bool joint = (y % 16) == 15 || ((x + off) % 32) == 31;
                    int tone = int(Noise(uint32_t((x + off) / 32), uint32_t(row), h) % 4);
                    shade = joint ? 3 : 6 + tone + int(n & 1);
                    break;
                }
                case Pattern::Panels: { // 32 x 32 plates with a lit top-left edge and rivets
                    int u = x % 32, v = y % 32;
                    bool rivet = (u == 3 || u == 28) && (v == 3 || v == 28);
                    // Rivets are tested before the edges, and the lit edge before the dark one, so
                    // the corners at (31, 0) and (0, 31) are lit.
                    shade = rivet ? 13 : u == 0 || v == 0 ? 11 : u == 31 || v == 31 ? 3 : 8 + int(n & 1);
                    break;
                }
                case Pattern::Planks: { // boards 8 high with a grain and dark gaps
                    int board = y / 8;
                    // The end joint moves by 23 pixels per board, so joints of neighbouring boards
                    // do not line up: board 0 has it at x = 0, board 1 at x = 41, since 41 + 23 =
                    // 64.
                    bool gap = (y % 8) == 7 || ((x + board * 23) % 64) == 0;
                    int grain = int(2 * std::sin((x + board * 11) * 0.35 + (y % 8) * 0.8));
                    shade = gap ? 2 : 7 + grain + int(Noise(0, uint32_t(board), h) % 3);
                    break;
                }
                case Pattern::Tiles: {
                    bool edge = (x % 16) == 0 || (y % 16) == 0;
                    shade = edge ? 4 : (((x / 16) + (y / 16)) & 1 ? 9 : 11) + int(n & 1);
                    break;
                }
                case Pattern::Checker: { // flagstones of two colours
                    bool edge = (x % 16) == 0 || (y % 16) == 0;
                    if (((x / 16) + (y / 16)) & 1) ramp = look.ramp2;
                    shade = edge ? 3 : 8 + int(n & 1);
                    break;
                }
                case Pattern::Rough:
                // Halving x and y makes speckles of 2 x 2 pixels with shades 6 to 11.
                default: shade = 6 + int(Noise(uint32_t(x / 2), uint32_t(y / 2), h) % 6); break;
                }
            }
            // A ramp is used with shades 0 to 15, so the clamp holds whatever the patterns add up
            // to.
            px[size_t(y) * width + x] = static_cast<uint8_t>(palette::Shade(ramp, std::clamp(shade, 0, 15)));
        }
    return px;
}

} // namespace mapc
