// Shared set-up of the client tests: engine memory, commands and the client's registrations once per
// process; the network layer with a loopback pair, a clean client and captured console text per case.
#pragma once
#include "engine_env.h"
#include "../net/net_fixture.h"

#include "client.h"
#include "core.h"
#include "net/net_loop.h"
#include "server.h"
#include "server/sv_main.h"

#include <cstring>
#include <string>
#include <vector>

namespace clienttest {

using testsupport::Output;
using testsupport::Sink;

// A message as the server writes it.
struct Msg {
    std::vector<byte> storage = std::vector<byte>(NET_MAXMESSAGE);
    sizebuf sb{};
    Msg() {
        sb.data = storage.data();
        sb.maxsize = (int)storage.size();
    }
    Msg &B(int v) {
        MSG_PutByte(&sb, v);
        return *this;
    }
    Msg &S(int v) {
        MSG_PutShort(&sb, v);
        return *this;
    }
    Msg &L(int v) {
        MSG_PutLong(&sb, v);
        return *this;
    }
    Msg &F(float v) {
        MSG_PutFloat(&sb, v);
        return *this;
    }
    Msg &C(float v) {
        MSG_PutCoord(&sb, v);
        return *this;
    }
    Msg &A(float v) {
        MSG_PutAngle(&sb, v);
        return *this;
    }
    Msg &Str(const char *s) {
        MSG_PutString(&sb, s);
        return *this;
    }
    std::vector<byte> Bytes() const {
        return std::vector<byte>(storage.begin(), storage.begin() + sb.cursize);
    }
};

// Puts the bytes into the incoming buffer, as the network layer or the demo reader does.
inline void Receive(const std::vector<byte> &bytes) {
    net_message.cursize = (int)bytes.size();
    if (!bytes.empty()) memcpy(net_message.data, bytes.data(), bytes.size());
}

// The outcome of parsing one message: empty when it parsed, else the error text.
inline std::string Parse(const std::vector<byte> &bytes) {
    Receive(bytes);
    try {
        CL_ParseServerMessage();
    } catch (const HostErrorException &e) {
        return e.message;
    } catch (const SysFatalException &e) {
        return "FATAL " + e.message;
    }
    return "";
}

// A serverinfo that loads no models or sounds: the level stays without a world, which the parser
// does not need.
inline Msg ServerInfo(int maxclients, const char *level = "test level") {
    Msg m;
    m.B(svc_serverinfo).L(15).B(maxclients).B(0).Str(level).Str("").Str("");
    return m;
}

class ClientFixture : public nettest::NetFixture {
  protected:
    zsocket *server = nullptr;

    void SetUp() override {
        StartNet({"-nolan"});
        static bool once = false;
        if (!once) {
            once = true;
            Con_Setup();
            Cvar_RegisterVariable(&developer);
            Cvar_RegisterVariable(&impaim);
            CL_Startup();
        }
        con_printHook = Sink;
        Output().clear();
        ResetClient();
    }

    void TearDown() override {
        if (cls.demofile) fclose(cls.demofile);
        cls.demofile = nullptr;
        cls.demorecording = cls.demoplayback = cls.timedemo = 0;
        NetFixture::TearDown();
    }

    static void ResetClient() {
        memset(&cl, 0, sizeof cl);
        memset(cl_entities, 0, sizeof cl_entities);
        memset(cl_static_entities, 0, sizeof cl_static_entities);
        memset(cl_lightstyle, 0, sizeof cl_lightstyle);
        memset(cl_dlights, 0, sizeof cl_dlights);
        memset(in_buttons, 0, sizeof in_buttons);
        in_impulse = in_rememberedImpulse = 0;
        cls.state = ca_disconnected;
        cls.signon = 0;
        cls.netcon = nullptr;
        cls.demonum = -1;
        cls.forcetrack = -1;
        cls.demorecording = cls.demoplayback = cls.timedemo = 0;
        SZ_Clear(&cls.message);
        SZ_Clear(&net_message);
        impaim.value = 0;
        host_framecount = 0;
        host_realtime = 0;
        host_frametime = 0.05;
        com_wayfar = com_sombrel = 0;
        Cbuf_RunQueued();
    }

    // A client connected over loopback; `server` is the server's end.
    void Connect() {
        CL_EstablishConnection("local");
        ASSERT_EQ(cls.state, ca_connected);
        server = NET_AcceptNew();
        ASSERT_NE(server, nullptr);
    }

    // Every message the server's end has received, as (type, bytes).
    std::vector<std::pair<int, std::vector<byte>>> Drain() {
        std::vector<std::pair<int, std::vector<byte>>> out;
        for (int i = 0; i < 64; i++) {
            int r = NET_GetMessage(server);
            if (r <= 0) break;
            out.push_back({r, nettest::CurrentMessage()});
        }
        return out;
    }
};

} // namespace clienttest
