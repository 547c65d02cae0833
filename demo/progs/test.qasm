; A small game program: the engine's entry functions, the spawn functions of the world and of the
; player start, and a loop that the world runs at spawn.
include "engine.qasm"

builtin setorigin(entity e, vector org) = 2
builtin setsize(entity e, vector lo, vector hi) = 4
builtin find(entity start, field f, string match) = 18
builtin dprint(string text) = 25
builtin ftos(float f) = 26
builtin setmodel(entity e, string m) = 3
builtin precache_model(string s) = 20

field string targetname
field float light_lev

global float level_sum

; 1 + 2 + ... + n
function sum_to(float n) {
    local float i
    local float total
    local float more
    store_f 1, i
    store_f 0, total
loop:
    le i, n, more
    ifnot more, finished
    add_f total, i, total
    add_f i, 1, i
    goto loop
finished:
    return total
}

function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
    store_f 10, parm1
    call1 sum_to
    store_f retval, level_sum
    store_f level_sum, parm1
    call1 ftos
    store_s retval, parm1
    call1 dprint
    store_s " is the level sum\n", parm1
    call1 dprint
}

function info_player_start() {
}

function info_player_deathmatch() {
}

function info_player_coop() {
}

function PutClientInServer() {
    local pointer p
    local entity spot
    local vector org
    address self, .classname, p
    storep_s "player", p
    address self, .movetype, p
    storep_f 3, p
    address self, .solid, p
    storep_f 3, p
    address self, .health, p
    storep_f 100, p
    address self, .takedamage, p
    storep_f 2, p
    address self, .view_ofs, p
    storep_v '0 0 22', p
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_start", parm3
    call3 find
    store_ent retval, spot
    indirect_v spot, .origin, org
    store_ent self, parm1
    store_s "progs/player.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
    store_ent self, parm1
    store_v '-16 -16 -24', parm2
    store_v '16 16 32', parm3
    call3 setsize
}

function StartFrame() {
}

function PlayerPreThink() {
}

function PlayerPostThink() {
}

function ClientKill() {
}

function ClientConnect() {
    store_s "client connected\n", parm1
    call1 dprint
}

function ClientDisconnect() {
}

function SetNewParms() {
    store_f 100, spawn_parm1
}

function SetChangeParms() {
    indirect_f self, .health, spawn_parm1
}
