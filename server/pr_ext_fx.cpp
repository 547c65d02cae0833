// Extension builtins for the clients' HUD pictures, temporary effects, the effect spawners of the local
// view, and the extension query with its name list.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "server/pr_args.h"
#include "server/pr_ext.h"

#include <cstring>
#include <strings.h>

namespace {

// Turns builtin calls into protocol bytes, copying the parameter words into a message buffer in a
// fixed order. The picture builtins share one writer per command; the All and Client versions
// differ in the buffer they hand it, the broadcast datagram or one client's reliable message.
// PF_ClientEffect and PF_ClientFxSlot send no message and call the local client directly. The
// extension query walks the list below, which needs a space after each name, the last included.
constexpr const char kExtensionNames[] =
    "GH_DLIGHTS GH_RAIN GH_SNOW GH_RAILTRAIL GH_PLASMA GH_SLOWMO DP_ENT_ALPHA DP_ENT_SCALE DP_ZARTH2_MODEL "
    "DP_HALFLIFE_MAP DP_SV_DRAWONLYTOCLIENT DP_SV_NODRAWTOCLIENT DP_MONSTERWALK DP_MOVETYPE_BOUNCEMISSILE "
    "DP_MOVETYPEFOLLOW DP_SOLIDCORPSE DP_SV_SLOWMO NEH_RESTOREGAME ULO_MD3_MODEL ULO_EF_EXTRA ULO_EF2_EXTRA "
    "ULO_EF3_EXTRA ULO_MOVMAGNETIC ULO_MOVMAGNETICFOLLOW ULO_MOVRELATIVESTATIC ULO_MOD_PROGS ULO_AUTORAIN "
    "ULO_AUTOZING ULO_AUTOSNOW ULO_AUTOLIGHTDAY ULO_AUTOLAVA ULO_AUTOFLUOR ULO_AUTOFOGWATER ULO_AUTOFOOT "
    "ULO_BOB2 ULO_STATICFX ULO_MODPREDATOR ULO_TPAKLOAD ULO_MAPMODELS ULO_THEMEFOLDER ULO_SVSKY "
    "ULO_MENU_MISC2 ULO_STEPSIZE ULO_AUTOANIMATION ULO_AUTOVANISH ULO_TE_PARTICLEBLAST ULO_TE_IMPLOSIONFX "
    "ULO_TE_STATICFOG ULO_TE_LIGHTNINGX ULO_TE_LIGHTNING4 ULO_TE_TRAILS ULO_TE_ALIENEXPLOSION "
    "ULO_TE_EXPLOSIONSMALL3 ULO_TE_EXPLOSIONSMALL2 ULO_TE_EXPLOSIONSMALL ULO_TE_CUSTOMFX ULO_SHOWLMP2 "
    "ULO_SHOWLMP3 ULO_STATCOUNT ULO_HUDMANAGER ULO_ZONEFOGS ULO_LOCALMENUS1 ULO_LOCALMENUS2 ULO_SUN "
    "ULO_MOVPREDATOR ULO_MOVCHASECAM ULO_MOVWATERFLOAT ULO_ENGINEVERSION ";
static_assert(sizeof kExtensionNames - 1 == 1048, "the extension list has 68 names in 1048 characters");

// Every message of these builtins waits until the broadcast datagram has room to spare.
bool DatagramHasRoom() {
    // When this is false the callers here return without writing, so the message is dropped, not
    // queued. The client versions ask too, although they write to another buffer.
    return sv.datagram.cursize <= PR_DATAGRAM_GUARD;
}

// The reliable message of the client an entity parameter names, marked for a new command.
sizebuf *ClientMessage(int parm) {
    int n = NUM_FOR_EDICT(PROG_TO_EDICT(Parm(parm)->i));
    // Edicts 1 to maxclients stand for the client slots 0 to maxclients - 1, so edict 1 reaches
    // clients[0]. The world, edict 0, is turned away before the array is indexed.
    if (n < 1 || n > svs.maxclients) PR_ProgramError("WriteDest: not a client");
    ServerClient *client = &svs.clients[n - 1];
    SV_MarkClientCommand(client);
    return &client->message;
}

// The picture position as the receiving side expects it for the mode.
void AdjustPosition(int mode, int *x, int *y) {
    // Mode 4 shifts both axes, 5 and 6 shift x alone, 7 and 8 shift y alone. In mode 7 the
    // position 10, 20 goes out as 10, 8020.
    if (mode == 4 || mode == 7 || mode == 8) *y += 8000;
    if (mode == 4 || mode == 5 || mode == 6) *x += 8000;
}

// The parameter at index first holds the first string; the second string, x, y and the mode follow
// it. The mode is sent ahead of the strings here, but after the name in WriteMovePic.
void WriteShowPic(sizebuf *m, int first) {
    int mode = ParmInt(first + 4);
    int x = ParmInt(first + 2), y = ParmInt(first + 3);
    AdjustPosition(mode, &x, &y);
    MSG_PutByte(m, svc_showpicmode);
    MSG_PutByte(m, mode);
    MSG_PutString(m, ParmString(first));
    MSG_PutString(m, ParmString(first + 1));
    MSG_PutShort(m, x);
    MSG_PutShort(m, y);
}

void WriteHidePic(sizebuf *m) {
    MSG_PutByte(m, svc_hidelmp);
    MSG_PutString(m, ParmString(0));
}

void WriteMovePic(sizebuf *m) {
    int mode = ParmInt(3);
    int x = ParmInt(1), y = ParmInt(2);
    AdjustPosition(mode, &x, &y);
    MSG_PutByte(m, svc_movepic);
    MSG_PutString(m, ParmString(0));
    MSG_PutByte(m, mode);
    MSG_PutShort(m, x);
    MSG_PutShort(m, y);
}

void WriteChangePic(sizebuf *m) {
    MSG_PutByte(m, svc_setpic);
    MSG_PutString(m, ParmString(0));
    MSG_PutString(m, ParmString(1));
}

void PutVec(sizebuf *m, const float *v) {
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(m, v[i]);
}

bool SinglePlayer() {
    return !deathmatch.value && !coop.value;
}

} // namespace

