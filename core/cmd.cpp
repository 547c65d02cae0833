// Command buffer, commands and aliases.
#include "core.h"
#include "client.h"
#include "render.h"
#include <cstring>
#include <string>
#include <vector>

enum {
    CBUF_SIZE = 32768,
    CMD_LINE_SIZE = 1024, // a command line or an alias value: 1023 characters and the terminator
    CMD_MAX_ARGS = 80,
    CMD_ALIAS_NAME = 32,
    // A queue still crowded after this many runs in a row is looping: its runaway text is dropped, or
    // it would stay ahead of every typed and bound command for good.
    CBUF_MAX_CROWDED_RUNS = 4,
    // Nested buffer runs (a game program running queued text from inside a command) stop here.
    CBUF_MAX_NESTED_RUNS = 8,
};

struct CmdEntry {
    CmdEntry *next;
    const char *name;
    xcommand_t handler;
};

struct CmdAlias {
    CmdAlias *next;
    char name[CMD_ALIAS_NAME];
    char *value;
};

// The words of the line being executed.
struct CmdLine {
    int argc = 0;
    char *argv[CMD_MAX_ARGS] = {};
    char *args = nullptr;
};

// One queue of command text. The text the server sends waits in a queue of its own, so that every
// line it holds, and every line those lines queue, runs marked as the server's.
struct CmdQueue {
    sizebuf text;
    int fromServer;
    int crowdedRuns; // runs in a row that ended on the line cap
    // Bytes at the end of the queue that were queued from outside a run and have not been reached
    // by the crowded runs: what was typed or bound behind a loop, kept when the loop is dropped.
    int waiting;
    // The queue is text.cursize bytes from this offset: a line run leaves the queue by moving the
    // offset, not the rest of the text, so a frame of thousands of lines costs no more than their
    // length.
    int start;
};

int cmd_argc;
char *cmd_args;
CmdSource cmd_source = src_command;
int cmd_fromServer;
int cmd_wait;
int cbuf_maxLinesPerRun = 4096;

static CmdQueue cbuf_local;
static CmdQueue cbuf_server = {{}, 1, 0, 0};
static CmdEntry *cmd_functions;
static CmdAlias *cmd_alias;
static char *cmd_argv[CMD_MAX_ARGS];
static int cmd_executeDepth;
static int cbuf_runDepth;
static int cbuf_prependReported; // an overflowing prepend was reported in this frame's run

static int Cmd_NamesEqualNoCase(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return 0;
        if (!ca) return 1;
    }
}

static void Cmd_FreeArgs() {
    for (int i = 0; i < cmd_argc; i++) {
        Z_Free(cmd_argv[i]);
        cmd_argv[i] = nullptr;
    }
    cmd_argc = 0;
    cmd_args = nullptr;
}

static void Cmd_SaveLine(CmdLine *saved) {
    saved->argc = cmd_argc;
    memcpy(saved->argv, cmd_argv, sizeof cmd_argv);
    saved->args = cmd_args;
    memset(cmd_argv, 0, sizeof cmd_argv);
    cmd_argc = 0;
    cmd_args = nullptr;
}

static void Cmd_RestoreLine(const CmdLine *saved) {
    Cmd_FreeArgs();
    cmd_argc = saved->argc;
    memcpy(cmd_argv, saved->argv, sizeof cmd_argv);
    cmd_args = saved->args;
}

// ---------------------------------------------------------------------------------------------
// Commands held back
//
// A command that tears down what a running game program stands on (its program set, the edicts, the
// server) must not run under it. The hook names such commands while that is so; their lines wait here
// and go ahead of the buffer when the next outermost buffer run starts.

static int (*cmd_holdHook)(const char *name);
// One held text per queue, so a held line keeps the source it came from.
static std::string cmd_heldText[2];

void Cmd_SetHoldHook(int (*hook)(const char *name)) {
    cmd_holdHook = hook;
}

static bool Cmd_HoldLine(const char *name, const char *line) {
    if (!cmd_holdHook || !cmd_holdHook(name)) return false;
    std::string &heldText = cmd_heldText[cmd_fromServer ? 1 : 0];
    size_t length = strlen(line) + 1;
    if (heldText.size() + length >= CBUF_SIZE)
        Con_PrintFormatted("Cmd_ExecuteText: \"%s\" dropped, too many commands wait\n", name);
    else
        heldText.append(line).append("\n");
    return true;
}

