// The editor in an LV2 host, reached through its page's bridge: the host loads a copy of the built
// bundle whose web-view program is a stand-in that only keeps the address it is asked to open,
// shows the editor in its own window on a private X server, and is itself the page on that
// address's socket. A patch loaded through the bridge puts one state:StateChanged on the plug-in's
// output, first in its run, and every value it changed reaches the host as a parameter change, in a
// host buffer of the size the bundle declares and in one that holds fewer reports than the load
// makes, and in the first run with room when none was left while the editor told of the load; the
// host's own parameter changes and a restore of the session from before the load put none. The editor's ticks are counted by the parameter pushes the page receives, one per tick, so
// nothing here waits for a fixed time.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <stdlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "host_x_window.h"
#include "lv2_rig.h"
#include "page_proof.h"
#include "private_x_server.h"
#include "temp_folder.h"

namespace {
namespace lv2_editor_session {

using namespace lv2rig;
using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

// The editor's ticks after a change by which the host would have been told of it (the first), and
// some to spare.
constexpr int kTicksToTell = 4;
constexpr auto kTimeout = 60s;  // for anything the editor does within a tick or two; the machine may be busy

// The web-view program's stand-in: it keeps the address it is asked to open beside itself, shows
// nothing, and ends when the editor closes its input.
constexpr const char* kStandInProgram =
    "#!/bin/sh\n"
    "while read -r command address; do\n"
    "  [ \"$command\" = open ] && printf '%s\\n' \"$address\" > \"${0%/*}/page-address\"\n"
    "done\n";

// Sets variables of the environment for one test and puts back what was there.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* value = ::getenv(name);
        saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A copy of the built bundle with the stand-in beside its binary, where the plug-in looks for its
// program (the real program's renderer module stays behind with it).
fs::path bundleWithStandIn(const fs::path& folder) {
    const auto bundle = folder / "Velorin.lv2";
    fs::create_directory(bundle);
    for (const auto& entry : fs::directory_iterator(VELORIN_LV2_BUNDLE))
        if (entry.is_regular_file() && entry.path().filename() != "velorin-web-view")
            fs::copy_file(entry.path(), bundle / entry.path().filename());
    std::ofstream(bundle / "velorin-web-view") << kStandInProgram;
    fs::permissions(bundle / "velorin-web-view", fs::perms::owner_all);
    return bundle;
}

boost::property_tree::ptree parseJson(const std::string& text) {
    boost::property_tree::ptree tree;
    std::istringstream in(text);
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The page on its socket, as a browser opens it from the session's entry address: the entry hands
// over the session's cookie and sends it to the session's folder, whose page carries the session's
// key; the page's socket opens at the server's socket address, and page and server prove to each
// other that they hold the key. Reads and writes run only in poll(), on the test's thread.
class PageSocket {
public:
    explicit PageSocket(const std::string& entry) {
        const auto afterScheme = entry.substr(std::string("http://").size());
        host_ = afterScheme.substr(0, afterScheme.find('/'));
        const auto colon = host_.find(':');
        const tcp::endpoint server(net::ip::make_address_v4(host_.substr(0, colon)),
                                   std::uint16_t(std::stoi(host_.substr(colon + 1))));

        tcp::socket entrySocket(io_);
        entrySocket.connect(server);
        http::request<http::empty_body> request{http::verb::get, afterScheme.substr(host_.size()), 11};
        request.set(http::field::host, host_);
        http::write(entrySocket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(entrySocket, buffer, response);
        const std::string location(response[http::field::location]);
        const std::string setCookie(response[http::field::set_cookie]);
        const auto cookie = setCookie.substr(0, setCookie.find(';'));
        page_ = "http://" + host_ + location;

        // The page's document, and in it the session's name and key.
        tcp::socket pageSocket(io_);
        pageSocket.connect(server);
        http::request<http::empty_body> pageRequest{http::verb::get, location, 11};
        pageRequest.set(http::field::host, host_);
        pageRequest.set(http::field::cookie, cookie);
        http::write(pageSocket, pageRequest);
        http::response<http::string_body> document;
        http::read(pageSocket, buffer, document);
        const std::string block = R"(id="velorin-session">)";
        const auto from = document.body().find(block) + block.size();
        const auto session = parseJson(document.body().substr(from, document.body().find("</script>", from) - from));

        socket_.connect(server);
        ws_.set_option(websocket::stream_base::decorator([this](websocket::request_type& req) {
            req.set(http::field::origin, "http://" + host_);
        }));
        ws_.read_message_max(64u << 20);
        ws_.handshake(host_, "/.bridge");
        prove(session.get<std::string>("id"), session.get<std::string>("key"));
        read();
    }

    const std::string& pageAddress() const { return page_; }
    void send(std::string text) {
        out_.push_back(std::move(text));
        if (out_.size() == 1) write();
    }
    void poll() {
        io_.poll();
        io_.restart();
    }
    std::vector<std::string> received;  // every message from the editor, in order
    std::string failure;                 // the first error of the socket

private:
    // As the page's bridge does: the server proves it holds the key by the page's challenge, then
    // the page by the server's.
    void prove(const std::string& id, const std::string& key) {
        const std::string asked = "0123456789abcdef0123456789abcdef";
        ws_.write(net::buffer(R"({"kind":"hello","session":")" + id + R"(","challenge":")" + asked + "\"}"));
        ws_.read(buffer_);
        const auto proof = parseJson(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        if (proof.get<std::string>("proof", "") != velorin::test::pageProof(key, "server " + asked)) {
            failure = "the server did not prove itself";
            return;
        }
        const auto pass = velorin::test::pageProof(key, "page " + proof.get<std::string>("challenge", ""));
        ws_.write(net::buffer(R"({"kind":"pass","proof":")" + pass + "\"}"));
    }

    void read() {
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                if (failure.empty()) failure = ec.message();
                return;
            }
            received.push_back(beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            read();
        });
    }
    void write() {
        ws_.async_write(net::buffer(out_.front()), [this](beast::error_code ec, std::size_t) {
            if (ec) {
                if (failure.empty()) failure = ec.message();
                return;
            }
            out_.pop_front();
            if (!out_.empty()) write();
        });
    }