const char *PR_ExtensionNameList() {
    return kExtensionNames;
}

void PF_CheckExtension() {
    const char *want = ParmString(0);
    size_t n = strlen(want);
    float found = 0;
    // Each pass takes the text up to the next space as one name. The loop ends when the space
    // after the last name is followed by the terminating 0.
    for (const char *name = kExtensionNames; *name;) {
        const char *end = strchr(name, ' ');
        size_t len = (size_t)(end - name);
        // A wanted text is found if it begins a listed name, in either letter case: ulo_showlmp
        // matches ULO_SHOWLMP2. The length test keeps a match from running past the space into the
        // next name.
        if (n <= len && !strncasecmp(name, want, n)) {
            found = 1;
            break;
        }
        name = end + 1;
    }
    pr_globals[OFS_RETURN].f = found;
}

// ---- HUD pictures ----

void PF_ShowPicAll() {
    if (DatagramHasRoom()) WriteShowPic(&sv.datagram, 0);
}

void PF_HidePicAll() {
    if (DatagramHasRoom()) WriteHidePic(&sv.datagram);
}

void PF_MovePicAll() {
    if (DatagramHasRoom()) WriteMovePic(&sv.datagram);
}

void PF_ChangePicAll() {
    if (DatagramHasRoom()) WriteChangePic(&sv.datagram);
}

void PF_ShowPicClient() {
    // The client entity comes after the picture's own parameters, hence index 5 here, 1 for
    // hiding, 4 for moving and 2 for changing. ClientMessage runs as an argument, so the command
    // is marked before its first byte is written.
    if (DatagramHasRoom()) WriteShowPic(ClientMessage(5), 0);
}

void PF_HidePicClient() {
    if (DatagramHasRoom()) WriteHidePic(ClientMessage(1));
}

void PF_MovePicClient() {
    if (DatagramHasRoom()) WriteMovePic(ClientMessage(4));
}

void PF_ChangePicClient() {
    if (DatagramHasRoom()) WriteChangePic(ClientMessage(2));
}

// ---- temporary effects ----

void PF_CustomEffect() {
    if (!DatagramHasRoom()) return;
    sizebuf *m = &sv.datagram;
    MSG_PutByte(m, svc_temp_entity);
    MSG_PutByte(m, 49);
    MSG_PutByte(m, 1);
    PutVec(m, ParmVec(0));
    PutVec(m, ParmVec(1));
    for (int i = 3; i <= 7; i++)
        MSG_PutByte(m, ParmInt(i));
}

void PF_TempEntity() {
    if (!DatagramHasRoom()) return;
    int type = ParmInt(0);
    sizebuf *m = &sv.datagram;
    // Types are grouped by the body that follows the type byte. The command byte is written inside
    // each group, not ahead of the switch, so an unlisted type such as 49 leaves the datagram
    // untouched instead of starting a message without a body.
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
    case 11:
    case 16:
    case 19:
    case 20:
    case 21:
    case 22:
    case 50:
    case 51:
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        PutVec(m, ParmVec(1));
        return;
    case 12:
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        PutVec(m, ParmVec(1));
        MSG_PutByte(m, ParmInt(2));
        MSG_PutByte(m, ParmInt(3));
        return;
    case 14:
    case 15:
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        PutVec(m, ParmVec(1));
        PutVec(m, ParmVec(2));
        MSG_PutShort(m, ParmInt(3));
        return;
    case 17:
    case 46:
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        PutVec(m, ParmVec(1));
        PutVec(m, ParmVec(2));
        PutVec(m, ParmVec(3));
        return;
    case 52:
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        PutVec(m, ParmVec(1));
        PutVec(m, ParmVec(2));
        PutVec(m, ParmVec(3));
        MSG_PutByte(m, ParmInt(4));
        MSG_PutByte(m, ParmInt(5));
        return;
    case 5:
    case 6:
    case 9:
    case 13:
    case 47:
    case 48: {
        // The client reads a beam as the entity it starts from, then its start and end points. No
        // parameter names that entity: the beam belongs to the caller (self), as a weapon's beam does.
        int owner = NUM_FOR_EDICT(PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i));
        MSG_PutByte(m, svc_temp_entity);
        MSG_PutByte(m, type);
        MSG_PutShort(m, owner);
        PutVec(m, ParmVec(1));
        PutVec(m, ParmVec(2));
        // Type 48 shares the beam layout and adds a byte and a string after the end point.
        if (type == 48) {
            MSG_PutByte(m, ParmInt(3));
            MSG_PutString(m, ParmString(4));
        }
        return;
    }
    default: Con_PrintFormatted("Unimplemented Builtin handling\n"); return;
    }
}

void PF_ClientEffect() {
    if (!SinglePlayer()) return;
    LC_ColorLine(ParmVec(0), ParmVec(2), ParmVec(1));
}

void PF_ClientFxSlot(int slot) {
    // Slots 121 to 172 are accepted, both ends included; other numbers are ignored silently.
    if (slot < 121 || slot > 172) return;
    LC_SlotFx(slot, ParmVec(0));
}