static void Cmd_ReleaseHeld() {
    int outerFromServer = cmd_fromServer;
    for (int fromServer = 0; fromServer < 2; fromServer++) {
        if (cmd_heldText[fromServer].empty()) continue;
        std::string held;
        held.swap(cmd_heldText[fromServer]);
        cmd_fromServer = fromServer;
        Cbuf_PrependText(held.c_str());
    }
    cmd_fromServer = outerFromServer;
}

// ---------------------------------------------------------------------------------------------
// The command buffer

static void Cbuf_InitQueue(CmdQueue *q) {
    q->text.allowoverflow = 0;
    q->text.overflowed = 0;
    q->text.data = (byte *)Hunk_AllocName(CBUF_SIZE, "sizebuf");
    q->text.maxsize = CBUF_SIZE;
    q->text.cursize = 0;
    q->crowdedRuns = 0;
    q->waiting = 0;
    q->start = 0;
}

void Cbuf_Init() {
    Cbuf_InitQueue(&cbuf_local);
    Cbuf_InitQueue(&cbuf_server);
}

// Text queued while a line from the server runs belongs to the server too.
static CmdQueue *Cbuf_CurrentQueue() {
    return cmd_fromServer ? &cbuf_server : &cbuf_local;
}

static void Cbuf_Append(CmdQueue *q, const char *text) {
    if (!text) return;
    sizebuf &buf = q->text;
    size_t length = strlen(text);
    if (!buf.data || (size_t)buf.cursize + length >= (size_t)buf.maxsize) {
        Con_PrintFormatted("Cbuf_AddText: overflow\n");
        return;
    }
    if ((size_t)q->start + buf.cursize + length > (size_t)buf.maxsize) {
        memmove(buf.data, buf.data + q->start, (size_t)buf.cursize);
        q->start = 0;
    }
    memcpy(buf.data + q->start + buf.cursize, text, length);
    buf.cursize += (int)length;
    // Text that a running line adds is the run's own output; only text from outside (typed, bound,
    // received) waits to be kept. Kept text must stay the end of the queue, so a run's own addition
    // behind it gives the keeping up.
    if (cbuf_runDepth > 0)
        q->waiting = 0;
    else
        q->waiting += (int)length;
}

void Cbuf_AddText(const char *text) {
    Cbuf_Append(Cbuf_CurrentQueue(), text);
}

void Cbuf_AddServerText(const char *text) {
    Cbuf_Append(&cbuf_server, text);
}

void Cbuf_PrependText(const char *text) {
    if (!text) return;
    CmdQueue *q = Cbuf_CurrentQueue();
    sizebuf &buf = q->text;
    size_t length = strlen(text);
    // Text that cannot go ahead of the queue whole is dropped: a script or a server could otherwise
    // stop the program by filling the buffer.
    if (!buf.data || (size_t)buf.cursize + length > (size_t)buf.maxsize) {
        // A loop that keeps overflowing says so once a frame, not once a line.
        if (!cbuf_prependReported)
            Con_PrintFormatted("Cbuf_PrependText: overflow, %zu characters dropped\n", length);
        if (cbuf_runDepth > 0) cbuf_prependReported = 1;
        return;
    }
    if (length > (size_t)q->start) { // no room ahead: the queue moves to the buffer's end
        int end = buf.maxsize - buf.cursize;
        memmove(buf.data + end, buf.data + q->start, (size_t)buf.cursize);
        q->start = end;
    }
    q->start -= (int)length;
    memcpy(buf.data + q->start, text, length);
    buf.cursize += (int)length;
}

// The end of the first line: a ';' or a newline outside quotes. The first kind of quote in a line is
// the one that quotes; a newline inside quotes becomes a space and the line goes on.
static int Cbuf_FindLineEnd(char *text, int size) {
    int doubles = 0, singles = 0;
    for (int i = 0; i < size; i++) {
        char c = text[i];
        if (c == '"' && !singles)
            doubles++;
        else if (c == '\'' && !doubles)
            singles++;
        bool quoted = (doubles & 1) || (singles & 1);
        if (!quoted && (c == ';' || c == '\n')) return i;
        if (quoted && c == '\n') text[i] = ' ';
    }
    return size;
}

