// The real executable in its game window, as a player runs it: a screenshot after "map start" holds
// the world and, in a real X11 window, the very picture the window shows; the mouse turns the view
// after the console has been opened and closed; with no video switches a display that lacks the
// default mode still starts. The engine runs in the background while the test looks at its window.
#include <gtest/gtest.h>

#include "support.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool RealX11() {
    return testsupport::VideoDriver() == "x11" && std::getenv("DISPLAY");
}

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

std::string FindFile(const std::string &root, const std::string &name) {
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

// An engine process in a game directory of its own. Its scripts end in "exec hold.cfg", which
// waits a frame and runs itself again until the test replaces it.
struct Engine {
    testsupport::TempDir dir;
    pid_t pid = -1;
    std::string log = dir.file("engine.log");

    explicit Engine(const std::string &script) {
        std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
        testsupport::WriteFile(dir.file("sardovin/run.cfg"), script);
        Hold("wait\nexec hold.cfg\n");
    }
    ~Engine() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Replaces the held script in one step, so the engine never reads half of it.
    void Hold(const std::string &text) {
        testsupport::WriteFile(dir.file("sardovin/hold.tmp"), text);
        std::filesystem::rename(dir.file("sardovin/hold.tmp"), dir.file("sardovin/hold.cfg"));
    }
    void Start(const std::string &switches) {
        std::string command =
            "cd " + dir.path + " && exec env SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
            " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE " -basedir " + dir.path +
            " -ip 127.0.0.1 -port " + std::to_string(30500 + getpid() % 1000) + " -condebug " + switches +
            " +exec run.cfg >" + log + " 2>&1";
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    // Waits for a file below the game directory; empty when the engine ended or time ran out.
    std::string WaitFor(const std::string &name, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string path = FindFile(dir.path + "/sardovin", name);
            if (!path.empty()) return path;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    // Lets the engine quit and returns its exit code (-1 when it had to be killed).
    int Quit(const std::string &last = "") {
        // "quit" asks its question unless the console has the keys.
        Hold(last + "toggleconsole\nwait\nwait\nquit\n");
        for (int i = 0; i < 600 && pid > 0; i++) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string Console() { return testsupport::ReadFile(FindFile(dir.path, "zconsole.log")); }
    std::string Output() { return testsupport::ReadFile(log); }
};

// A 24-bit picture, rows top-down.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
    double Mean() const {
        double sum = 0;
        for (uint8_t v : rgb)
            sum += v;
        return rgb.empty() ? 0 : sum / rgb.size() * 3;
    }
};

Picture ReadTga(const std::string &path) {
    Picture p;
    std::string d = testsupport::ReadFile(path);
    if (d.size() < 18) return p;
    const uint8_t *h = (const uint8_t *)d.data();
    int w = h[12] | h[13] << 8, hh = h[14] | h[15] << 8;
    if (d.size() != 18u + (size_t)w * hh * 3) return p;
    p.width = w;
    p.height = hh;
    p.rgb.resize((size_t)w * hh * 3);
    for (int y = 0; y < hh; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *s = h + 18 + ((size_t)(hh - 1 - y) * w + x) * 3;
            uint8_t *o = &p.rgb[((size_t)y * w + x) * 3];
            o[0] = s[2], o[1] = s[1], o[2] = s[0];
        }
    return p;
}

// An X window dump (xwd's format: a big-endian header, colour entries, then the pixel rows) of a
// true-colour window with 32 bits per pixel.
Picture ReadXwd(const std::string &path) {
    Picture p;
    std::string d = testsupport::ReadFile(path);
    auto field = [&](int i) -> uint32_t {
        const uint8_t *b = (const uint8_t *)d.data() + i * 4;
        return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    };
    if (d.size() < 100) return p;
    uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), masks[3] = {field(14), field(15), field(16)};
    uint32_t colours = field(19);
    size_t start = headerSize + (size_t)colours * 12;
    if (bitsPerPixel != 32 || width > 4096 || height > 4096 ||
        d.size() < start + (size_t)bytesPerLine * height)
        return p;
    p.width = (int)width;
    p.height = (int)height;
    p.rgb.resize((size_t)width * height * 3);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *b = (const uint8_t *)d.data() + start + (size_t)y * bytesPerLine + x * 4;
            uint32_t v = byteOrder ? (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]
                                   : (uint32_t)b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0];
            for (int c = 0; c < 3; c++) {
                uint32_t m = masks[c], shift = 0;
                while (m && !(m & 1)) {
                    m >>= 1;
                    shift++;
                }
                p.rgb[((size_t)y * width + x) * 3 + c] = (uint8_t)((v >> shift) & 255);
            }
        }
    return p;
}