    net::io_context io_;
    tcp::socket socket_{io_};
    websocket::stream<tcp::socket&> ws_{socket_};
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;  // the first is being written
    std::string host_, page_;
};

std::string event(const std::string& payload) { return R"({"kind":"event","name":"velorin","payload":)" + payload + "}"; }

// One parameter's range as the bundle describes it.
struct Range {
    std::string id;
    float min, max;
};

std::vector<Range> parameterRanges(World& w, const LilvPlugin* plugin) {
    std::vector<Range> ranges;
    LilvNodes* writable = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), w.uri(LV2_PATCH__writable), nullptr);
    LILV_FOREACH (nodes, it, writable) {
        const LilvNode* parameter = lilv_nodes_get(writable, it);
        LilvNode* min = lilv_world_get(w.world, parameter, w.uri(LILV_NS_LV2 "minimum"), nullptr);
        LilvNode* max = lilv_world_get(w.world, parameter, w.uri(LILV_NS_LV2 "maximum"), nullptr);
        if (min != nullptr && max != nullptr)
            ranges.push_back({parameterId(lilv_node_as_uri(parameter)), lilv_node_as_float(min), lilv_node_as_float(max)});
        lilv_node_free(min);
        lilv_node_free(max);
    }
    lilv_nodes_free(writable);
    return ranges;
}