// Everything that marks a run in progress is put back however the run ends: a recoverable error
// thrown by one of its lines leaves through here too.
struct CbufRunGuard {
    int outerFromServer;
    CbufRunGuard() : outerFromServer(cmd_fromServer) {
        if (!cbuf_runDepth) cbuf_prependReported = 0;
        cbuf_runDepth++;
    }
    ~CbufRunGuard() {
        cbuf_runDepth--;
        cmd_fromServer = outerFromServer;
        if (!cbuf_runDepth) cbuf_prependReported = 0;
    }
};

// A queue that was still crowded after several runs in a row is looping: its runaway front is
// dropped, and what was queued from outside behind it is kept.
static void Cbuf_DropLoop(CmdQueue *q) {
    sizebuf &buf = q->text;
    int keep = q->waiting < buf.cursize ? q->waiting : buf.cursize;
    int dropped = buf.cursize - keep;
    buf.cursize = keep;
    q->start = keep ? q->start + dropped : 0;
    q->crowdedRuns = 0;
    Con_PrintFormatted("Cbuf_RunQueued: %s kept looping for %d frames, %d characters dropped\n",
                       q->fromServer ? "server commands" : "commands", CBUF_MAX_CROWDED_RUNS, dropped);
}

// Runs one queue's lines; true when it stopped on the line cap.
static bool Cbuf_RunQueue(CmdQueue *q) {
    sizebuf &buf = q->text;
    int lines = 0;
    while (buf.cursize > 0) {
        char *text = (char *)buf.data + q->start;
        int end = Cbuf_FindLineEnd(text, buf.cursize);
        // Empty lines cost nothing and cannot feed themselves; they do not count towards the cap.
        if (end > 0 && lines++ >= cbuf_maxLinesPerRun) {
            if (!q->crowdedRuns) Con_PrintFormatted("Cbuf_RunQueued: too many commands in one frame\n");
            return true;
        }

        // The line is a local copy: a nested run from inside the command must not overwrite the
        // text that this line's arguments point into.
        char line[CMD_LINE_SIZE];
        int length = end;
        if (length > CMD_LINE_SIZE - 1) {
            Con_PrintFormatted("Cbuf_RunQueued: command line of %d characters cut to %d\n", length,
                               CMD_LINE_SIZE - 1);
            length = CMD_LINE_SIZE - 1;
        }
        memcpy(line, text, (size_t)length);
        line[length] = 0;

        int consumed = end < buf.cursize ? end + 1 : end;
        buf.cursize -= consumed;
        q->start = buf.cursize ? q->start + consumed : 0;
        if (q->waiting > buf.cursize) q->waiting = buf.cursize;

        cmd_fromServer = q->fromServer;
        Cmd_ExecuteText(src_command, line);

        if (cmd_wait) {
            cmd_wait = 0;
            break;
        }
    }
    return false;
}

