// The interpreter against two reference interpreters running the same algorithm in the same run:
// LuaJIT with its compiler switched off ("luajit -joff", the fastest plain interpreter at hand) and
// Lua 5.4, both Debian's, as subprocesses. Each loop reports nanoseconds per iteration, best of several
// rounds on either side (the machine may be busy), timed as processor time on both sides (os.clock).
//
//   arith   acc = acc + i; i = i + 1 while i < n
//   calls   i = inc(i) while i < n, inc(x) returning x + 1
//   vector  p = p + v * k on 3-vectors (Lua: three numbers, as a Lua program would keep them)
//   game    a frame of movers: find each entity of class "mover" among the edicts (half of them
//           are), then from its velocity vlen and normalize, move its origin by the unit vector times
//           the length times the frame time, and decrement its health; one iteration is one mover.
#include "core.h"
#include "server.h"
#include "progasm.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Processor time, as Lua's os.clock measures its side: other processes on the machine do not count.
double Now() {
    return (double)std::clock() / CLOCKS_PER_SEC;
}

const char *kProgram = R"(
include "engine.qasm"
global float n
global float acc
global string mover = "mover"
global string still = "static"
global vector vp
global vector vv = '0.5 0.25 0.125'
global float vk = 0.75
builtin normalize(vector v) = 9
builtin vlen(vector v) = 12
builtin find(entity start, field f, string s) = 18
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
function vector() {
    local float i
    local float t
    local vector d
    store_f 0, i
    store_v '0 0 0', vp
loop:
    mul_vf vv, vk, d
    add_v vp, d, vp
    add_f i, 1, i
    lt i, n, t
    if t, loop
}
function game() {
    local float frame
    local entity e
    local vector vel
    local vector org
    local float k
    local float h
    local float t
    local pointer p
    store_f 0, frame
    store_f 0, acc
nextframe:
    store_ent world, e
nextent:
    store_ent e, parm1
    store_fld .classname, parm2
    store_s mover, parm3
    call3 find
    store_ent retval, e
    not_ent e, t
    if t, endframe
    indirect_v e, .velocity, vel
    store_v vel, parm1
    call1 vlen
    mul_f retval, frametime, k
    store_v vel, parm1
    call1 normalize
    mul_vf retval, k, vel
    indirect_v e, .origin, org
    add_v org, vel, org
    address e, .origin, p
    storep_v org, p
    indirect_f e, .health, h
    sub_f h, 1, h
    address e, .health, p
    storep_f h, p
    add_f acc, 1, acc
    goto nextent
endframe:
    add_f frame, 1, frame
    lt frame, n, t
    if t, nextframe
}
)";

const char *kLua = R"lua(
local sqrt = math.sqrt
local function inc(x) return x + 1.0 end
local function arith(n) local acc, i = 0.0, 0.0 repeat acc = acc + i; i = i + 1.0 until not (i < n) return acc end
local function calls(n) local i = 0.0 repeat i = inc(i) until not (i < n) return i end
local function vector(n)
  local px, py, pz, vx, vy, vz, k, i = 0.0, 0.0, 0.0, 0.5, 0.25, 0.125, 0.75, 0.0
  repeat
    local dx, dy, dz = vx * k, vy * k, vz * k
    px, py, pz = px + dx, py + dy, pz + dz
    i = i + 1.0
  until not (i < n)
  return px
end
local NE = 2 * MOVERS
local world = {num = 0, free = false, classname = "worldspawn"}
local E = {[0] = world}
for i = 1, NE do
  E[i] = {num = i, free = false, classname = (i % 2 == 0) and "mover" or "static",
          ox = 0.0, oy = 0.0, oz = 0.0, vx = i * 3.0, vy = 40.0 - i, vz = 10.0, health = 100.0}
end
local function find(start, field, value)
  for i = start.num + 1, NE do
    local e = E[i]
    if not e.free and e[field] == value then return e end
  end
  return world
end
local function vlen(x, y, z) return sqrt(x * x + y * y + z * z) end
local function normalize(x, y, z)
  local l = sqrt(x * x + y * y + z * z)
  if l == 0 then return 0.0, 0.0, 0.0 end
  l = 1 / l
  return x * l, y * l, z * l
end
local frametime = 0.05
local function game(n)
  local count, frame = 0.0, 0.0
  repeat
    local e = find(world, "classname", "mover")
    while e ~= world do
      local vx, vy, vz = e.vx, e.vy, e.vz
      local k = vlen(vx, vy, vz) * frametime
      local dx, dy, dz = normalize(vx, vy, vz)
      e.ox, e.oy, e.oz = e.ox + dx * k, e.oy + dy * k, e.oz + dz * k
      e.health = e.health - 1.0
      count = count + 1.0
      e = find(e, "classname", "mover")
    end
    frame = frame + 1.0
  until not (frame < n)
  return count
end
local loops = {arith = arith, calls = calls, vector = vector, game = game}
-- One round per line read ("name n repeats"), its processor time written back.
local s = 0
for line in io.lines() do
  local name, n, repeats = line:match("(%S+) (%d+) (%d+)")
  local f = loops[name]
  local t0 = os.clock()
  for r = 1, tonumber(repeats) do s = s + f(tonumber(n)) end
  io.write(string.format("%.6f\n", os.clock() - t0))
  io.flush()
end
)lua";

struct Loop {
    const char *name;
    int iters;   // the argument n of one call; each call stays below the runaway limit
    int perIter; // iterations per unit of n (the movers of one frame)
    int repeats; // calls per round
};
constexpr int kMovers = 64;
// A round of ours takes some 20 ms.
const Loop kLoops[] = {
    {"arith", 200000, 1, 20},
    {"calls", 120000, 1, 10},
    {"vector", 150000, 1, 15},
    {"game", 200, kMovers, 2},
};
constexpr int kRounds = 25;