TEST(WindowE2E, AScreenshotAfterMapStartHoldsTheWorldTheWindowShows) {
    // The sky stands still, so the window shows the same picture from frame to frame.
    Engine engine("sv_skyvalue 0\nsv_skyspeedscale 0\n" + Waits(40) + "screenshot\nexec hold.cfg\n");
    engine.Start("-window -width 640 -height 480 +map start");
    std::string shotPath = engine.WaitFor("sardovin_000.tga", 60);
    ASSERT_FALSE(shotPath.empty()) << engine.Output();
    std::string windowDump = engine.dir.file("window.xwd");
    int dumped = -1;
    if (RealX11()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dumped = std::system(("xwd -silent -name Ketrovia -out " + windowDump).c_str());
    }
    EXPECT_EQ(engine.Quit(), 0) << engine.Output();

    Picture shot = ReadTga(shotPath);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The lit room with its door, not a black picture: bright pixels in number, several colours.
    int bright = 0, coloured = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint8_t *c = shot.At(x, y);
            if (c[0] + c[1] + c[2] > 150) bright++;
            if (std::abs(c[0] - c[1]) > 24 || std::abs(c[1] - c[2]) > 24) coloured++;
        }
    EXPECT_GT(shot.Mean(), 60) << "mean brightness";
    EXPECT_GT(bright, 640 * 480 / 4);
    EXPECT_GT(coloured, 640 * 480 / 10);

    if (!RealX11()) return;
    ASSERT_EQ(dumped, 0) << "xwd of the game window";
    Picture window = ReadXwd(windowDump);
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 480);
    // The window shows the frame of the shot: nearly every pixel alike (the water's warp moves on).
    int differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint8_t *a = shot.At(x, y), *b = window.At(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) differ++;
        }
    EXPECT_LT(differ, 640 * 480 / 50) << "pixels where the shot and the window differ";
    EXPECT_NEAR(window.Mean(), shot.Mean(), 4);
}

// X pointer motion as the server makes it for a device (XTest), loaded at run time so the build
// needs no X headers.
struct FakePointer {
    void *x11 = nullptr, *xtst = nullptr, *display = nullptr;
    int (*motion)(void *, int, int, unsigned long) = nullptr;
    int (*sync)(void *, int) = nullptr;
    FakePointer() {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) return;
        auto open = (void *(*)(const char *))dlsym(x11, "XOpenDisplay");
        motion = (int (*)(void *, int, int, unsigned long))dlsym(xtst, "XTestFakeRelativeMotionEvent");
        sync = (int (*)(void *, int))dlsym(x11, "XSync");
        if (open && motion && sync) display = open(nullptr);
    }
    ~FakePointer() {
        if (display) ((int (*)(void *))dlsym(x11, "XCloseDisplay"))(display);
    }
    void Move(int dx, int dy) {
        motion(display, dx, dy, 0);
        sync(display, 0);
    }
};

int ViewYaw(const std::string &line) {
    int x, y, z, pitch, yaw, roll;
    if (std::sscanf(line.c_str(), "Viewpos: (%d %d %d) %d %d %d", &x, &y, &z, &pitch, &yaw, &roll) != 6)
        return 9999;
    return yaw;
}

TEST(WindowE2E, TheMouseTurnsTheViewAfterTheConsoleWasOpenedAndClosed) {
    if (!RealX11()) GTEST_SKIP() << "pointer motion needs a real X server";
    FakePointer pointer;
    ASSERT_NE(pointer.display, nullptr) << "libX11 and libXtst";
    Engine engine("m_filter 0\nsensitivity 2\nm_yaw 0.05\n" + Waits(30) + "toggleconsole\n" + Waits(10) +
                  "toggleconsole\n" + Waits(10) + "viewpos\nscreenshot\nexec hold.cfg\n");
    engine.Start("-window -width 640 -height 480 +map start");
    ASSERT_FALSE(engine.WaitFor("sardovin_000.tga", 60).empty()) << engine.Output();
    // Moving right turns the view right: its yaw falls by m_yaw x sensitivity per count.
    for (int i = 0; i < 10; i++) {
        pointer.Move(10, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine.Quit("viewpos\n"), 0) << engine.Output();
    std::string console = engine.Console();
    size_t first = console.find("Viewpos: "), second = console.find("Viewpos: ", first + 1);
    ASSERT_NE(second, std::string::npos) << console;
    int before = ViewYaw(console.substr(first)), after = ViewYaw(console.substr(second));
    int turned = before - after;
    if (turned < 0) turned += 360;
    EXPECT_GE(turned, 5) << before << " -> " << after;
    EXPECT_LE(turned, 40) << before << " -> " << after;
}

TEST(WindowE2E, WithoutVideoSwitchesADisplayLackingTheDefaultModeStillStarts) {
    // The offscreen display lists no modes and the test X server only its one 1024x768 screen.
    Engine engine(Waits(10) + "vid_describecurrentmode\nscreenshot\nexec hold.cfg\n");
    engine.Start("");
    std::string shot = engine.WaitFor("sardovin_000.tga", 60);
    ASSERT_FALSE(shot.empty()) << engine.Output();
    EXPECT_EQ(engine.Quit(), 0) << engine.Output();
    std::string console = engine.Console();
    if (RealX11()) {
        EXPECT_NE(console.find("No 640-wide video mode; using 1024x768x32\n"), std::string::npos) << console;
        EXPECT_EQ(ReadTga(shot).width, 1024);
    } else {
        EXPECT_NE(console.find("No fullscreen video mode; using a 640x480 window\n"), std::string::npos)
            << console;
        EXPECT_NE(console.find("640x480 windowed\n"), std::string::npos) << console;
        EXPECT_EQ(ReadTga(shot).width, 640);
    }
    EXPECT_EQ(console.find("Specified video mode not available"), std::string::npos);
}

} // namespace