void Cbuf_RunQueued() {
    if (cbuf_runDepth >= CBUF_MAX_NESTED_RUNS) return;
    bool outermost = cbuf_runDepth == 0;
    if (outermost) Cmd_ReleaseHeld();
    CbufRunGuard guard;
    for (CmdQueue *q : {&cbuf_local, &cbuf_server}) {
        bool crowded = Cbuf_RunQueue(q);
        // Only whole frames count: a nested run from inside a command is part of its frame's run.
        if (!outermost) continue;
        if (!crowded) {
            q->crowdedRuns = 0;
            q->waiting = q->text.cursize;
        } else if (++q->crowdedRuns >= CBUF_MAX_CROWDED_RUNS) {
            Cbuf_DropLoop(q);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Splitting and executing lines

void Cmd_SplitLine(const char *line) {
    Cmd_FreeArgs();
    if (!line) return;
    const char *text = line;
    bool singleQuoted = false;
    for (;;) {
        // High bytes count as spaces here; a newline is looked at below.
        for (unsigned char c; (c = (unsigned char)*text) && c != '\n' && (c <= ' ' || c >= 0x80);)
            text++;
        if (*text == '\'') singleQuoted = !singleQuoted;
        if (*text == '\n') {
            if (!singleQuoted) break;
            text++;
            continue;
        }
        if (!*text) break;
        if (cmd_argc == 1) cmd_args = (char *)text;
        const char *next = COM_NextToken(text);
        if (!next) break;
        if (next == text) break; // the tokenizer made no progress: nothing more to read
        text = next;
        if (cmd_argc < CMD_MAX_ARGS) cmd_argv[cmd_argc++] = Str_ZoneCopy(com_token);
    }
}

const char *Cmd_ArgAt(int index) {
    if (index < 0 || index >= cmd_argc) return "";
    return cmd_argv[index];
}

// A command run from inside another command (a game program running console text, a stuffed
// command run at once) must leave the outer command's words in place for when it resumes.
struct CmdNestingGuard {
    CmdLine outer;
    CmdSource outerSource;
    int outerFromServer;
    bool nested;
    CmdNestingGuard()
        : outerSource(cmd_source), outerFromServer(cmd_fromServer), nested(cmd_executeDepth > 0) {
        if (nested) Cmd_SaveLine(&outer);
        cmd_executeDepth++;
    }
    ~CmdNestingGuard() {
        cmd_executeDepth--;
        // Where the line came from holds only while it runs, however it ends.
        cmd_source = outerSource;
        cmd_fromServer = outerFromServer;
        if (nested) Cmd_RestoreLine(&outer);
    }
};

void Cmd_ExecuteText(CmdSource source, const char *line) {
    CmdNestingGuard guard;
    cmd_source = source;
    Cmd_SplitLine(line);
    if (!cmd_argc) return;
    const char *name = cmd_argv[0];

    for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (!Cmd_NamesEqualNoCase(name, cmd->name)) continue;
        if (source == src_command && Cmd_HoldLine(cmd->name, line)) return;
        if (cmd->handler)
            cmd->handler();
        else
            Cmd_SendLineToServer();
        return;
    }

    // A remote client runs registered commands only, never aliases or cvars.
    if (source == src_client) {
        Con_PrintFormatted("Unknown command \"%s\"\n", name);
        return;
    }

    for (CmdAlias *alias = cmd_alias; alias; alias = alias->next) {
        if (Cmd_NamesEqualNoCase(name, alias->name)) {
            Cbuf_PrependText(alias->value);
            return;
        }
    }

    if (Cvar_Command()) return;
    Con_PrintFormatted("Unknown command \"%s\"\n", name);
}

void Cmd_ExecuteServerText(const char *line) {
    struct Scope {
        int outer = cmd_fromServer;
        ~Scope() { cmd_fromServer = outer; }
    } scope;
    cmd_fromServer = 1;
    Cmd_ExecuteText(src_command, line);
}

// ---------------------------------------------------------------------------------------------
// Commands

void Cmd_AddCommand(const char *name, xcommand_t handler) {
    if (host_initialized) Sys_FatalError("Cmd_AddCommand after host_initialized");
    Cvar *var = Cvar_Find(name);
    if (var && var->string && var->string[0]) {
        Con_PrintFormatted("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsDefined(name)) {
        Con_PrintFormatted("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    CmdEntry *cmd = (CmdEntry *)Hunk_AllocName((int)sizeof(CmdEntry), "unknown");
    cmd->name = name;
    cmd->handler = handler;
    cmd->next = cmd_functions;
    cmd_functions = cmd;
}

int Cmd_IsDefined(const char *name) {
    if (!name) return 0;
    for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!strcmp(name, cmd->name)) return 1;
    return 0;
}

void Cmd_SendLineToServer() {
    if (cls.state != ca_connected) {
        Con_PrintFormatted("Can't \"%s\", not connected\n", Cmd_ArgAt(0));
        return;
    }
    Con_DevPrint("Sending cmd '%s' to server...\n", Cmd_ArgAt(0));
    if (cls.demoplayback) return;

    MSG_PutByte(&cls.message, 4);
    SZ_AppendText(&cls.message, Cmd_ArgAt(0));
    if (cmd_argc > 1 && cmd_args) {
        SZ_AppendText(&cls.message, " ");
        const char *word = Cmd_ArgAt(0);
        if (Cmd_NamesEqualNoCase(word, "say") || Cmd_NamesEqualNoCase(word, "say_team")) {
            const char *text = CL_ParseMacroString(cmd_args);
            if (text && text[0] && (unsigned char)text[0] < 32) {
                SZ_AppendText(&cls.message, "\"");
                SZ_AppendText(&cls.message, text);
                SZ_AppendText(&cls.message, "\"");
            } else {
                SZ_AppendText(&cls.message, text ? text : "");
            }
        } else {
            SZ_AppendText(&cls.message, cmd_args);
        }
    }
}

char *Str_ZoneCopy(const char *text) {
    if (!text) text = "";
    size_t n = strlen(text) + 1;
    char *copy = (char *)Z_Malloc((int)n);
    memcpy(copy, text, n);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Completion

int Cmd_CountCommandMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    int count = 0;
    if (length)
        for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next)
            if (!strncmp(cmd->name, prefix, length)) count++;
    return count;
}

const char *Cmd_FirstCommandMatch(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (length)
        for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next)
            if (!strncmp(cmd->name, prefix, length)) return cmd->name;
    return nullptr;
}

void Cmd_ListCommandMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (!length) return;
    std::vector<const char *> names;
    for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!strncmp(cmd->name, prefix, length)) names.push_back(cmd->name);
    Con_PrintColumns(names.data(), (int)names.size());
}