// Half the edicts after the world are movers, the others a class the search passes over.
void SetUpEdicts() {
    pr_edictfields = pr_sets[PR_SET_SERVER].entityfields;
    pr_edictstride = 4 * pr_edictfields;
    ED_AllocateArray();
    sv.num_edicts = 2 * kMovers + 1;
    const int32_t mover = pr_globals[PR_FindGlobalDef("mover")->ofs].i;
    const int32_t still = pr_globals[PR_FindGlobalDef("still")->ofs].i;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        e->free = 0;
        PrWord *v = ED_Vars(e);
        v[EV_CLASSNAME].i = i % 2 == 0 ? mover : still;
        v[PR_FindFieldDef("velocity")->ofs].f = i * 3.0f;
        v[PR_FindFieldDef("velocity")->ofs + 1].f = 40.0f - i;
        v[PR_FindFieldDef("velocity")->ofs + 2].f = 10.0f;
        v[EV_HEALTH].f = 100;
    }
    pr_globals[GLOBAL_FRAMETIME].f = 0.05f;
}

// Seconds of one round of ours.
double RoundOurs(const Loop &loop) {
    const int fn = (int)(PR_FindFunctionByName(loop.name) - pr_functions);
    pr_globals[PR_FindGlobalDef("n")->ofs].f = (float)loop.iters;
    double t0 = Now();
    for (int r = 0; r < loop.repeats; r++)
        PR_ExecuteProgram(fn);
    return Now() - t0;
}

// A reference interpreter running the Lua script as a child process: it runs one round for each
// line it reads and answers with the round's time.
struct Reference {
    const char *name;
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;

    bool Start(const char *const *command, const std::string &scriptPath) {
        int in[2], out[2];
        // Close-on-exec: a later child must not hold this one's input open (it would never see the end).
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, 2);
            std::vector<const char *> argv(command, command + 8);
            *std::find(argv.begin(), argv.end(), nullptr) = scriptPath.c_str();
            execvp(argv[0], (char *const *)argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        return pid > 0 && to && from;
    }
    // Seconds of one round, or a negative value when the interpreter is not there or failed.
    double Round(const Loop &loop) {
        if (!to || !from) return -1;
        fprintf(to, "%s %d %d\n", loop.name, loop.iters, loop.repeats);
        fflush(to);
        double seconds;
        if (fscanf(from, "%lf", &seconds) != 1 || seconds <= 0) {
            Stop();
            return -1;
        }
        return seconds;
    }
    void Stop() {
        if (to) fclose(to);
        if (from) fclose(from);
        to = from = nullptr;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

void Report(const char *loop, const char *refName, double ours, double ref) {
    if (ref <= 0)
        printf("bench vm_%s_%s: %s is not available (ours %.2f ns)\n", loop, refName, refName, ours);
    else
        printf("bench vm_%s_%s: ratio %.2f (%.2f ns vs %.2f ns)\n", loop, refName, ref / ours, ours, ref);
}

} // namespace

// With a loop's name as argument only that loop runs, and only ours (for a profiler).
int main(int argc, char **argv) {
    const char *only = argc > 1 ? argv[1] : nullptr;
    static char empty[] = "";
    static char *args[] = {empty, nullptr};
    COM_SetupArgs(args, 1);
    static std::vector<byte> heap((size_t)64 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    PR_RegisterStandardBuiltins();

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
    SetUpEdicts();

    // The script, with the edicts of the game loop, written once for both interpreters.
    std::string script = kLua;
    for (size_t at; (at = script.find("MOVERS")) != std::string::npos;)
        script.replace(at, 6, std::to_string(kMovers));
    char path[] = "/tmp/sardovin_vm_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script.data(), script.size()) != (ssize_t)script.size()) {
        fprintf(stderr, "vm_bench: cannot write the Lua script\n");
        return 1;
    }
    close(fd);
    signal(SIGPIPE, SIG_IGN); // a reference that is not installed closes its end at once
    static const char *const kLuajit[8] = {"luajit", "-joff", nullptr};
    static const char *const kLua54[8] = {"lua5.4", nullptr};
    Reference refs[2] = {{"luajit"}, {"lua5.4"}};
    if (!only) {
        refs[0].Start(kLuajit, path);
        refs[1].Start(kLua54, path);
    }

    for (const Loop &loop : kLoops) {
        if (only && strcmp(only, loop.name)) continue;
        // Rounds of each in turn, the best of each kept: a burst of load elsewhere on the machine
        // then falls on a few rounds of every side, not on all the rounds of one.
        RoundOurs(loop); // warm-up
        double best[3] = {1e30, 1e30, 1e30};
        for (Reference &ref : refs)
            ref.Round(loop);
        for (int round = 0; round < kRounds; round++) {
            best[0] = std::min(best[0], RoundOurs(loop));
            for (int k = 0; k < 2; k++)
                if (double t = refs[k].Round(loop); t > 0) best[k + 1] = std::min(best[k + 1], t);
        }
        const double iterations = (double)loop.repeats * loop.iters * loop.perIter;
        double ns[3];
        for (int k = 0; k < 3; k++)
            ns[k] = best[k] < 1e30 ? best[k] * 1e9 / iterations : -1;
        if (only) {
            printf("vm_%s: %.2f ns\n", loop.name, ns[0]);
            continue;
        }
        Report(loop.name, "luajit", ns[0], ns[1]);
        Report(loop.name, "lua5.4", ns[0], ns[2]);
    }
    for (Reference &ref : refs)
        ref.Stop();
    remove(path);
    return 0;
}
