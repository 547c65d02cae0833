// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "client.h"


int in_mouseInitialized;
int in_mouseActive;
int in_dinput;
int in_mouseOldButtonState;
int in_mxAccum, in_myAccum;
void IN_CaptureMouse() {}                    // stub: mouse capture
void IN_ReleaseMouse() {}                    // stub: mouse release
void IN_ShowCursor() {}                      // stub: cursor visibility
void IN_HideCursor() {}                      // stub: cursor visibility
void IN_MouseButtonsToKeys(int buttons) {}   // stub: mouse buttons as key events

// The client's records; the client module owns them once it is built.
ClientStatic cls;
ClientState cl;

void V_Startup() {}                // stub: view cvars and commands
void Chase_Startup() {}            // stub: chase-camera cvars and command
void M_RegisterMenuCommands() {}   // stub: menu commands
void M_ListMaps() {}               // stub: the menus' map list
void Sbar_Startup() {}             // stub: status-bar pictures and commands
void CL_Startup() {}               // stub: client cvars, commands and program sets
void CL_WriteToServer() {}         // stub: the move message and the reliable text to the server
void CL_ReadFromServer() {}        // stub: reading and parsing the server's messages
void CL_DropConnection() {         // stub: no connection to close, no demo to end
    if (cls.state == ca_connected) cls.state = ca_disconnected;
    cls.signon = 0;
}
void CL_PlayNextDemo() {}          // stub: the demo loop
void CL_FadeDynamicLights() {}     // stub: dynamic lights
void IN_Startup() {}               // stub: mouse and joystick start-up
void IN_JoystickButtonsToKeys() {} // stub: joystick buttons as key events
void IN_ReleaseDevices() {}        // stub: mouse and DirectInput release

const char *CL_ParseMacroString(const char *text) { return text; } // stub: chat macros
void M_Menu_Main_f() {}                                           // stub: the classic menus
void M_ToggleMenu_f() {}     // stub: the classic menus
void M_KeyActive(int) {}     // stub: the menu pages' keys
void M_ReturnOnConnectError() {} // stub: the multiplayer menus' return page
void M_ConnectSucceeded() {}     // stub: the multiplayer menus' return page
void CL_ApplyWorldspawnKeys(const char *) {} // stub: worldspawn keys for the client
void CL_BuildBoxHull() {}                    // stub: client collision traces
