// The pages' server's listener: where it listens, drawn anew for each server, and how it keeps the
// connections it accepts that have shown no token few and short-lived.

#include "page_server_fixture.h"

#include <algorithm>
#include <set>

#include "webview/LoopbackEndpoint.h"

namespace {

using namespace velorin::test::page_server;

// A TCP connection that never sends anything.
struct IdleConnection {
    explicit IdleConnection(const tcp::endpoint& server) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(server.address().to_v4().to_uint());
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~IdleConnection() { ::close(fd); }
    // The server has closed it.
    bool closed() const {
        char c;
        const auto got = ::recv(fd, &c, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    const int fd;
};

TEST_F(PageServer, ConnectionsWithoutATokenAreFewAndShortLived) {
    using velorin::LoopbackServer;
    constexpr int kIdle = 100;
    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<IdleConnection>(endpoint()));
    const auto closed = [&idle] {
        return int(std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->closed(); }));
    };
    // The oldest make room for the newest at once, so the descriptors they hold stay few...
    EXPECT_TRUE(pumpMessagesUntil([&] { return closed() >= kIdle - LoopbackServer::kMaxWithoutToken; }, 3000)) << closed();
    // ...the token's holder is served meanwhile...
    EXPECT_EQ(get(folder() + "/", {cookie().c_str()}).result_int(), 200u);
    // ...and the rest are closed when their time to show a token is up.
    EXPECT_TRUE(pumpMessagesUntil([&] { return closed() == kIdle; }, LoopbackServer::kTokenDeadlineMs + 3000)) << closed();
}

// No other program can predict or hold the editor's origin, so nothing another page left in the
// player's browser (a service worker, storage, cookies) applies to it.
TEST_F(PageServer, ListensAtAnAddressAndPortDrawnAnewForEachServer) {
    const auto first = endpoint();
    EXPECT_EQ(first.address().to_v4().to_bytes()[0], 127);
    EXPECT_NE(first.address(), net::ip::address_v4::loopback());
    EXPECT_EQ(origin(), "http://" + host());
    view.reset();  // the last view: the server goes
    view = makeView(events, &closes);
    EXPECT_NE(endpoint(), first);
}

TEST(LoopbackEndpoint, DrawsAddressesOfTheLoopbackBlockAndPortsOfTheDynamicRange) {
    namespace endpoint = velorin::loopback_endpoint;
    std::set<tcp::endpoint> drawn;
    for (int i = 0; i < 1000; ++i) {
        const auto at = endpoint::draw();
        const auto bytes = at.address().to_v4().to_bytes();
        EXPECT_EQ(bytes[0], 127);
        EXPECT_TRUE(bytes[3] >= 1 && bytes[3] <= 254) << at;
        EXPECT_TRUE(at.port() >= endpoint::kFirstPort && at.port() <= endpoint::kLastPort) << at;
        drawn.insert(at);
    }
    EXPECT_GE(drawn.size(), 999u) << "38 bits apart: a repeat in a thousand is all but impossible";
}

}  // namespace
