// Demos: every server message the client received, with the view angles at each, replayed through
// the same parsing path as live messages. CL_GetMessage is the client's one message source.
//
// A demo file: a text line with the forced CD track ("%i\n", -1 for none), then blocks of an int32
// little-endian length, three float32 little-endian view angles and the message bytes.
#include "client.h"
#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "net/net.h"
#include "render.h"
#include "server.h"
#include "core/host_cmd.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

Cvar timedemo_profile = {"timedemo_profile", "normal"};

namespace {

// Bytes left of the demo inside its file (an archive holds other files after it); -1 unknown.
int64_t demo_remaining = -1;

bool ReadDemoBytes(void *dest, size_t n) {
    if (!cls.demofile) return false;
    if (demo_remaining >= 0 && (int64_t)n > demo_remaining) return false;
    if (fread(dest, 1, n, cls.demofile) != n) return false;
    if (demo_remaining >= 0) demo_remaining -= (int64_t)n;
    return true;
}

int ReadDemoChar() {
    byte c;
    return ReadDemoBytes(&c, 1) ? c : -1;
}

void PutLE32(byte *p, uint32_t v) {
    p[0] = (byte)v;
    p[1] = (byte)(v >> 8);
    p[2] = (byte)(v >> 16);
    p[3] = (byte)(v >> 24);
}

uint32_t GetLE32(const byte *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

float FloatFromBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

uint32_t BitsFromFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The header line: an optional '-' and digits, ended by '\n'.
int ReadTrackLine() {
    int c = ReadDemoChar();
    bool neg = false;
    if (c == '-') {
        neg = true;
        c = ReadDemoChar();
    }
    int64_t track = 0;
    while (c >= '0' && c <= '9') {
        if (track < 1000000) track = track * 10 + (c - '0');
        c = ReadDemoChar();
    }
    // Anything else up to the line end is not part of the number.
    while (c != '\n' && c != -1)
        c = ReadDemoChar();
    return (int)(neg ? -track : track);
}

bool FromCommandLine() {
    // Never from a server: a stuffed command or remote execution names no files.
    return cmd_source == src_command && !cmd_fromServer;
}

} // namespace

int CL_GetMessage() {
    if (cls.demoplayback) {
        if (cls.signon == SIGNONS) {
            if (demopause.value != 0) return 0;
            if (cls.timedemo) {
                if (host_framecount == cls.td_lastframe) return 0;
                cls.td_lastframe = host_framecount;
                // The frame after the first one that read a message starts the clock.
                if (host_framecount == cls.td_startframe + 1) cls.td_starttime = host_realtime;
            } else if (cl.time <= cl.mtime[0]) {
                return 0;
            }
        }

        byte head[16];
        if (!ReadDemoBytes(head, sizeof head)) {
            CL_EndDemoPlayback();
            return 0;
        }
        int32_t len = (int32_t)GetLE32(head);
        VectorCopy(cl.mviewangles[0], cl.mviewangles[1]);
        for (int i = 0; i < 3; i++) {
            // An angle that is no number would reach every integer conversion of the view.
            float angle = FloatFromBits(GetLE32(head + 4 + 4 * i));
            cl.mviewangles[0][i] = std::isfinite(angle) ? angle : 0.0f;
        }
        // The block must fit the one message buffer it is read into.
        if (len < 0 || len > DEMO_MAX_MSGLEN || len > net_message.maxsize)
            Host_Error("demo message too large");
        net_message.cursize = 0;
        if (len > 0 && !ReadDemoBytes(net_message.data, (size_t)len)) {
            CL_EndDemoPlayback();
            return 0;
        }
        net_message.cursize = len;
        return 1;
    }

    for (;;) {
        int r = NET_GetMessage(cls.netcon);
        if (r != 1 && r != 2) return r;
        // A lone nop is the server's keepalive during a long load.
        if (net_message.cursize == 1 && net_message.data[0] == 1) {
            Con_PrintFormatted("<-- server to client keepalive\n");
            continue;
        }
        if (cls.demorecording) CL_RecordDemoMessage();
        return r;
    }
}

void CL_RecordDemoMessage() {
    if (demopause.value != 0 || !cls.demofile) return;
    int len = net_message.cursize;
    if (len < 0) len = 0;
    byte head[16];
    PutLE32(head, (uint32_t)len);
    for (int i = 0; i < 3; i++)
        PutLE32(head + 4 + 4 * i, BitsFromFloat(cl.viewangles[i]));
    fwrite(head, 1, sizeof head, cls.demofile);
    if (len > 0) fwrite(net_message.data, 1, (size_t)len, cls.demofile);
    fflush(cls.demofile);
}

void CL_EndDemoPlayback() {
    if (!cls.demoplayback) return;
    if (cls.demofile) fclose(cls.demofile);
    cls.demofile = nullptr;
    demo_remaining = -1;
    cls.demoplayback = 0;
    cls.state = ca_disconnected;
    if (cls.timedemo) CL_EndTimedemo();
}

void CL_EndTimedemo() {
    cls.timedemo = 0;
    // A demo that ended before its clock started (before the sign-on was complete) timed nothing.
    if (cls.td_starttime < 0) return;
    int frames = host_framecount - cls.td_startframe - 1;
    double time = host_realtime - cls.td_starttime;
    if (time == 0) time = 1;
    double fps = frames / time;
    Con_PrintFormatted("%i frames %5.7f seconds %5.7f fps\n", frames, time, fps);
    char line[256];
    snprintf(line, sizeof line, "set fps_%s \"%5.7f\";OnTimedemoEnd\n", timedemo_profile.string, fps);
    Cbuf_AddText(line);
}

void CL_PlayNextDemo() {
    if (cls.demonum == -1) return;
    SCR_ShowLoadingPlaque();
    if (cls.demonum < 0 || cls.demonum >= MAX_DEMOS || !cls.demos[cls.demonum][0]) {
        cls.demonum = 0;
        if (!cls.demos[0][0]) {
            Con_PrintFormatted("No demos listed with startdemos\n");
            cls.demonum = -1;
            return;
        }
    }
    char line[64];
    snprintf(line, sizeof line, "playdemo %s\n", cls.demos[cls.demonum]);
    // The player's own demo loop, even when a line from the server ended the game that it follows.
    int fromServer = cmd_fromServer;
    cmd_fromServer = 0;
    Cbuf_PrependText(line);
    cmd_fromServer = fromServer;
    cls.demonum++;
}

void CL_StopRecording() {
    if (!cls.demorecording) return;
    // The last block: the server's disconnect, so that playback ends like the game did.
    SZ_Clear(&net_message);
    MSG_PutByte(&net_message, 2);
    CL_RecordDemoMessage();
    SZ_Clear(&net_message);
    if (cls.demofile) fclose(cls.demofile);
    cls.demofile = nullptr;
    cls.demorecording = 0;
    Con_PrintFormatted("Completed demo\n");
}

void CL_Stop_f() {
    if (!FromCommandLine()) return;
    if (!cls.demorecording) {
        Con_PrintFormatted("Not recording a demo.\n");
        return;
    }
    CL_StopRecording();
}

void CL_Record_f() {
    if (!FromCommandLine()) return;
    int c = cmd_argc;
    if (c != 2 && c != 3 && c != 4) {
        Con_PrintFormatted("record <demoname> [<map> [cd track]]\n");
        return;
    }
    const char *name = Cmd_ArgAt(1);
    if (strstr(name, "..") || !COM_IsSafeName(name)) {
        Con_PrintFormatted("Relative pathnames are not allowed.\n");
        return;
    }
    if (c == 2 && cls.state == ca_connected) {
        Con_PrintFormatted(
            "Can not record - already connected to server\nClient demo recording must be started "
            "before connecting\n");
        return;
    }
    int track = -1;
    if (c == 4) {
        track = Str_ToInt(Cmd_ArgAt(3));
        Con_PrintFormatted("Forcing CD track to %i\n", track);
    }
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", com_gamedir, name);
    COM_AddExtensionIfMissing(path, ".dem", sizeof path);
    std::string mapname = c > 2 ? Cmd_ArgAt(2) : "";

    if (c > 2) {
        std::string line = "map " + mapname;
        Cmd_ExecuteText(src_command, line.c_str());
    }

    Con_PrintFormatted("recording to %s.\n", path);
    COM_CreatePath(path);
    if (cls.demofile) fclose(cls.demofile);
    cls.demofile = fopen(path, "wb");
    if (!cls.demofile) {
        Con_PrintFormatted("ERROR: couldn't open.\n");
        return;
    }
    cls.forcetrack = track;
    fprintf(cls.demofile, "%i\n", cls.forcetrack);
    cls.demorecording = 1;
}

void CL_PlayDemo_f() {
    if (!FromCommandLine()) return;
    if (cmd_argc < 2) {
        Con_PrintFormatted("playdemo <demoname> : plays a demo\n");
        return;
    }
    CL_DropConnection();

    char name[256];
    snprintf(name, sizeof name, "%s", Cmd_ArgAt(1));
    if (!COM_IsSafeName(name)) {
        Con_PrintFormatted("Relative pathnames are not allowed.\n");
        cls.demonum = -1;
        return;
    }
    COM_AddExtensionIfMissing(name, ".dem", sizeof name);
    Con_PrintFormatted("Playing demo from %s.\n", name);
    FILE *f = nullptr;
    int len = COM_FindFile(name, nullptr, &f);
    if (!f) {
        Con_PrintFormatted("ERROR: couldn't open.\n");
        cls.demonum = -1;
        return;
    }
    cls.demofile = f;
    demo_remaining = len >= 0 ? len : -1;
    cls.demoplayback = 1;
    cls.state = ca_connected;
    cls.forcetrack = ReadTrackLine();
}

void CL_TimeDemo_f() {
    if (!FromCommandLine()) return;
    if (cmd_argc != 2 && cmd_argc != 3) {
        Con_PrintFormatted("timedemo <demoname> : gets demo speeds\n");
        Con_PrintFormatted(
            "timedemo <demoname> <profile>: gets demo speeds, setting fps_<profile> var to frames\n");
        return;
    }
    Cvar_Set("timedemo_profile", cmd_argc == 3 ? Cmd_ArgAt(2) : "");
    CL_PlayDemo_f();
    // A demo that could not be opened leaves nothing to time.
    if (!cls.demoplayback) return;
    cls.timedemo = 1;
    cls.td_startframe = host_framecount;
    cls.td_lastframe = -1;
    cls.td_starttime = -1; // not started until the sign-on is complete
}