int Cmd_CountAliasMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    int count = 0;
    if (length)
        for (CmdAlias *alias = cmd_alias; alias; alias = alias->next)
            if (!strncmp(alias->name, prefix, length)) count++;
    return count;
}

const char *Cmd_FirstAliasMatch(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (length)
        for (CmdAlias *alias = cmd_alias; alias; alias = alias->next)
            if (!strncmp(alias->name, prefix, length)) return alias->name;
    return nullptr;
}

void Cmd_ListAliasMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (!length) return;
    std::vector<const char *> names;
    for (CmdAlias *alias = cmd_alias; alias; alias = alias->next)
        if (!strncmp(alias->name, prefix, length)) names.push_back(alias->name);
    Con_PrintColumns(names.data(), (int)names.size());
}

// ---------------------------------------------------------------------------------------------
// Console commands

static void Cmd_List_f() {
    int saved = screen_updates_disabled;
    screen_updates_disabled = 1;
    const char *prefix = cmd_argc > 1 ? Cmd_ArgAt(1) : nullptr;
    size_t length = prefix ? strlen(prefix) : 0;
    int count = 0;
    for (CmdEntry *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (prefix && strncmp(cmd->name, prefix, length)) continue;
        Con_PrintFormatted("   %s\n", cmd->name);
        count++;
    }
    Con_PrintFormatted("%i commands", count);
    if (prefix) Con_PrintFormatted(" beginning with \"%s\"", prefix);
    Con_PrintFormatted("\n");
    screen_updates_disabled = saved;
}

static void Cmd_Unalias_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("unalias <name> : delete alias\n");
        return;
    }
    const char *name = Cmd_ArgAt(1);
    for (CmdAlias **link = &cmd_alias; *link; link = &(*link)->next) {
        CmdAlias *alias = *link;
        if (!strcmp(alias->name, name)) {
            *link = alias->next;
            Z_Free(alias->value);
            Z_Free(alias);
            return;
        }
    }
}

static void Cmd_UnaliasAll_f() {
    while (cmd_alias) {
        CmdAlias *alias = cmd_alias;
        cmd_alias = alias->next;
        Z_Free(alias->value);
        Z_Free(alias);
    }
}

static void Cmd_StuffCmds_f() {
    if (cmd_argc != 1) {
        Con_PrintFormatted("stuffcmds : execute command line parameters\n");
        return;
    }
    std::string words;
    for (int i = 1; i < com_argc && com_argv && com_argv[i]; i++) {
        if (i > 1) words += ' ';
        words += com_argv[i];
    }
    std::string lines;
    for (size_t i = 0; i < words.size(); i++) {
        if (words[i] != '+') continue;
        size_t end = words.find_first_of("+-", i + 1);
        if (end == std::string::npos) end = words.size();
        lines.append(words, i + 1, end - i - 1);
        lines += '\n';
        i = end - 1;
    }
    if (!lines.empty()) Cbuf_PrependText(lines.c_str());
}

// Loads a script onto the hunk and runs it ahead of the queue; 1 when it was found.
static int Cmd_PrependScript(const char *path) {
    int mark = Hunk_LowMark();
    byte *text = COM_LoadFile(1, path);
    if (!text) return 0;
    Cbuf_PrependText((const char *)text);
    Hunk_FreeToLowMark(mark);
    return 1;
}

