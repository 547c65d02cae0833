// The interpreter's statement rate on a tight arithmetic loop and on a function-call loop, each
// against Lua 5.4 running the same algorithm in the same run (Debian's lua5.4 as a subprocess).
//
// Lua's rate counts the instructions its 5.4 compiler emits for the loop as "luac5.4 -l" lists
// them (the metamethod fallbacks that the fast path skips not counted):
//   arith: ADD, ADDK, LT, JMP                                   4 per iteration (ours: 4 statements)
//   calls: GETUPVAL, MOVE, CALL, ADDK, RETURN1, MOVE, LT, JMP   8 per iteration (ours: 7 statements)
#include "core.h"
#include "server.h"
#include "progasm.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Processor time, as Lua's os.clock measures its side: other processes on the machine do not count.
double Now() {
    return (double)std::clock() / CLOCKS_PER_SEC;
}

const char *kProgram = R"(
include "engine.qasm"
global float n
global float acc
function arith() {
    local float i
    local float t
    store_f 0, i
    store_f 0, acc
loop:
    add_f acc, i, acc
    add_f i, 1, i
    lt i, n, t
    if t, loop
}
function inc(float x) {
    local float y
    add_f x, 1, y
    return y
}
function calls() {
    local float i
    local float t
    store_f 0, i
loop:
    store_f i, parm1
    call1 inc
    store_f retval, i
    lt i, n, t
    if t, loop
    store_f i, acc
}
)";

const char *kLua = R"(
local function inc(x) return x + 1.0 end
local function arith(n) local acc, i = 0.0, 0.0 repeat acc = acc + i; i = i + 1.0 until not (i < n) return acc end
local function calls(n) local i = 0.0 repeat i = inc(i) until not (i < n) return i end
local f = (WHICH == "arith") and arith or calls
local t0 = os.clock()
local s = 0
for r = 1, REPEATS do s = s + f(ITERS) end
io.write(string.format("%.6f %.1f\n", os.clock() - t0, s))
)";

constexpr int kRepeats = 150;
// Each call stays below the runaway limit of a million statements.
constexpr int kIters[2] = {200000, 120000};
constexpr int kOurStatements[2] = {4, 7};
constexpr int kLuaOps[2] = {4, 8};
const char *const kNames[2] = {"arith", "calls"};

double TimeOurs(int which) {
    ProgFunction *f = PR_FindFunctionByName(kNames[which]);
    ProgDef *n = PR_FindGlobalDef("n");
    pr_globals[n->ofs].f = (float)kIters[which];
    PR_ExecuteProgram((int)(f - pr_functions)); // warm-up
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (int r = 0; r < kRepeats; r++)
            PR_ExecuteProgram((int)(f - pr_functions));
        best = std::min(best, Now() - t0);
    }
    return best;
}

// Seconds Lua needs for the same work, or a negative value when lua5.4 cannot run.
double TimeLua(int which) {
    std::string script = kLua;
    auto replace = [&](const std::string &from, const std::string &to) {
        for (size_t at; (at = script.find(from)) != std::string::npos;)
            script.replace(at, from.size(), to);
    };
    replace("WHICH", std::string("\"") + kNames[which] + "\"");
    replace("REPEATS", std::to_string(kRepeats));
    replace("ITERS", std::to_string(kIters[which]));
    char path[] = "/tmp/sardovin_vm_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    FILE *f = fdopen(fd, "w");
    fputs(script.c_str(), f);
    fclose(f);
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        std::string cmd = std::string("lua5.4 ") + path + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        double seconds = -1;
        if (p) {
            if (fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            pclose(p);
        }
        if (seconds < 0) {
            remove(path);
            return -1;
        }
        best = std::min(best, seconds);
    }
    remove(path);
    return best;
}

} // namespace

int main() {
    static char empty[] = "";
    static char *argv[] = {empty, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)64 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();

    progasm::Result r = progasm::Assemble(kProgram, {SARDOVIN_SOURCE_DIR "/tools/progs"}, "bench.qasm");
    if (!r.ok) {
        fprintf(stderr, "vm_bench: %s\n", r.error.c_str());
        return 1;
    }
    if (!PR_LoadProgsetFromMemory("bench.dat", r.bytes.data(), (int)r.bytes.size(), PR_SET_SERVER,
                                  PROG_LAYOUT_STANDARD)) {
        fprintf(stderr, "vm_bench: program refused\n");
        return 1;
    }

    for (int which = 0; which < 2; which++) {
        double ours = TimeOurs(which);
        double oursRate = (double)kRepeats * kIters[which] * kOurStatements[which] / ours;
        double lua = TimeLua(which);
        if (lua <= 0) {
            printf("bench vm_%s: lua5.4 is not available; %.0f stmts/s\n", kNames[which], oursRate);
            continue;
        }
        double luaRate = (double)kRepeats * kIters[which] * kLuaOps[which] / lua;
        printf("bench vm_%s: ratio %.2f (%.0f stmts/s vs %.0f ops/s)\n", kNames[which], oursRate / luaRate,
               oursRate, luaRate);
    }
    return 0;
}
