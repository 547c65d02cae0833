; A game in which the player walks around the level and is greeted on entering it.
include "engine.qasm"

builtin setorigin(entity e, vector org) = 2
builtin setmodel(entity e, string m) = 3
builtin setsize(entity e, vector lo, vector hi) = 4
builtin find(entity start, field f, string match) = 18
builtin precache_model(string s) = 20
builtin bprint(string s) = 23
builtin remove(entity e) = 15

; Map keys of the entities that the map compiler uses (so the level's fields load quietly).
field float light_lev

function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
}

function info_player_start() {
}

; The map compiler bakes the lights into the level.
function light() {
    store_ent self, parm1
    call1 remove
}

function ClientConnect() {
    indirect_s self, .netname, parm1
    store_s " is in the room. Hello!\n", parm2
    call2 bprint
}

; Puts the player at the player start, facing its way, walking and solid.
function PutClientInServer() {
    local pointer p
    local entity spot
    local vector org
    local vector ang
    address self, .classname, p
    storep_s "player", p
    address self, .health, p
    storep_f 100, p
    address self, .movetype, p
    storep_f 3, p
    address self, .solid, p
    storep_f 3, p
    address self, .view_ofs, p
    storep_v '0 0 22', p
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_start", parm3
    call3 find
    store_ent retval, spot
    indirect_v spot, .origin, org
    indirect_v spot, .angles, ang
    address self, .angles, p
    storep_v ang, p
    address self, .fixangle, p
    storep_f 1, p
    store_ent self, parm1
    store_s "progs/player.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v '-16 -16 -24', parm2
    store_v '16 16 32', parm3
    call3 setsize
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
}

; The engine calls these too; this game has nothing to do in them.
function StartFrame() {
}

function PlayerPreThink() {
}

function PlayerPostThink() {
}

function ClientKill() {
}

function ClientDisconnect() {
}

function SetNewParms() {
}

function SetChangeParms() {
}
