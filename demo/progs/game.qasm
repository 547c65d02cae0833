; The demo game: a player who walks, jumps and swims, fires rockets that explode, picks up ammunition
; and health, opens sliding doors by walking into them and leaves the level through an exit trigger.
;
; Conventions of this file: a field of an entity is written with "address ENT, .field, p" followed by
; "storep_* VALUE, p", and read with "indirect_* ENT, .field, OUT". Parameters go into parm1..parm8
; before a call; results come back in retval. Functions that change self put it back before they
; return, since the engine expects self to be unchanged after a touch or think.
include "engine.qasm"

; ---- builtins ----
builtin makevectors(vector ang) = 1
builtin setorigin(entity e, vector org) = 2
builtin setmodel(entity e, string m) = 3
builtin setsize(entity e, vector lo, vector hi) = 4
builtin random() = 7
builtin sound(entity e, float chan, string samp, float vol, float atten) = 8
builtin normalize(vector v) = 9
builtin vlen(vector v) = 12
builtin spawn() = 14
builtin remove(entity e) = 15
builtin find(entity start, field f, string match) = 18
builtin precache_sound(string s) = 19
builtin precache_model(string s) = 20
builtin findradius(vector org, float rad) = 22
builtin bprint(string s) = 23
builtin sprint(entity client, string s) = 24
builtin dprint(string s) = 25
builtin lightstyle(float style, string value) = 35
builtin pointcontents(vector org) = 41
builtin fabs(float f) = 43
builtin vectoangles(vector v) = 51
builtin WriteByte(float dest, float b) = 52
builtin WriteCoord(float dest, float c) = 56
builtin changelevel(string map) = 70
builtin centerprint(entity client, string s) = 73
builtin setspawnparms(entity client) = 78

; ---- values the engine gives meaning to ----
; movetype: 0 none, 3 walk, 7 pusher, 9 flying missile (the fly family without gravity, clipped as a
;   missile); solid: 0 not, 1 trigger, 2 box, 3 sliding box (players), 4 brush model;
; flags: 8 client, 256 item (its touch box is widened), 512 on ground;
; takedamage 2: can be hurt and aimed at; sound channels: 1 weapon, 3 item, 4 body;
; message destination 0: the broadcast datagram; server message 23: temporary entity, type 3 an
;   explosion (the client draws it and plays "weapons/r_exp3.wav" itself);
; contents -6: sky.

; ---- fields of this program (map keys with these names fill them) ----
field float speed          ; door: units per second
field float lip            ; door: how much of it stays in the frame when open
field float wait           ; door: seconds it stays open
field float state          ; door: 0 closed, 1 opening, 2 open, 3 closing
field vector pos1          ; door: closed position
field vector pos2          ; door: open position
field vector finaldest     ; a mover's destination
field function think1      ; what a mover does when it arrives
field string map           ; trigger_changelevel: the next level
field string noise1        ; door: its moving sound
field float light_lev      ; light: intensity (used by the map compiler only)
field float style          ; light: its light style (used by the map compiler only)
field float attack_finished ; player: time the next shot may be fired
field float jump_held      ; player: the jump button was down in the previous frame
field float max_health
field float aflag          ; pickup: how much it gives
field float pain_finished  ; player: time the next pain message may show

global float door_speed_default = 100
global entity lastspawn            ; the start point given out last

; ======================================================================
; helpers
; ======================================================================

; A think that removes its entity.
function SUB_Remove() {
    store_ent self, parm1
    call1 remove
}

; A function that does nothing (cleared touches point here).
function SUB_Null() {
}

