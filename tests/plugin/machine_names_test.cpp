// Whether a link's host leads back to the player's own machine: the names it takes for itself, the
// addresses that are its own or its local link's, and where a name's resolver sends it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "HttpsLink.h"
#include "LinkOpener.h"
#include "MachineNames.h"

namespace {

using namespace velorin::machine_names;
using velorin_update::httpsLink;
using Answer = std::optional<std::vector<std::string>>;

// A name the machine takes for itself leads back to it too, whatever the name looks like: those of
// the hosts file with an address of the machine's own, its host name and localhost's names.
TEST(MachineNames, NamesTheMachineTakesForItselfAreItsOwn) {
    const char* hosts = "127.0.0.1\tlocalhost\n"
                        "127.0.1.1 box.example.org box   # the installer's line\n"
                        "::1 ip6-localhost ip6-loopback\n"
                        "0.0.0.0 blocked.example\n"
                        "::ffff:127.0.0.1 mapped.example\n"
                        "192.168.1.5 printer\n"
                        "10.0.0.1 router # 127.0.0.1 after.comment\n"
                        "# 127.0.0.1 commented.example\n";
    // "editor.localhost" and "localhost.localdomain" have no row above, so they must match by
    // rule. Case is ignored both for the rows and for the host name. Names match whole:
    // "box.example" is only the start of "box.example.org" and stays false.
    const struct {
        const char* host;
        bool own;
    } cases[] = {
        {"localhost.localdomain", true}, {"LocalHost.LocalDomain", true}, {"x.localhost.localdomain", true},
        {"editor.localhost", true},      {"box", true},                   {"BOX.example.org", true},
        {"ip6-loopback", true},          {"blocked.example", true},       {"mapped.example", true},
        {"workstation", true},           {"printer", false},              {"router", false},
        {"after.comment", false},        {"commented.example", false},    {"example.org", false},
        {"localdomain", false},          {"box.example", false},          {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesThisMachine(c.host, hosts, "WorkStation"), c.own) << c.host;

    // The page's links and a release's: refused for this machine's own names as they are now.
    char name[256] = {};
    // One byte less than the zeroed array is offered, so the name stays terminated even if it is
    // cut short.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    for (const auto& host : {std::string("localhost.localdomain"), std::string(name)})
        EXPECT_FALSE(httpsLink(juce::String("https://") + host.c_str() + "/").has_value()) << host;
}

TEST(MachineNames, LoopbackUnspecifiedAndLinkLocalAddressesAreLocal) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},         {"127.255.3.4", true},       {"0.0.0.0", true},
        {"0.1.2.3", true},           {"169.254.0.1", true},       {"169.254.255.254", true},
        {"169.253.0.1", false},      {"169.255.0.1", false},      {"128.0.0.1", false},
        {"10.0.0.1", false},         {"192.0.2.10", false},       {"::1", true},
        {"::", true},                {"fe80::1", true},           {"fe80::1%eth0", true},
        {"febf::1", true},           {"fec0::1", false},          {"2001:db8::1", false},
        {"::ffff:127.0.0.1", true},  {"::ffff:169.254.1.1", true}, {"::ffff:0.0.0.0", true},
        {"::ffff:192.0.2.10", false}, {"::127.0.0.1", true},      {"::ffff:7f00:1", true},
        {"not an address", true},    {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isLocalAddress(c.address), c.local) << c.address;
}

