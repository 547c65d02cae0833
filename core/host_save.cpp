// Save games: `save` writes the level's state as text, `load` respawns the map and restores it.
#include "core/host_save.h"
#include "client.h"
#include "render/screen.h"
#include "server.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes a running single-player game to a text file and rebuilds a game from one. Saving puts a
// header of plain values ahead of a globals block and one block per edict. The header values carry
// no labels, so loading has to read them in exactly the order they were written. SaveText walks
// the loaded bytes through one shared position, first word by word for the header, then brace
// block by brace block. Loading starts the map afresh and then overwrites what that spawn made,
// with each edict's number given only by the place of its block.
enum { HEALTH_WORD = 48 };

// The save names are typed at the console, or stuffed there by a server: they stay inside the
// game directory.
bool SafeSaveName(const char *name) {
    // Two dots are refused anywhere in the name, so "a..b" is turned down just like "../x".
    return !std::strstr(name, "..") && COM_IsSafeName(name);
}

std::string SavePath(const char *name) {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s/%s", com_gamedir, name);
    COM_AddExtensionIfMissing(path, ".sav", sizeof(path));
    return path;
}

// Appends to out without clearing it; false means only that the file could not be opened. Binary
// mode keeps any carriage returns, which Word skips as blanks.
bool ReadFile(const std::string &path, std::vector<char> *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

} // namespace

