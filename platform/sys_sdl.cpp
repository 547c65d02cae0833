// SDL backend of the window-system services the process side needs: error boxes and the event queue.
#include "platform/platform.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static PlatEventHandler plat_eventHandler;

void Plat_SetEventHandler(PlatEventHandler handler) {
    plat_eventHandler = handler;
}

// A box can only be answered when a real display is there; the offscreen and dummy drivers and a
// machine without X or Wayland would leave it waiting for ever.
static bool DisplayCanShowBox() {
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
    const char *x = getenv("DISPLAY");
    const char *wl = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

void Plat_ShowErrorBox(const char *caption, const char *text) {
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    if (!DisplayCanShowBox()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

PlatEventResult Plat_DispatchNextEvent() {
    // A dedicated server never starts the window system; polling would start parts of it.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return PLAT_EVENT_NONE;
    SDL_Event ev;
    if (!SDL_PollEvent(&ev)) return PLAT_EVENT_NONE;
    if (ev.type == SDL_QUIT) return PLAT_EVENT_QUIT;
    if (plat_eventHandler) plat_eventHandler(&ev);
    return PLAT_EVENT_DISPATCHED;
}

void Plat_WaitForEvent(int milliseconds) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Delay((Uint32)(milliseconds > 0 ? milliseconds : 0));
        return;
    }
    SDL_WaitEventTimeout(nullptr, milliseconds);
}