// A name is opened only when its resolver answers in time, with addresses none of which is local.
TEST(MachineNames, ANameLeadsElsewhereOnlyWhenItResolvesInTimeToNoLocalAddress) {
    // No value stands for a resolver that ran out of time, an empty list for one that answered
    // with no address; both must refuse. In "mixed.example" the public address comes first, so a
    // check that stopped at the first answer would fail here.
    const std::map<std::string, Answer> answers = {
        {"127.0.0.1.nip.io", std::vector<std::string>{"127.0.0.1"}},
        {"v6.example", std::vector<std::string>{"::1"}},
        {"mapped.example", std::vector<std::string>{"::ffff:127.0.0.1"}},
        {"link.example", std::vector<std::string>{"169.254.169.254"}},
        {"link6.example", std::vector<std::string>{"fe80::1%2"}},
        {"any.example", std::vector<std::string>{"0.0.0.0"}},
        {"mixed.example", std::vector<std::string>{"192.0.2.10", "::1"}},
        {"public.example", std::vector<std::string>{"192.0.2.10", "2001:db8::10"}},
        {"slow.example", std::nullopt},
        {"nothing.example", std::vector<std::string>{}},
        {"192.0.2.10", std::vector<std::string>{"192.0.2.10"}},
        {"2001:db8::10", std::vector<std::string>{"2001:db8::10"}},
    };
    std::vector<std::chrono::milliseconds> limits;
    const Resolver fake = [&](const std::string& host, std::chrono::milliseconds limit) -> Answer {
        limits.push_back(limit);
        const auto it = answers.find(host);
        // A host without an entry gets an empty optional, the same answer as the slow one.
        // "[2001:db8::10]" is expected to lead elsewhere, so it must reach this lookup without its
        // brackets.
        return it != answers.end() ? it->second : Answer{};
    };
    const struct {
        const char* host;
        bool elsewhere;
    } cases[] = {
        {"127.0.0.1.nip.io", false}, {"v6.example", false},  {"mapped.example", false}, {"link.example", false},
        {"link6.example", false},    {"any.example", false}, {"mixed.example", false},  {"slow.example", false},
        {"nothing.example", false},  {"unknown.example", false}, {"", false},
        {"public.example", true},    {"192.0.2.10", true},   {"[2001:db8::10]", true},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvesElsewhere(c.host, fake, std::chrono::milliseconds(250)), c.elsewhere) << c.host;
    // The caller's limit has to arrive at the resolver unchanged. The list is not empty when the
    // cases hold, as only the fake can vouch for "public.example".
    for (const auto limit : limits) EXPECT_EQ(limit, std::chrono::milliseconds(250));
    EXPECT_FALSE(resolvesElsewhere("public.example", nullptr)) << "without a resolver nothing is known";
}

// The system's resolver, on names and addresses that need no network.
TEST(MachineNames, TheSystemsResolverSendsLocalhostAndLoopbackHome) {
    const auto localhost = systemResolve("localhost", kResolveLimit);
    ASSERT_TRUE(localhost.has_value());
    ASSERT_FALSE(localhost->empty());
    for (const auto& a : *localhost) EXPECT_TRUE(isLocalAddress(a)) << a;
    for (const char* host : {"localhost", "127.0.0.1", "2130706433", "[::1]", "169.254.169.254", "[fe80::1]"})
        EXPECT_FALSE(resolvesElsewhere(host, systemResolve)) << host;
    // Both come from the ranges reserved for documentation, and as literal addresses they need no
    // name lookup.
    for (const char* host : {"192.0.2.10", "[2001:db8::10]"}) EXPECT_TRUE(resolvesElsewhere(host, systemResolve)) << host;
}

// The page's links are checked off the calling thread, and only those that lead elsewhere open.
TEST(MachineNames, TheLinkOpenerResolvesOnItsOwnThreadAndOpensOnlyLinksThatLeadElsewhere) {
    // The opener is given no resolver of its own, so the fake reaches it through this object,
    // which is declared outside the opener's block and therefore outlives it.
    const ScopedResolver resolver([](const std::string& host, std::chrono::milliseconds) -> Answer {
        if (host == "127.0.0.1.nip.io") return std::vector<std::string>{"127.0.0.1"};
        if (host == "public.example" || host == "192.0.2.10") return std::vector<std::string>{"192.0.2.10"};
        return std::nullopt;
    });
    // Guards the list between the opener's thread and the waiting loop. These locals are declared
    // before the opener because its callback refers to them.
    std::mutex lock;
    std::vector<juce::String> opened;
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    {
        velorin::CheckedLinkOpener opener([&](const juce::String& link) {
            if (std::this_thread::get_id() == caller) onCaller = true;
            const std::lock_guard guard(lock);
            opened.push_back(link);
        });
        // A true answer means only that the link was taken for checking: the first two get it as
        // well and must never open.
        for (const char* link : {"https://127.0.0.1.nip.io/", "https://slow.example/", "https://public.example:8443/p", "https://192.0.2.10/x"})
            EXPECT_TRUE(opener.open(link)) << link;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                // The inner block lets go of the lock before the yield, so that the callback can
                // add its link.
                const std::lock_guard guard(lock);
                if (opened.size() >= 2) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end);
            std::this_thread::yield();
        }
    }
    // This read takes no lock, as the opener is already gone. The exact comparison shows that the
    // refused links are absent, that order is kept and that port and path survive.
    EXPECT_EQ(opened, (std::vector<juce::String>{"https://public.example:8443/p", "https://192.0.2.10/x"}));
    EXPECT_FALSE(onCaller.load());
}

}  // namespace