; Damage with a push away from the inflictor; a player whose health runs out starts over at the
; player start, anything else is removed.
function T_Damage(entity targ, entity inflictor, entity attacker, float damage) {
    local float h
    local float dead
    local float isplayer
    local vector centre
    local vector lo
    local vector hi
    local vector dir
    local vector vel
    local vector org
    local pointer p
    local string cls
    local entity oldself
    indirect_f targ, .takedamage, h
    ifnot h, done
    ; health
    indirect_f targ, .health, h
    sub_f h, damage, h
    address targ, .health, p
    storep_f h, p
    ; push away from the middle of the inflictor
    indirect_v inflictor, .absmin, lo
    indirect_v inflictor, .absmax, hi
    add_v lo, hi, centre
    mul_vf centre, 0.5, centre
    indirect_v targ, .origin, org
    sub_v org, centre, dir
    store_v dir, parm1
    call1 normalize
    store_v retval, dir
    mul_f damage, 8, h
    mul_vf dir, h, dir
    indirect_v targ, .velocity, vel
    add_v vel, dir, vel
    address targ, .velocity, p
    storep_v vel, p
    ; dead?
    indirect_f targ, .health, h
    gt h, 0, dead
    if dead, done
    indirect_s targ, .classname, cls
    eq_s cls, "player", isplayer
    ifnot isplayer, removeit
    store_ent targ, parm1
    store_s "You were blown up\n", parm2
    call2 centerprint
    store_ent self, oldself
    store_ent targ, self
    call0 player_respawn
    store_ent oldself, self
    return
removeit:
    store_ent targ, parm1
    call1 remove
done:
}

; Radius damage: everything solid within `radius` of the inflictor takes damage falling off with the
; distance to its centre; the attacker takes half, and `ignore` (already hit directly) none.
function T_RadiusDamage(entity inflictor, entity attacker, float damage, entity ignore) {
    local entity head
    local vector org
    local vector centre
    local vector lo
    local vector hi
    local vector d
    local float points
    local float c
    indirect_v inflictor, .origin, org
    add_f damage, 40, c
    store_v org, parm1
    store_f c, parm2
    call2 findradius
    store_ent retval, head
next:
    not_ent head, c
    if c, done
    eq_e head, ignore, c
    if c, skip
    indirect_f head, .takedamage, c
    ifnot c, skip
    indirect_v head, .origin, centre
    indirect_v head, .mins, lo
    indirect_v head, .maxs, hi
    add_v lo, hi, d
    mul_vf d, 0.5, d
    add_v centre, d, centre
    sub_v org, centre, d
    store_v d, parm1
    call1 vlen
    mul_f retval, 0.5, points
    sub_f damage, points, points
    eq_e head, attacker, c
    ifnot c, +2
    mul_f points, 0.5, points
    le points, 0, c
    if c, skip
    store_ent head, parm1
    store_ent inflictor, parm2
    store_ent attacker, parm3
    store_f points, parm4
    call4 T_Damage
skip:
    indirect_e head, .chain, head
    goto next
done:
}

; Starts a move of self (a pusher) to `dest` at `spd` units per second; think1 runs on arrival.
; Pushers think in their own local time, so the arrival is set relative to ltime.
function SUB_CalcMove(vector dest, float spd, function arrive) {
    local vector org
    local vector delta
    local vector vel
    local float len
    local float travel
    local float c
    local float lt
    local pointer p
    address self, .think1, p
    storep_fnc arrive, p
    address self, .finaldest, p
    storep_v dest, p
    indirect_v self, .origin, org
    sub_v dest, org, delta
    store_v delta, parm1
    call1 vlen
    store_f retval, len
    indirect_f self, .ltime, lt
    address self, .think, p
    storep_fnc SUB_CalcMoveDone, p
    lt len, 0.1, c
    ifnot c, moving
    ; already there: arrive on the next think
    address self, .nextthink, p
    add_f lt, 0.1, lt
    storep_f lt, p
    return
moving:
    div len, spd, travel
    div 1, travel, c
    mul_vf delta, c, vel
    address self, .velocity, p
    storep_v vel, p
    address self, .nextthink, p
    add_f lt, travel, lt
    storep_f lt, p
}

; Snaps a mover onto its destination, stops it and runs its arrival function.
function SUB_CalcMoveDone() {
    local vector dest
    local function f
    local pointer p
    indirect_v self, .finaldest, dest
    store_ent self, parm1
    store_v dest, parm2
    call2 setorigin
    address self, .velocity, p
    storep_v '0 0 0', p
    address self, .nextthink, p
    storep_f -1, p
    indirect_fnc self, .think1, f
    call0 f
}