// The host: one instance of the copied bundle, its editor in the host's window, and the page.
class EditorInHost {
public:
    EditorInHost(World& w, const fs::path& bundle, void* window) : plugin_(loadVelorin(w, bundle.string())) {
        if (plugin_ == nullptr) return;
        instance = std::make_unique<Instance>(w, plugin_);
        if (!instance->valid()) return;
        binary_ = ::dlopen((bundle / "libVelorin.so").c_str(), RTLD_NOW);  // the one lilv has open
        const auto descriptorOf =
            binary_ != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction>(::dlsym(binary_, "lv2ui_descriptor")) : nullptr;
        ui_ = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
        if (ui_ == nullptr) return;
        const LV2_Feature map{LV2_URID__map, instance->urids.feature()};
        const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, instance->handle()};
        const LV2_Feature parent{LV2_UI__parent, window};
        const LV2_Feature* features[] = {&map, &access, &parent, nullptr};
        LV2UI_Widget widget = nullptr;
        const auto write = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        editor_ = ui_->instantiate(ui_, VELORIN_LV2_URI, (bundle.string() + "/").c_str(), write, nullptr, &widget, features);
        idle_ = static_cast<const LV2UI_Idle_Interface*>(ui_->extension_data(LV2_UI__idleInterface));
        ranges = parameterRanges(w, plugin_);
    }
    ~EditorInHost() {
        page.reset();
        if (editor_ != nullptr) ui_->cleanup(editor_);
        instance.reset();
        if (binary_ != nullptr) ::dlclose(binary_);
    }
    bool valid() const { return editor_ != nullptr && idle_ != nullptr && ranges.size() == kParameters; }

    // One turn of the host: the editor's events, the page's socket, one block of audio.
    void turn(const std::map<std::string, float>& set = {}) {
        idle_->idle(editor_);
        if (page) {
            page->poll();
            answerEvaluations();
        }
        for (const auto& [id, value] : instance->run({}, false, set)) reported[id] = value;
        stateChanges += instance->stateChanges;
        noticesNotFirst += instance->stateChanges > 0 && !instance->stateChangeFirst ? 1 : 0;
    }
    bool turnUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            turn();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The host changes a parameter; true once the editor has pushed that value to the page: one
    // tick of the editor's after the one before.
    bool hostChanges(const std::string& id, float value) {
        const auto from = scripts.size();
        turn({{id, value}});
        return turnUntil([&] {
            for (auto i = from; i < scripts.size(); ++i)
                if (std::fabs(pushedValue(scripts[i], id).value_or(value + 1.0f) - value) < 0.01f) return true;
            return false;
        });
    }
    bool ticksPass(int ticks, const std::string& id, float from) {
        for (int t = 1; t <= ticks; ++t)
            if (!hostChanges(id, from + float(t))) return false;
        return true;
    }

    // The value of `id` in a parameter push, if it is one that carries it.
    static std::optional<float> pushedValue(const std::string& script, const std::string& id) {
        const std::string open = "window.velorinFromHost.paramsChanged(";
        const auto at = script.find(open);
        if (at == std::string::npos) return std::nullopt;
        const auto json = script.substr(at + open.size(), script.rfind(");") - at - open.size());
        const auto value = parseJson(json).get_optional<std::string>(id);
        if (!value) return std::nullopt;
        return std::stof(*value);
    }

    std::unique_ptr<Instance> instance;
    std::unique_ptr<PageSocket> page;
    std::vector<Range> ranges;
    std::vector<std::string> scripts;        // evaluated in the page, in order
    std::map<std::string, float> reported;   // the last value the plug-in reported of each parameter
    int stateChanges = 0;                    // state:StateChanged on the plug-in's output
    int noticesNotFirst = 0;                 // runs whose state:StateChanged came after another event

