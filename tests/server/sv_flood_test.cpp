// A client flooding the server with chat, against real clients over UDP on 127.0.0.1: the other
// clients keep their reliable stream and the flooder is refused; a client whose reliable message
// overflows anyway is told it was disconnected before it is dropped.
#include "sv_env.h"
#include "net/net_udp.h"

#include <functional>

using namespace svenv;

namespace {

// Both ends live in this process: while a client's connect waits for the reply, its reads let the
// server take the new connection.
std::function<void()> pump;
bool pumping;
int PumpedRead(int socket, byte *buf, int len, NetAddr *addr) {
    int n = WINS_ReadPacket(socket, buf, len, addr);
    if (n == 0 && pump && !pumping) {
        pumping = true;
        pump();
        pumping = false;
        n = WINS_ReadPacket(socket, buf, len, addr);
    }
    return n;
}

class Flood : public ::testing::Test {
  protected:
    Client a, b;
    void SetUp() override {
        Init(4, true);
        ASSERT_TRUE(net_landrivers[0].initialized);
        net_landrivers[0].Read = PumpedRead;
        // The host under test started its network as a listen server would not: open the accept socket.
        if (!net_listening) RunCommand("listen 1");
        StartLevel();
        Output().clear();
        for (Client *c : {&a, &b}) {
            ConnectUdp(c);
            SignOnConnected(c);
        }
        ASSERT_TRUE(svs.clients[0].spawned && svs.clients[1].spawned) << Output();
        Settle();
        a.reliable.clear();
        b.reliable.clear();
    }
    void TearDown() override {
        // The server forgets both slots at once, or the next level's shutdown waits for them.
        for (int i = 0; i < svs.maxclients; i++) {
            host_client = &svs.clients[i];
            if (host_client->active) SV_RemoveClient(1);
        }
        for (Client *c : {&a, &b})
            if (c->sock && !c->sock->disconnected) NET_CloseZSocket(c->sock);
    }
    static void ConnectUdp(Client *c) {
        pump = [] {
            int driver = net_driverlevel, lan = net_landriverlevel;
            Host_CheckForNewClients();
            net_driverlevel = driver;
            net_landriverlevel = lan;
        };
        c->sock = NET_OpenConnection(("127.0.0.1:" + std::to_string(TestPort())).c_str());
        pump = nullptr;
        ASSERT_NE(c->sock, nullptr) << Output();
    }
    // Client::SignOn without its loopback connect; every server frame is followed by both clients'
    // reads, so acknowledgements keep flowing both ways.
    void SignOnConnected(Client *c) {
        auto until = [&](int stage) {
            for (int i = 0; i < 100 && c->signon < stage; i++)
                Step();
        };
        until(1);
        ASSERT_EQ(c->signon, 1);
        Send(c, "prespawn");
        until(2);
        ASSERT_EQ(c->signon, 2);
        Send(c, "name Tester" + std::to_string(c == &a ? 1 : 2));
        Send(c, "color 3 4");
        Send(c, "spawn");
        until(3);
        ASSERT_EQ(c->signon, 3);
        Send(c, "begin");
        Step();
    }
    void Step() {
        Frame();
        for (Client *c : {&a, &b})
            if (c->sock && !c->sock->disconnected) c->Pump();
    }
    // A reliable string command, once the last one has been acknowledged.
    void Send(Client *c, const std::string &text) {
        for (int i = 0; i < 100 && !NET_ReadyToSend(c->sock); i++)
            Step();
        c->SendString(text);
        Step();
    }
    void Settle() {
        for (int i = 0; i < 20; i++)
            Step();
    }
    static std::vector<std::string> Prints(const Client &c) {
        std::vector<std::string> r;
        for (const Command &cmd : c.reliable)
            if (cmd.code == svc_print) r.push_back(std::string((const char *)cmd.raw.data() + 1));
        return r;
    }
    static int Count(const std::vector<std::string> &lines, const std::string &part) {
        int n = 0;
        for (const std::string &l : lines)
            if (l.find(part) != std::string::npos) n++;
        return n;
    }
};

TEST_F(Flood, OtherClientsKeepTheirStreamAndTheFlooderIsRefused) {
    // 200 datagrams of two long lines each: 400 lines, far beyond any client's reliable message.
    std::string line = "say " + std::string(240, 'x');
    for (int i = 0; i < 200; i++) {
        byte data[1200];
        sizebuf m = {};
        m.data = data;
        m.maxsize = sizeof data;
        for (int k = 0; k < 2; k++) {
            MSG_PutByte(&m, clc_stringcmd);
            MSG_PutString(&m, line.c_str());
        }
        ASSERT_EQ(NET_SendUnreliable(a.sock, &m), 1);
    }
    Settle();

    ASSERT_TRUE(svs.clients[1].active) << "the other client was dropped";
    ASSERT_FALSE(b.sock->disconnected);
    int heard = Count(Prints(b), "xxxx");
    EXPECT_GE(heard, 1);
    EXPECT_LE(heard, SV_CHAT_BURST_LINES) << "a short burst, then nothing";
    EXPECT_EQ(Count(Prints(a), "Chat refused: too many lines, wait a moment\n"), 1) << "told once";
    EXPECT_TRUE(svs.clients[0].active) << "refusing is enough; the flooder may stay";

    // The other client's reliable stream goes on: it hears the next line from the console...
    b.reliable.clear();
    RunCommand("say still here");
    Settle();
    EXPECT_EQ(Count(Prints(b), "still here"), 1);
    // ...and the flooder may talk again once its allowance has grown back.
    for (int i = 0; i < 30; i++) // 1.5 s of server frames
        Step();
    b.reliable.clear();
    Send(&a, "say hello again");
    Settle();
    EXPECT_EQ(Count(Prints(b), "hello again"), 1);
}

TEST_F(Flood, AClientDroppedForAnOverflowedMessageIsToldFirst) {
    // Whatever the cause, a reliable message past its 64000 bytes is lost as a whole.
    host_client = &svs.clients[1];
    for (int i = 0; i < 300; i++)
        SV_PrintToClient("%s\n", std::string(250, 'y').c_str());
    ASSERT_TRUE(svs.clients[1].message.overflowed);
    b.datagrams.clear();
    Frame();
    EXPECT_FALSE(svs.clients[1].active);
    b.Pump();
    bool told = false;
    for (const auto &d : b.datagrams)
        for (byte x : d)
            if (x == svc_disconnect && d.size() == 1) told = true;
    EXPECT_TRUE(told) << "a datagram holding only the disconnect";
    EXPECT_TRUE(svs.clients[0].active);
}

} // namespace