; ======================================================================
; the world and the level's point entities
; ======================================================================

function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
    store_s "progs/missile.mdl", parm1
    call1 precache_model
    store_s "progs/pickup.mdl", parm1
    call1 precache_model
    store_s "weapons/fire.wav", parm1
    call1 precache_sound
    store_s "weapons/r_exp3.wav", parm1
    call1 precache_sound
    store_s "items/pickup.wav", parm1
    call1 precache_sound
    store_s "player/jump.wav", parm1
    call1 precache_sound
    store_s "doors/door.wav", parm1
    call1 precache_sound
    ; the engine's splash when a player enters or leaves water
    store_s "misc/h2ohit1.wav", parm1
    call1 precache_sound
    ; light styles, "a" dark to "z" bright, one letter per tenth of a second: 0 steady, 1 a flicker,
    ; 2 a slow pulse
    store_f 0, parm1
    store_s "m", parm2
    call2 lightstyle
    store_f 1, parm1
    store_s "mmnmmommommnonmmonqnmmo", parm2
    call2 lightstyle
    store_f 2, parm1
    store_s "abcdefghijklmnopqrrqponmlkjihgfedcba", parm2
    call2 lightstyle
}

; Start points, found by SelectSpawnPoint; nothing to do at spawn.
function info_player_start() {
}

function info_player_deathmatch() {
}

function info_player_coop() {
}

; 1 when no other player stands on `spot` (near enough to overlap a player put there).
; Players that left the game are not solid, so findradius passes them by.
function SpotFree(entity spot) {
    local entity head
    local vector org
    local string cls
    local float c
    indirect_v spot, .origin, org
    store_v org, parm1
    store_f 46, parm2
    call2 findradius
    store_ent retval, head
next:
    not_ent head, c
    if c, free
    eq_e head, self, c
    if c, skip
    indirect_s head, .classname, cls
    eq_s cls, "player", c
    if c, taken
skip:
    indirect_e head, .chain, head
    goto next
taken:
    return 0
free:
    return 1
}

; The next free point of class `cls` after the one used last, going round once; world when every
; point of the class is taken or the map has none.
function FreeSpotOfClass(string cls) {
    local entity spot
    local entity begin
    local string was
    local float c
    local float wraps
    store_ent lastspawn, spot
    indirect_s spot, .classname, was
    ne_s was, cls, c
    ifnot c, +2
    store_ent world, spot
    store_ent spot, begin
    store_f 0, wraps
next:
    store_ent spot, parm1
    store_fld .classname, parm2
    store_s cls, parm3
    call3 find
    store_ent retval, spot
    not_ent spot, c
    ifnot c, check
    ; past the last one: from the first again, but only once
    add_f wraps, 1, wraps
    gt wraps, 1, c
    if c, none
    goto next
check:
    store_ent spot, parm1
    call1 SpotFree
    if retval_x, found
    eq_e spot, begin, c
    if c, none
    goto next
found:
    store_ent spot, lastspawn
    return spot
none:
    return world
}

; Where self enters the level: in deathmatch a free deathmatch point; otherwise the player start while
; it is free, then a free cooperative point. When all are taken, the first point of the kind (or the
; player start) anyway; without any, the middle of the world.
function SelectSpawnPoint() {
    local entity spot
    local float c
    local string cls
    store_s "info_player_coop", cls
    ifnot deathmatch, notdm
    store_s "info_player_deathmatch", cls
    goto search
notdm:
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_start", parm3
    call3 find
    store_ent retval, spot
    not_ent spot, c
    if c, search
    store_ent spot, parm1
    call1 SpotFree
    ifnot retval_x, search
    return spot
search:
    store_s cls, parm1
    call1 FreeSpotOfClass
    store_ent retval, spot
    not_ent spot, c
    ifnot c, done
    store_ent world, parm1
    store_fld .classname, parm2
    store_s cls, parm3
    call3 find
    store_ent retval, spot
    not_ent spot, c
    ifnot c, done
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_start", parm3
    call3 find
    store_ent retval, spot
done:
    return spot
}