private:
    // Every evaluation that wants an answer gets one, as the page's bridge gives it.
    void answerEvaluations() {
        for (; answered_ < page->received.size(); ++answered_) {
            const auto message = parseJson(page->received[answered_]);
            if (message.get<std::string>("kind", "") != "eval") continue;
            scripts.push_back(message.get<std::string>("script", ""));
            const auto id = message.get<std::string>("id", "0");
            if (id != "0") page->send(R"({"kind":"result","id":)" + id + R"(,"value":true})");
        }
    }

    const LilvPlugin* plugin_;
    void* binary_ = nullptr;
    const LV2UI_Descriptor* ui_ = nullptr;
    LV2UI_Handle editor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    std::size_t answered_ = 0;
};

// JUCE keeps its display open as long as an instance of the plug-in lives, and Xlib ends a process
// whose server goes first: the server lives as long as the process.
velorin::test::PrivateXServer& xServer() {
    static velorin::test::PrivateXServer server;
    return server;
}

// The host's window, one for the process: the server, which ends when its last client goes, has it
// as a client between the tests, when no instance holds JUCE's display.
velorin::test::HostXWindow& hostWindow() {
    static velorin::test::HostXWindow window(xServer().display(), 1360, 860);
    return window;
}

struct HostBuffer {
    std::size_t bytes;  // the host's buffer for the plug-in's event output (its header included)
    bool fullWhileTold;  // no room for any event in the runs while the editor tells of the load
};

class Lv2EditorSession : public ::testing::TestWithParam<HostBuffer> {};

INSTANTIATE_TEST_SUITE_P(HostBuffers, Lv2EditorSession,
                         ::testing::Values(HostBuffer{72776, false},  // the size the bundle declares
                                           HostBuffer{20480, false},  // fewer reports than the load makes
                                           HostBuffer{20480, true}),
                         [](const auto& info) {
                             return "Bytes" + std::to_string(info.param.bytes) + (info.param.fullWhileTold ? "FullWhileTold" : "");
                         });