static void Cmd_Exec_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("exec <filename> : execute a script file\n");
        Con_PrintFormatted("%d ,exec <%s>\n", cmd_argc, Cmd_ArgAt(1));
        return;
    }
    std::string name = Cmd_ArgAt(1);
    // A server can stuff `exec`: a name that leaves the game's directories is never opened.
    if (!COM_IsSafeName(name.c_str())) {
        Con_PrintFormatted("couldn't exec %s\n", name.c_str());
        return;
    }
    if (Cmd_PrependScript(name.c_str())) return;
    if (name.find('.') == std::string::npos) {
        name += ".cfg";
        if (Cmd_PrependScript(name.c_str())) return;
    }
    Con_PrintFormatted("couldn't exec %s\n", name.c_str());
}

static void Cmd_Menu_f() {
    std::string name = Cmd_ArgAt(1);
    if (!COM_IsSafeName(name.c_str())) {
        Con_DevPrint("couldn't exec %s\n", name.c_str());
        return;
    }
    const std::string candidates[3] = {
        name + ".menu.txt",
        std::string(com_gamedir) + "/" + name + ".menu.txt",
        std::string(com_gamedir) + "/menu/" + name + ".menu.txt",
    };
    int mark = Hunk_LowMark();
    for (int i = 0; i < 3; i++) {
        byte *text = COM_LoadFile(1, candidates[i].c_str());
        if (!text) {
            if (i == 2) Con_PrintFormatted("no.. %s file\n", candidates[i].c_str());
            continue;
        }
        if (Cvar_Find("menu_mode")) Cvar_Set("menu_mode", "1");
        Cbuf_PrependText((const char *)text);
        Hunk_FreeToLowMark(mark);
        return;
    }
    Con_DevPrint("couldn't exec %s\n", name.c_str());
}

static void Cmd_Echo_f() {
    Cvar *parse = Cvar_Find("cl_parsesay");
    std::string text;
    for (int i = 1; i < cmd_argc; i++) {
        const char *word = Cmd_ArgAt(i);
        if (parse && parse->value != 0) word = CL_ParseMacroString(word);
        text += word ? word : "";
        text += ' ';
    }
    Con_PrintFormatted("%s\n", text.c_str());
}

static void Cmd_Alias_f() {
    if (cmd_argc == 1) {
        Con_PrintFormatted("Current alias commands:\n");
        for (CmdAlias *alias = cmd_alias; alias; alias = alias->next)
            Con_PrintFormatted("%s : %s\n", alias->name, alias->value);
        return;
    }
    const char *name = Cmd_ArgAt(1);
    if (strlen(name) >= CMD_ALIAS_NAME) {
        Con_PrintFormatted("Alias name is too long\n");
        return;
    }
    std::string value;
    for (int i = 2; i < cmd_argc; i++) {
        value += Cmd_ArgAt(i);
        value += ' ';
    }
    if (value.size() > CMD_LINE_SIZE - 2) {
        Con_PrintFormatted("Alias %s: value cut to %d characters\n", name, CMD_LINE_SIZE - 2);
        value.resize(CMD_LINE_SIZE - 2);
    }
    value += '\n';

    for (CmdAlias *alias = cmd_alias; alias; alias = alias->next) {
        if (!strcmp(alias->name, name)) {
            Z_Free(alias->value);
            alias->value = Str_ZoneCopy(value.c_str());
            return;
        }
    }
    CmdAlias *alias = (CmdAlias *)Z_Malloc((int)sizeof(CmdAlias));
    memset(alias, 0, sizeof *alias);
    strcpy(alias->name, name);
    alias->value = Str_ZoneCopy(value.c_str());
    alias->next = cmd_alias;
    cmd_alias = alias;
}

static void Cmd_Wait_f() {
    cmd_wait = 1;
}

void Cmd_Setup() {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("unalias", Cmd_Unalias_f);
    Cmd_AddCommand("unaliasall", Cmd_UnaliasAll_f);
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("menu", Cmd_Menu_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_SendLineToServer);
    Cmd_AddCommand("wait", Cmd_Wait_f);
    // Start-up scripts run before the scripting commands are registered, and they need `set`.
    Cvar_Setup();
}