; Lights are baked into the map by the compiler.
function light() {
    store_ent self, parm1
    call1 remove
}

; ======================================================================
; the player
; ======================================================================

function SetNewParms() {
    store_f 100, spawn_parm1   ; health
    store_f 10, spawn_parm2    ; rockets
}

; The values carried into the next level; a dead player starts it fresh.
function SetChangeParms() {
    local float h
    local float c
    indirect_f self, .health, h
    lt h, 1, c
    ifnot c, alive
    call0 SetNewParms
    return
alive:
    store_f h, spawn_parm1
    indirect_f self, .ammo_rockets, spawn_parm2
}

function ClientConnect() {
    indirect_s self, .netname, parm1
    store_s " entered the game\n", parm2
    call2 bprint
}

; The body of a player who left is neither drawn nor solid, so it blocks no one and no start point.
function ClientDisconnect() {
    local pointer p
    local vector org
    indirect_s self, .netname, parm1
    store_s " left the game\n", parm2
    call2 bprint
    address self, .solid, p
    storep_f 0, p
    address self, .takedamage, p
    storep_f 0, p
    address self, .movetype, p
    storep_f 0, p
    address self, .classname, p
    storep_s "", p
    address self, .modelindex, p
    storep_f 0, p
    address self, .model, p
    storep_s "", p
    indirect_v self, .origin, org
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
}

; The "kill" command: start over.
function ClientKill() {
    call0 player_respawn
}

function PutClientInServer() {
    store_ent self, parm1
    call1 setspawnparms
    call0 player_setup
}

; Back to the player start with fresh values.
function player_respawn() {
    call0 SetNewParms
    call0 player_setup
}