TEST_P(Lv2EditorSession, APatchLoadedThroughTheBridgeTellsTheHostOnceAndTheHostsOwnChangesDoNot) {
    if (xServer().display().empty()) {
        const auto started = xServer().start("1400x900x24");
        if (started == velorin::test::PrivateXServer::Start::notInstalled)
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh --tests installs it)";
        ASSERT_EQ(started, velorin::test::PrivateXServer::Start::running) << "Xvfb did not start";
    }
    vn::test::TempFolder temp("velorin-lv2-editor-session-test");
    ScopedEnvironment environment;
    environment.set("DISPLAY", xServer().display());  // before the plug-in's toolkit opens its display
    environment.unset("VELORIN_EDITOR_IN_BROWSER");
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "VELORIN_PATCH_DIR"})
        environment.set(folder, (temp.path() / folder).string());
    const auto bundle = bundleWithStandIn(temp.path());
    auto& window = hostWindow();
    ASSERT_NE(window.handle(), nullptr);

    World w;
    EditorInHost host(w, bundle, window.handle());
    ASSERT_TRUE(host.valid()) << "the plug-in or its editor did not load from " << bundle;
    const auto capacity = GetParam().bytes - sizeof(LV2_Atom);
    host.instance->outputCapacity = capacity;
    const auto addressFile = bundle / "page-address";
    std::string address;
    ASSERT_TRUE(host.turnUntil([&] {
        std::ifstream in(addressFile);
        return std::getline(in, address) && !in.eof();
    })) << "the editor did not start its web-view program";
    host.page = std::make_unique<PageSocket>(address);
    host.page->send(R"({"kind":"loaded","url":")" + host.page->pageAddress() + R"("})");
    // The ready message carries every value; the pushes that count the ticks come after it.
    ASSERT_TRUE(host.turnUntil([&] {
        return std::any_of(host.scripts.begin(), host.scripts.end(),
                           [](const std::string& s) { return s.find("window.velorinFromHost.ready(") != std::string::npos; });
    })) << "the editor offered no ready message";
    const auto saved = host.instance->save();
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(host.ticksPass(kTicksToTell, "cutoff", 1000.0f));
    EXPECT_EQ(host.stateChanges, 0) << "the host's own parameter changes";
    const auto defaults = host.reported;  // every value, from the plug-in's first runs
    ASSERT_EQ(defaults.size(), kParameters);
    host.reported.clear();

    // A patch load as the page sends it: every route slot, every value, the patch's identity.
    std::map<std::string, float> loaded;
    for (int slot = 0; slot < 64; ++slot)
        host.page->send(event(slot < 4 ? R"({"type":"setModRoute","slot":)" + std::to_string(slot) + R"(,"source":1,"destination":3})"
                                       : R"({"type":"clearModRoute","slot":)" + std::to_string(slot) + "}"));
    for (const auto& r : host.ranges) {
        loaded[r.id] = r.min + 0.375f * (r.max - r.min);
        host.page->send(event(R"({"type":"setParam","id":")" + r.id + R"(","value":)" + std::to_string(loaded[r.id]) + "}"));
    }
    host.page->send(event(R"({"type":"notePatch","id":"p-loaded","name":"Loaded","edited":false})"));
    if (GetParam().fullWhileTold) {
        // Only the sequence's header fits. The editor has told of the load (at its first change) by
        // the tick that pushes the load's last value back to the page; the note waits for the first
        // run with room.
        host.instance->outputCapacity = sizeof(LV2_Atom_Sequence_Body);
        const auto& last = host.ranges.back();
        ASSERT_TRUE(host.turnUntil([&] {
            return std::any_of(host.scripts.begin(), host.scripts.end(), [&](const std::string& s) {
                const auto v = EditorInHost::pushedValue(s, last.id);
                return v && std::fabs(*v - loaded[last.id]) <= 0.5f + 1e-4f * (last.max - last.min);
            });
        })) << "the editor did not push the load's last value, " << last.id;
        for (int run = 0; run < 8; ++run) host.turn();
        EXPECT_EQ(host.stateChanges, 0);
        EXPECT_TRUE(host.reported.empty());
        host.instance->outputCapacity = capacity;
        host.turn();
        EXPECT_EQ(host.stateChanges, 1) << "in the first run with room";
    }
    ASSERT_TRUE(host.turnUntil([&] { return host.stateChanges > 0 || !host.page->failure.empty(); })) << "no state:StateChanged";
    ASSERT_TRUE(host.page->failure.empty()) << host.page->failure;
    ASSERT_TRUE(host.ticksPass(kTicksToTell, "cutoff", 3000.0f));
    EXPECT_EQ(host.stateChanges, 1) << "once for the whole load";
    EXPECT_EQ(host.noticesNotFirst, 0) << "state:StateChanged goes before the run's other events";

    // Every value the load changed reached the host as a parameter change (a choice's, an integer's
    // or a toggle's rounded), more than one run's output holds in the smaller buffer.
    std::size_t changed = 0;
    for (const auto& r : host.ranges) {
        const float tolerance = 0.5f + 1e-4f * (r.max - r.min);
        if (std::fabs(loaded[r.id] - defaults.at(r.id)) <= tolerance) continue;
        ++changed;
        const auto it = host.reported.find(r.id);
        if (it == host.reported.end()) ADD_FAILURE() << r.id << " was not reported";
        else EXPECT_NEAR(it->second, loaded[r.id], tolerance) << r.id;
    }
    EXPECT_GT(changed * 72, std::size_t(20480)) << "the load changes too few values to test the smaller buffer";

    // The host restores the session from before the load: values, routes and identity go back.
    ASSERT_TRUE(host.instance->restore(saved));
    ASSERT_TRUE(host.ticksPass(kTicksToTell, "cutoff", 4000.0f));
    EXPECT_EQ(host.stateChanges, 1) << "the host's own restore";
    EXPECT_NEAR(host.reported["volume"], 1.0f, 1e-6f);
}

}  // namespace lv2_editor_session
}  // namespace
