// The X server of the tests that run a second time in a real X11 window. When SARDOVIN_XVFB names
// an Xvfb binary, the test process starts its own server on a free display before any test runs and
// exports DISPLAY for itself and the engine processes it starts. The server ends with the process,
// however the process ends: the kernel signals it when its parent dies, so a crashed or killed test
// leaves no server behind, and parallel tests never share or race for a display number.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct XvfbDisplay {
    pid_t pid = -1;

    XvfbDisplay() {
        const char *xvfb = std::getenv("SARDOVIN_XVFB");
        if (!xvfb || !*xvfb) return;
        int fds[2];
        if (pipe(fds) != 0) Fail("pipe", std::strerror(errno));
        // Everything the child needs is made before the fork: after it only plain system calls run.
        char fdText[16];
        std::snprintf(fdText, sizeof fdText, "%d", fds[1]);
        const char *argv[] = {xvfb,          "-displayfd", fdText, "-screen",  "0",
                              "1024x768x24", "-nolisten",  "tcp",  "-noreset", nullptr};
        pid_t parent = getpid();
        pid = fork();
        if (pid < 0) Fail("fork", std::strerror(errno));
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(xvfb, (char *const *)argv);
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        size_t used = 0;
        // Xvfb writes the display number it took, then a newline, once it accepts connections.
        while (used + 1 < sizeof text && !std::memchr(text, '\n', used)) {
            pollfd p = {fds[0], POLLIN, 0};
            int ready = poll(&p, 1, 20000);
            if (ready <= 0) Fail(xvfb, "gave no display within 20 s");
            ssize_t n = read(fds[0], text + used, sizeof text - 1 - used);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail(xvfb, "ended before it gave a display");
            used += (size_t)n;
        }
        close(fds[0]);
        char display[40];
        std::snprintf(display, sizeof display, ":%d", std::atoi(text));
        setenv("DISPLAY", display, 1);
    }

    ~XvfbDisplay() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    [[noreturn]] void Fail(const char *what, const char *why) {
        std::fprintf(stderr, "X server for the test: %s: %s\n", what, why);
        if (pid > 0) kill(pid, SIGKILL);
        std::_Exit(1);
    }
};

XvfbDisplay xvfb_display;

} // namespace
