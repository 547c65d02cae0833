; The engine's fixed layout: the globals and entity fields whose word numbers the engine itself reads
; and writes. Every game program includes this first; its own globals and fields follow.
; Words the engine never touches keep a name so that the layout stays complete; programs may use them.
; A program built for the enhanced layout says "layout 65093" and declares its own fields at words
; 110 (the per-frame check word) and 111 (the attraction factor).

layout 5927

; ---- globals ----
global vector retval @1           ; return value of the last call (1-3)
global vector parm1 @4            ; call parameters, three words each
global vector parm2 @7
global vector parm3 @10
global vector parm4 @13
global vector parm5 @16
global vector parm6 @19
global vector parm7 @22
global vector parm8 @25
global entity self @28
global entity other @29
global entity world @30           ; not read by the engine; stays zero, the world entity
global float time @31
global float frametime @32
global float force_retouch @33
global string mapname @34
global float deathmatch @35
global float coop @36
global float spare37 @37
global float serverflags @38
global float total_secrets @39    ; level totals sent to a spawning client
global float total_monsters @40
global float found_secrets @41
global float killed_monsters @42
global float spawn_parm1 @43      ; spawn parameters carried across levels
global float spawn_parm2 @44
global float spawn_parm3 @45
global float spawn_parm4 @46
global float spawn_parm5 @47
global float spawn_parm6 @48
global float spawn_parm7 @49
global float spawn_parm8 @50
global float spawn_parm9 @51
global float spawn_parm10 @52
global float spawn_parm11 @53
global float spawn_parm12 @54
global float spawn_parm13 @55
global float spawn_parm14 @56
global float spawn_parm15 @57
global float spawn_parm16 @58
global vector v_forward @59       ; basis vectors of builtin 1
global vector v_up @62
global vector v_right @65
global float trace_allsolid @68   ; results of builtin 16
global float trace_startsolid @69
global float trace_fraction @70
global vector trace_endpos @71
global vector trace_plane_normal @74
global float trace_plane_dist @77
global entity trace_ent @78
global float trace_inopen @79
global float trace_inwater @80
global entity msg_entity @81      ; destination of reliable writes to one client
global float spare82 @82
; Entry functions: the program fills these by defining functions with these names.
global function StartFrame @83
global function PlayerPreThink @84
global function PlayerPostThink @85
global function ClientKill @86
global function ClientConnect @87
global function PutClientInServer @88
global function ClientDisconnect @89
global function SetNewParms @90
global function SetChangeParms @91

; ---- entity fields ----
field float modelindex @0
field vector absmin @1
field vector absmax @4
field float ltime @7
field float movetype @8
field float solid @9
field vector origin @10
field vector oldorigin @13
field vector velocity @16
field vector angles @19
field vector avelocity @22
field vector punchangle @25
field string classname @28
field string model @29
field float frame @30
field float skin @31
field float effects @32
field vector mins @33
field vector maxs @36
field vector size @39
field function touch @42
field function use @43
field function think @44
field function blocked @45
field float nextthink @46
field entity groundentity @47
field float health @48
field float frags @49
field float weapon @50
field string weaponmodel @51
field float weaponframe @52
field float currentammo @53
field float ammo_shells @54
field float ammo_nails @55
field float ammo_rockets @56
field float ammo_cells @57
field float items @58
field float takedamage @59
field entity chain @60
field float spare61 @61
field vector view_ofs @62
field float button_attack @65
field float spare66 @66
field float button_jump @67
field float impulse @68
field float fixangle @69
field vector v_angle @70
field float idealpitch @73
field string netname @74
field entity enemy @75
field float flags @76
field float colormap @77
field float team @78
field float spare79 @79
field float waterjump_time @80
field float spare81 @81
field float armorvalue @82
field float waterlevel @83
field float watertype @84
field float ideal_yaw @85
field float yaw_speed @86
field entity aiment @87
field entity goalentity @88
field float spawnflags @89
field float spare90 @90
field float spare91 @91
field float dmg_take @92
field float dmg_save @93
field entity dmg_inflictor @94
field entity owner @95
field vector movedir @96
field string message @99
field float sounds @100
field string noise @101