// Bytes up to and including the space count as blanks. Characters past the limit are dropped but
// still consumed, so the next read starts at the next word. At the end of the text it returns
// false and leaves out untouched.
bool SaveText::Word(std::string *out, size_t limit) {
    while (pos < text.size() && (unsigned char)text[pos] <= ' ')
        pos++;
    if (pos >= text.size()) return false;
    out->clear();
    while (pos < text.size() && (unsigned char)text[pos] > ' ') {
        if (out->size() < limit) out->push_back(text[pos]);
        pos++;
    }
    return true;
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8. On failure the
// target keeps its old value, though a word that is not a number has been consumed.
bool SaveText::Int(int *v) {
    std::string w;
    if (!Word(&w)) return false;
    char *end = nullptr;
    long n = std::strtol(w.c_str(), &end, 0);
    if (end == w.c_str()) return false;
    *v = (int)n;
    return true;
}

bool SaveText::Float(float *v) {
    std::string w;
    if (!Word(&w)) return false;
    *v = Str_ToFloat(w.c_str());
    return true;
}

// Returns the text up to and including the next closing brace. A zero byte also ends the block and
// is consumed but not returned. After the last block this yields only the leftover blanks or an
// empty string, which the load loop takes as its end.
std::string SaveText::Block() {
    std::string b;
    while (pos < text.size()) {
        char c = text[pos++];
        if (!c) break;
        b.push_back(c);
        if ((int)b.size() >= LOADGAME_BLOCK_SIZE - 1) Sys_FatalError("Loadgame buffer overflow");
        if (c == '}') break;
    }
    return b;
}

bool Host_ReadSaveHeader(SaveText *in, SaveHeader *h) {
    // Int leaves its target alone on failure and the caller reuses a static header, so without
    // this reset an unreadable file could pass with the version of an earlier load.
    h->version = 0;
    in->Int(&h->version);
    if (h->version != SAVEGAME_VERSION) return false;
    std::string word;
    // One Word call takes the whole comment only because Host_BuildSaveComment turns its spaces
    // into underscores.
    in->Word(&word); // the comment
    for (float &p : h->parms)
        in->Float(&p);
    in->Float(&h->skill);
    in->Word(&h->mapname, 255);
    in->Float(&h->time);
    for (auto &style : h->styles) {
        word.clear();
        in->Word(&word, sizeof(style) - 1);
        std::snprintf(style, sizeof(style), "%s", word.c_str());
    }
    return true;
}

// The level name starts at column 0 and the kill count is laid over it from column 22, hiding that
// part of a longer name. With 5 of 20 kills the text is "kills:  5/ 20", 13 characters in columns
// 22 to 34.
void Host_BuildSaveComment(char text[SAVEGAME_COMMENT_LENGTH + 1]) {
    std::memset(text, ' ', SAVEGAME_COMMENT_LENGTH);
    size_t n = std::strlen(cl.levelname);
    if (n > SAVEGAME_COMMENT_LENGTH) n = SAVEGAME_COMMENT_LENGTH;
    std::memcpy(text, cl.levelname, n);
    char kills[32];
    int len = std::snprintf(kills, sizeof(kills), "kills:%3i/%3i", cl.stats[STAT_MONSTERS], cl.stats[12]);
    // Counts of more than three digits widen the string, so the copy is clipped to the room left
    // after column 22.
    if (len > SAVEGAME_COMMENT_LENGTH - 22) len = SAVEGAME_COMMENT_LENGTH - 22;
    std::memcpy(text + 22, kills, (size_t)len);
    for (int i = 0; i < SAVEGAME_COMMENT_LENGTH; i++)
        if (text[i] == ' ') text[i] = '_';
    text[SAVEGAME_COMMENT_LENGTH] = 0;
}

// Every refusal comes before the file is opened for writing, because opening it empties an
// existing save of that name.
void Host_Save_f() {
    if (cmd_source != src_command) return;
    if (!sv.active) {
        Con_PrintFormatted("Not playing a local game.\n");
        return;
    }
    if (cl.intermission) {
        Con_PrintFormatted("Can't save in intermission.\n");
        return;
    }
    if (svs.maxclients != 1) {
        Con_PrintFormatted("Can't save multiplayer games.\n");
        return;
    }
    if (cmd_argc != 2) {
        Con_PrintFormatted("save <savename> : save a game\n");
        return;
    }
    if (!SafeSaveName(Cmd_ArgAt(1))) {
        Con_PrintFormatted("Relative pathnames are not allowed.\n");
        return;
    }
    for (int i = 0; i < svs.maxclients; i++) {
        const ServerClient &c = svs.clients[i];
        if (c.active && c.edict && ED_Vars(c.edict)[HEALTH_WORD].f <= 0) {
            Con_PrintFormatted("Can't savegame with a dead player\n");
            return;
        }
    }

    PR_SelectProgSet(PR_SET_SERVER);
    std::string path = SavePath(Cmd_ArgAt(1));
    Con_PrintFormatted("Saving game to %s...\n", path.c_str());
    COM_CreatePath(path.c_str()); // the game directory and any folder of the name
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        Con_PrintFormatted("ERROR: couldn't open.\n");
        return;
    }
    std::fprintf(f, "%i\n", SAVEGAME_VERSION);
    char comment[SAVEGAME_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    std::fprintf(f, "%s\n", comment);
    for (float p : svs.clients[0].spawn_parms)
        std::fprintf(f, "%f\n", p);
    std::fprintf(f, "%d\n", current_skill);
    std::fprintf(f, "%s\n", sv.name);
    std::fprintf(f, "%f\n", sv.time);
    // An empty style is written as "m": Word would skip a blank line, and each later style would
    // then land one slot too early.
    for (const auto &style : sv.lightstyles)
        std::fprintf(f, "%s\n", style[0] ? style : "m");
    ED_WriteGlobalsBlock(f);
    Con_PrintFormatted("Num edicts %d\n", sv.num_edicts);
    // No edict is skipped, not even a free one, since loading numbers the blocks by their order.
    for (int i = 0; i < sv.num_edicts; i++) {
        ED_Write(f, EDICT_NUM(i));
        std::fflush(f);
    }
    if (std::fclose(f) != 0)
        Con_PrintFormatted("Cant close save file!\n");
    else
        Con_PrintFormatted("done.\n");
}

// The file, its version and the map name are checked before the running server is shut down, so a
// failure there leaves that server up. By then demonum has changed, and for a bad map name the
// skill as well.
void Host_Load_f() {
    if (cmd_source != src_command) return;
    if (cmd_argc != 2) {
        Con_PrintFormatted("load <savename> : load a game\n");
        return;
    }
    cls.demonum = -1;
    if (!SafeSaveName(Cmd_ArgAt(1))) {
        Con_PrintFormatted("Relative pathnames are not allowed.\n");
        return;
    }
    std::string path = SavePath(Cmd_ArgAt(1));
    Con_PrintFormatted("Loading game from %s...\n", path.c_str());
    SaveText in;
    if (!ReadFile(path, &in.text)) {
        Con_PrintFormatted("ERROR: couldn't open.\n");
        return;
    }
    static SaveHeader h; // 4 KB of light styles: off the stack
    if (!Host_ReadSaveHeader(&in, &h)) {
        Con_PrintFormatted("Savegame is version %i, not %i\n", h.version, SAVEGAME_VERSION);
        return;
    }
    // The added 0.1 lets a value just under a whole number still reach it: 1.95 becomes 2.05 and
    // gives 2.
    current_skill = Q_FloatToInt(h.skill + 0.1);
    Cvar_Set("skill", COM_TempFormat("%f", (float)current_skill));
    if (!SV_IsSafeMapName(h.mapname.c_str())) {
        Con_PrintFormatted("Bad map name \"%s\"\n", h.mapname.c_str());
        return;
    }

    CL_DropConnection();
    Host_ShutdownServer(0);
    SpawnServer(h.mapname.c_str());
    if (!sv.active) {
        Con_PrintFormatted("Couldn't load map\n");
        return;
    }
    sv.paused = 1;
    sv.loadgame = 1;
    std::memcpy(sv.lightstyles, h.styles, sizeof(sv.lightstyles));

    // -1 stands for the globals block, which comes first. With globals and three edicts the
    // counter goes from -1 to 3, and that final value is the new edict count.
    int entnum = -1;
    for (;;) {
        std::string block = in.Block();
        const char *data = COM_NextToken(block.c_str());
        if (!data && !com_token[0]) break; // nothing but the end of the file
        if (std::strcmp(com_token, "{") != 0) Sys_FatalError("First token isn't a brace");
        if (entnum == -1) {
            ED_ParseGlobals(data);
        } else {
            if (entnum >= sv.max_edicts) Sys_FatalError("Loadgame: more than %d edicts", sv.max_edicts);
            edict *ent = EDICT_NUM(entnum);
            // Cleared first, so that a field the block does not name ends up zero instead of
            // keeping the fresh spawn's value.
            std::memset(ED_Vars(ent), 0, (size_t)pr_edictstride);
            // Reset before parsing, so the test below sees the state the saved block leaves
            // behind.
            ent->free = 0;
            ED_ParseEdict(data, ent, 1);
            if (!ent->free)
                SV_LinkEntity(ent, 0);
            else
                SV_UnlinkFromArea(ent); // the fresh spawn may have linked this slot
        }
        entnum++;
    }
    // Edicts that the fresh spawn made beyond those of the save would stay linked and keep touching.
    for (int i = entnum < 0 ? 0 : entnum; i < sv.num_edicts; i++)
        if (!EDICT_NUM(i)->free) ED_Release(EDICT_NUM(i));
    // Set only after the release loop, which needs the fresh spawn's count as its bound. A file
    // without blocks leaves entnum at -1, hence the clamp to 0.
    sv.num_edicts = entnum < 0 ? 0 : entnum;
    sv.time = h.time;
    std::memcpy(svs.clients[0].spawn_parms, h.parms, sizeof(h.parms));

    if (!sys_dedicated && cls.state != ca_dedicated && !cls.demoplayback) {
        CL_EstablishConnection("local");
        SCR_ShowLoadingPlaque();
        cls.signon = 0;
    }
    PR_SelectProgSet(PR_SET_SERVER);
    // Called last, when globals, edicts, time and spawn parameters already hold their saved
    // values.
    PR_CallIfDefined("RestoreGame");
}