; Puts self at the player start with the values in the spawn parameters.
function player_setup() {
    local pointer p
    local entity spot
    local vector org
    local vector ang
    address self, .classname, p
    storep_s "player", p
    address self, .health, p
    storep_f spawn_parm1, p
    address self, .max_health, p
    storep_f 100, p
    address self, .ammo_rockets, p
    storep_f spawn_parm2, p
    address self, .currentammo, p
    storep_f spawn_parm2, p
    address self, .items, p
    storep_f 1024, p             ; the rockets icon on the status bar
    address self, .takedamage, p
    storep_f 2, p
    address self, .solid, p
    storep_f 3, p
    address self, .movetype, p
    storep_f 3, p
    address self, .flags, p
    storep_f 8, p
    address self, .view_ofs, p
    storep_v '0 0 22', p
    address self, .velocity, p
    storep_v '0 0 0', p
    address self, .attack_finished, p
    storep_f time, p
    address self, .jump_held, p
    storep_f 1, p                ; a jump needs a fresh press
    ; a free start point, or the middle of the world when the map has none
    call0 SelectSpawnPoint
    store_ent retval, spot
    indirect_v spot, .origin, org
    add_v org, '0 0 1', org
    indirect_v spot, .angles, ang
    address self, .angles, p
    storep_v ang, p
    address self, .v_angle, p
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

; Jumping and swimming up. On the ground a fresh press of the jump button throws the player up;
; at 300 units a second a jump clears 40 units even at the slowest server frame (0.1 s) and 49 at
; a dedicated server's 20 frames a second (gravity 800);
; in water (waterlevel 2: waist deep, 3: under) holding it swims upward.
function PlayerPreThink() {
    local float b
    local float c
    local float fl
    local float wl
    local float vz
    local pointer p
    indirect_f self, .button_jump, b
    ifnot b, released
    indirect_f self, .waterlevel, wl
    ge wl, 2, c
    ifnot c, onland
    address self, .velocity_z, p
    storep_f 100, p
    return
onland:
    indirect_f self, .jump_held, c
    if c, done
    indirect_f self, .flags, fl
    bitand fl, 512, c
    ifnot c, done
    sub_f fl, 512, fl
    address self, .flags, p
    storep_f fl, p
    indirect_f self, .velocity_z, vz
    add_f vz, 300, vz
    address self, .velocity_z, p
    storep_f vz, p
    address self, .jump_held, p
    storep_f 1, p
    store_ent self, parm1
    store_f 4, parm2
    store_s "player/jump.wav", parm3
    store_f 1, parm4
    store_f 1, parm5
    call5 sound
    return
released:
    address self, .jump_held, p
    storep_f 0, p
done:
}

; The weapon: the attack button fires a rocket while there is ammunition.
function PlayerPostThink() {
    local float b
    local float c
    local float t
    local float ammo
    local pointer p
    indirect_f self, .ammo_rockets, ammo
    address self, .currentammo, p
    storep_f ammo, p
    indirect_f self, .button_attack, b
    ifnot b, done
    indirect_f self, .attack_finished, t
    lt time, t, c
    if c, done
    ge ammo, 1, c
    ifnot c, empty
    add_f time, 0.6, t
    address self, .attack_finished, p
    storep_f t, p
    call0 W_FireRocket
    return
empty:
    add_f time, 1, t
    address self, .attack_finished, p
    storep_f t, p
    store_ent self, parm1
    store_s "No rockets\n", parm2
    call2 centerprint
done:
}

; Launches a rocket from self's eyes along its view.
function W_FireRocket() {
    local entity m
    local pointer p
    local vector ang
    local vector dir
    local vector org
    local vector vel
    local float ammo
    indirect_f self, .ammo_rockets, ammo
    sub_f ammo, 1, ammo
    address self, .ammo_rockets, p
    storep_f ammo, p
    address self, .currentammo, p
    storep_f ammo, p
    store_ent self, parm1
    store_f 1, parm2
    store_s "weapons/fire.wav", parm3
    store_f 1, parm4
    store_f 1, parm5
    call5 sound
    indirect_v self, .v_angle, ang
    store_v ang, parm1
    call1 makevectors
    store_v v_forward, dir
    call0 spawn
    store_ent retval, m
    address m, .owner, p
    storep_ent self, p
    address m, .classname, p
    storep_s "missile", p
    address m, .movetype, p
    storep_f 9, p
    address m, .solid, p
    storep_f 2, p
    mul_vf dir, 800, vel
    address m, .velocity, p
    storep_v vel, p
    store_v vel, parm1
    call1 vectoangles
    address m, .angles, p
    storep_v retval, p
    address m, .touch, p
    storep_fnc T_MissileTouch, p
    ; a rocket that hits nothing goes away after five seconds
    address m, .think, p
    storep_fnc SUB_Remove, p
    add_f time, 5, ammo
    address m, .nextthink, p
    storep_f ammo, p
    store_ent m, parm1
    store_s "progs/missile.mdl", parm2
    call2 setmodel
    store_ent m, parm1
    store_v '0 0 0', parm2
    store_v '0 0 0', parm3
    call3 setsize
    indirect_v self, .origin, org
    mul_vf dir, 8, vel
    add_v org, vel, org
    add_v org, '0 0 16', org
    store_ent m, parm1
    store_v org, parm2
    call2 setorigin
}

; The rocket hits something: direct damage, the explosion effect for every client, radius damage.
; Into the sky it just vanishes.
function T_MissileTouch() {
    local entity owner_
    local float c
    local vector org
    indirect_e self, .owner, owner_
    eq_e other, owner_, c
    if c, done
    indirect_v self, .origin, org
    store_v org, parm1
    call1 pointcontents
    eq_f retval, -6, c
    if c, vanish
    indirect_f other, .takedamage, c
    ifnot c, nodirect
    store_ent other, parm1
    store_ent self, parm2
    store_ent owner_, parm3
    store_f 100, parm4
    call4 T_Damage
nodirect:
    store_ent self, parm1
    store_ent owner_, parm2
    store_f 120, parm3
    store_ent other, parm4
    call4 T_RadiusDamage
    ; back off the surface so that the effect is not drawn inside it
    indirect_v self, .velocity, org
    store_v org, parm1
    call1 normalize
    mul_vf retval, -8, org
    indirect_v self, .origin, parm1
    add_v parm1, org, org
    ; the explosion sound comes with the effect, so no separate sound is sent
    store_f 0, parm1
    store_f 23, parm2
    call2 WriteByte
    store_f 0, parm1
    store_f 3, parm2
    call2 WriteByte
    store_f 0, parm1
    store_f org_x, parm2
    call2 WriteCoord
    store_f 0, parm1
    store_f org_y, parm2
    call2 WriteCoord
    store_f 0, parm1
    store_f org_z, parm2
    call2 WriteCoord
vanish:
    store_ent self, parm1
    call1 remove
done:
}

; Called by the engine at the start of every server frame.
function StartFrame() {
}

; ======================================================================
; pickups
; ======================================================================

; Common set-up of a pickup: its model, a box on the floor and the touch function.
function item_setup(function touchfn, float amount) {
    local pointer p
    local vector org
    address self, .solid, p
    storep_f 1, p
    address self, .movetype, p
    storep_f 0, p
    address self, .flags, p
    storep_f 256, p
    address self, .aflag, p
    storep_f amount, p
    address self, .touch, p
    storep_fnc touchfn, p
    store_ent self, parm1
    store_s "progs/pickup.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v '-8 -8 0', parm2
    store_v '8 8 16', parm3
    call3 setsize
    indirect_v self, .origin, org
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
}

; The pickup sound and message for `other`, then the pickup goes away.
function item_taken(string msg) {
    store_ent other, parm1
    store_f 3, parm2
    store_s "items/pickup.wav", parm3
    store_f 1, parm4
    store_f 1, parm5
    call5 sound
    store_ent other, parm1
    store_s msg, parm2
    call2 sprint
    store_ent self, parm1
    call1 remove
}

function item_rockets() {
    store_fnc rockets_touch, parm1
    store_f 5, parm2
    call2 item_setup
}

function rockets_touch() {
    local string cls
    local float c
    local float a
    local float n
    local pointer p
    indirect_s other, .classname, cls
    ne_s cls, "player", c
    if c, done
    indirect_f other, .ammo_rockets, a
    ge a, 100, c
    if c, done
    indirect_f self, .aflag, n
    add_f a, n, a
    address other, .ammo_rockets, p
    storep_f a, p
    address other, .currentammo, p
    storep_f a, p
    store_s "You got 5 rockets\n", parm1
    call1 item_taken
done:
}

function item_health() {
    store_fnc health_touch, parm1
    store_f 25, parm2
    call2 item_setup
}

function health_touch() {
    local string cls
    local float c
    local float h
    local float n
    local float most
    local pointer p
    indirect_s other, .classname, cls
    ne_s cls, "player", c
    if c, done
    indirect_f other, .health, h
    indirect_f other, .max_health, most
    ge h, most, c
    if c, done
    indirect_f self, .aflag, n
    add_f h, n, h
    gt h, most, c
    ifnot c, +2
    store_f most, h
    address other, .health, p
    storep_f h, p
    store_s "You got 25 health\n", parm1
    call1 item_taken
done:
}

; ======================================================================
; doors
; ======================================================================

; A sliding door: it moves along its "angle" (-1 up, -2 down, otherwise that yaw) by its own size
; less "lip" at "speed", opens when a player walks into it, waits "wait" seconds and closes again.
function func_door() {
    local pointer p
    local vector ang
    local vector dir
    local vector size_
    local vector org
    local vector move
    local float c
    local float dist
    local float v
    address self, .movetype, p
    storep_f 7, p
    address self, .solid, p
    storep_f 4, p
    indirect_s self, .model, parm2
    store_ent self, parm1
    call2 setmodel
    indirect_v self, .origin, org
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
    ; direction from the angle key
    indirect_v self, .angles, ang
    eq_f ang_y, -1, c
    ifnot c, notup
    store_v '0 0 1', dir
    goto gotdir
notup:
    eq_f ang_y, -2, c
    ifnot c, notdown
    store_v '0 0 -1', dir
    goto gotdir
notdown:
    store_v ang, parm1
    call1 makevectors
    store_v v_forward, dir
gotdir:
    address self, .movedir, p
    storep_v dir, p
    address self, .angles, p
    storep_v '0 0 0', p
    ; defaults for keys the map left out
    indirect_f self, .speed, v
    ifnot v, +2
    goto +3
    address self, .speed, p
    storep_f door_speed_default, p
    indirect_f self, .wait, v
    ifnot v, +2
    goto +3
    address self, .wait, p
    storep_f 3, p
    ; travel: the size along the direction, less the lip
    indirect_v self, .size, size_
    mul_v dir, size_, dist
    store_f dist, parm1
    call1 fabs
    indirect_f self, .lip, v
    sub_f retval, v, dist
    address self, .pos1, p
    storep_v org, p
    mul_vf dir, dist, move
    add_v org, move, move
    address self, .pos2, p
    storep_v move, p
    address self, .state, p
    storep_f 0, p
    address self, .noise1, p
    storep_s "doors/door.wav", p
    address self, .touch, p
    storep_fnc door_touch, p
    address self, .blocked, p
    storep_fnc door_blocked, p
}

function door_touch() {
    local string cls
    local float c
    local float st
    local float lt
    local float w
    local pointer p
    indirect_s other, .classname, cls
    ne_s cls, "player", c
    if c, done
    indirect_f self, .state, st
    eq_f st, 2, c
    ifnot c, notopen
    ; open: keep it open while the player stands in it
    indirect_f self, .ltime, lt
    indirect_f self, .wait, w
    add_f lt, w, lt
    address self, .nextthink, p
    storep_f lt, p
    return
notopen:
    eq_f st, 1, c
    if c, done
    call0 door_go_up
done:
}

; Something stands in the way of the closing door: open again.
function door_blocked() {
    local float st
    local float c
    indirect_f self, .state, st
    eq_f st, 3, c
    ifnot c, +2
    call0 door_go_up
}

function door_sound() {
    store_ent self, parm1
    store_f 4, parm2
    indirect_s self, .noise1, parm3
    store_f 1, parm4
    store_f 1, parm5
    call5 sound
}

function door_go_up() {
    local pointer p
    local vector dest
    local float spd
    address self, .state, p
    storep_f 1, p
    call0 door_sound
    indirect_v self, .pos2, dest
    indirect_f self, .speed, spd
    store_v dest, parm1
    store_f spd, parm2
    store_fnc door_hit_top, parm3
    call3 SUB_CalcMove
}

function door_hit_top() {
    local pointer p
    local float lt
    local float w
    address self, .state, p
    storep_f 2, p
    address self, .think, p
    storep_fnc door_go_down, p
    indirect_f self, .ltime, lt
    indirect_f self, .wait, w
    add_f lt, w, lt
    address self, .nextthink, p
    storep_f lt, p
}

function door_go_down() {
    local pointer p
    local vector dest
    local float spd
    address self, .state, p
    storep_f 3, p
    call0 door_sound
    indirect_v self, .pos1, dest
    indirect_f self, .speed, spd
    store_v dest, parm1
    store_f spd, parm2
    store_fnc door_hit_bottom, parm3
    call3 SUB_CalcMove
}

function door_hit_bottom() {
    local pointer p
    address self, .state, p
    storep_f 0, p
}

; ======================================================================
; level exit
; ======================================================================

; An invisible brush that sends every player to the level named by its "map" key.
function trigger_changelevel() {
    local pointer p
    address self, .solid, p
    storep_f 1, p
    address self, .movetype, p
    storep_f 0, p
    indirect_s self, .model, parm2
    store_ent self, parm1
    call2 setmodel
    ; keep the box for touching but draw nothing
    address self, .modelindex, p
    storep_f 0, p
    address self, .model, p
    storep_s "", p
    address self, .touch, p
    storep_fnc changelevel_touch, p
}

function changelevel_touch() {
    local string cls
    local string next
    local float c
    local pointer p
    indirect_s other, .classname, cls
    ne_s cls, "player", c
    if c, done
    indirect_s self, .map, next
    ifnot next, done
    indirect_s other, .netname, parm1
    store_s " left the level\n", parm2
    call2 bprint
    store_s next, parm1
    call1 changelevel
    address self, .touch, p
    storep_fnc SUB_Null, p
done:
}
