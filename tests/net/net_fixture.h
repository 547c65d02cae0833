// Shared set-up of the network tests: engine memory and commands once per process, the network layer
// started and stopped around every case, a clock the tests can move forward.
#pragma once
#include "engine_env.h"
#include <gtest/gtest.h>

#include "core.h"
#include "net.h"
#include "server.h"
#include "client.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nettest {

using testsupport::ThrowFatal;

// Arguments as the entry logic hands them over: an empty program name first.
struct Args {
    std::vector<std::string> storage;
    std::vector<char *> argv;
    void Set(std::vector<std::string> words) {
        storage.assign(1, "");
        storage.insert(storage.end(), words.begin(), words.end());
        argv.clear();
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        COM_SetupArgs(argv.data(), (int)storage.size());
    }
};

// The network clock: real time plus whatever the test skipped ahead, so waits inside the layer
// always end while a test can still jump past the resend and timeout limits.
inline double clockOffset;
inline double TestClock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + clockOffset;
}

// A port of our own for this process, so parallel test processes do not meet.
inline int TestPort() {
    static int port = [] {
        std::random_device rd;
        return 30000 + (int)(rd() % 30000);
    }();
    return port;
}

inline std::vector<ServerClient> &ClientTable() {
    static std::vector<ServerClient> table(4);
    return table;
}

class NetFixture : public ::testing::Test {
  protected:
    Args args;

    static void SetUpTestSuite() {
        static std::vector<byte> heap(64 << 20);
        static bool once = false;
        sys_fatalHook = ThrowFatal;
        if (once) return;
        once = true;
        Args a;
        a.Set({});
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
    }

    // Starts the network layer with these extra switches (always on 127.0.0.1 and our own port).
    void StartNet(std::vector<std::string> extra = {}) {
        std::vector<std::string> words = {"-ip", "127.0.0.1", "-port", std::to_string(TestPort())};
        words.insert(words.end(), extra.begin(), extra.end());
        args.Set(words);
        sys_fatalHook = ThrowFatal;
        // Searches broadcast; outside CTest the environment may not say where, and the limited
        // broadcast address must never be used by a test.
        if (!getenv("SARDOVIN_BROADCAST")) setenv("SARDOVIN_BROADCAST", "127.255.255.255", 1);
        net_clockHook = TestClock;
        clockOffset = 0;
        memset(&sv, 0, sizeof sv);
        for (ServerClient &c : ClientTable())
            memset((void *)&c, 0, sizeof c);
        svs.clients = ClientTable().data();
        svs.maxclients = 4;
        svs.maxclientslimit = 4;
        net_activeconnections = 0;
        net_listening = 0;
        hostCacheCount = 0;
        net_hostport = net_defaulthostport = NET_DEFAULT_PORT;
        NET_Init();
        ASSERT_EQ(net_hostport, TestPort());
    }

    void TearDown() override {
        NET_ShutdownDrivers();
        net_clockHook = nullptr;
        loop_client = loop_server = nullptr;
    }
};

inline sizebuf MakeMessage(std::vector<byte> &storage) {
    sizebuf b = {};
    b.data = storage.data();
    b.maxsize = (int)storage.size();
    b.cursize = (int)storage.size();
    return b;
}

inline std::vector<byte> Pattern(int length, int seed) {
    std::vector<byte> v(length);
    for (int i = 0; i < length; i++)
        v[i] = (byte)(seed * 31 + i * 7);
    return v;
}

inline std::vector<byte> CurrentMessage() {
    return std::vector<byte>(net_message.data, net_message.data + net_message.cursize);
}

} // namespace nettest
