// A host without a window for the editor's browser tests: it makes the processor and its editor
// with the page's real server, renders audio in real time on a thread of its own as a host's
// audio thread does, prints the page's address and answers commands.
//   editor_page_host [--rate HZ] [--block N] [--no-audio] [--window]
//   --window shows the editor in a window of its own with the page in the platform's web view, as
//   the plug-in shows it (it needs a display), instead of leaving the page to an outside browser
//   stdout: "address <url>" (or "unavailable <why>" when the page cannot be served), then
//           "param <id> <value>" whenever a host parameter changes, "changed" whenever the
//           processor tells the host that the session changed beyond its parameters (a VST3
//           host's dirty flag, an LV2 host's state:StateChanged), and one answer line per command
//   stdin:  set <id> <value>   sets a host parameter as host automation does
//           get <id>           -> "value <id> <v>" (the host parameter)
//           engine <id>        -> "engine <id> <v>" (the engine's own value, read between blocks)
//           routes             -> "routes <count> <slot>:<source>:<destination> ..." (the engine's)
//           level <ms>         -> "level <rms dBFS> <peak dBFS>" over the last ms of output
//           note <key> <velocity 0..1> <hold> <from> <ms> -> plays the key through the host's MIDI
//                                 from the next block, releases it after hold ms of rendered audio
//                                 and answers "note <rms dBFS> <peak dBFS>" over ms of output from
//                                 `from` ms after the release ("note none" when there is none)
//           patch              -> "patch <edited 0|1> <id>\t<name>" (the processor's identity)
//           size               -> "size <width> <height>" (the editor's, as the page asked for it)
//           address            -> a fresh "address" of the open editor (each opens the page once)
//           reopen             -> closes the editor and opens a new one; prints its "address"
//           close              -> closes the editor, as a host closes its window; prints "closed"
//           open               -> opens a new editor when none is open; prints its "address"
//           drop               -> drops the page's connection, as a network fault would
//           page <script>      -> runs the script in the page, as the plug-in's own calls do;
//                                 prints "page <result as JSON>" or "page error <message>"
//           press <x> <y>      -> with --window: a real press and release of the pointer's first
//                                 button at page point (x, y) (the editor's top-left is 0 0), through
//                                 the X server's test extension; prints "pressed" once it is sent,
//                                 "press none" where the display cannot
//           drag <x0> <y0> <x1> <y1> -> the same, pressed at the first point, moved in ten steps and
//                                 released at the second; prints "dragged" (or "drag none")
//           shot <path>        -> with --window: the editor's area of the screen written to a PNG
//                                 file; prints "shot" (or "shot none")
//           quiet              -> prepares the engine again between two blocks, which ends every
//                                 voice and effect tail; prints "quiet" once 250 ms of output
//                                 have been rendered since
//           end of input quits

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PluginEditor.h"
#include "capi.h"
#include "webview/LoopbackWebBackend.h"

#if VELORIN_PAGE_HOST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "host_x_window.h"
#endif
#if VELORIN_PAGE_HOST_XTEST
#include "x_pointer.h"
#endif

namespace {

std::mutex outputLock;

void say(const juce::String& line) {
    const std::lock_guard lock(outputLock);
    std::cout << line << std::endl;
}

// The host's audio thread: blocks at the pace of the clock, and a question answered between two
// blocks (the engine is only ever touched by the thread that renders it).
class AudioThread {
public:
    AudioThread(VelorinAudioProcessor& p, double rate, int block) : processor_(p), rate_(rate), block_(block) {
        history_.assign(std::size_t(rate * 4), 0.0f);
        processor_.setPlayConfigDetails(0, 2, rate, block);
        processor_.prepareToPlay(rate, block);
        thread_ = std::thread([this] { run(); });
    }

    ~AudioThread() {
        running_ = false;
        thread_.join();
        processor_.releaseResources();
    }

    // Runs f(engine) between two blocks and waits for it.
    void between(std::function<void(vn_handle)> f) {
        std::unique_lock lock(askLock_);
        asked_ = std::move(f);
        answered_.wait(lock, [this] { return !asked_; });
    }

    // RMS and peak in dBFS over the last ms of output.
    std::pair<double, double> level(double ms) {
        const std::lock_guard lock(historyLock_);
        const std::size_t n = std::min(history_.size(), std::size_t(std::max(1.0, ms * rate_ / 1000.0)));
        return levelOf(rendered_ - std::int64_t(n), n);
    }

    // Samples rendered so far. Written by the audio thread under historyLock_, read by any.
    std::int64_t rendered() {
        const std::lock_guard lock(historyLock_);
        return rendered_;
    }

    // RMS and peak over ms of output from `from` ms after sample `at`, once it is rendered; none when
    // the history no longer holds it or it does not come within a minute.
    std::optional<std::pair<double, double>> levelAfter(std::int64_t at, double from, double ms) {
        const auto start = at + std::int64_t(from * rate_ / 1000.0);
        const auto n = std::size_t(std::max(1.0, ms * rate_ / 1000.0));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            {
                const std::lock_guard lock(historyLock_);
                if (rendered_ >= start + std::int64_t(n)) {
                    if (start < rendered_ - std::int64_t(history_.size())) return std::nullopt;
                    return levelOf(start, n);
                }
            }
            if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Plays the key through the host's MIDI from the first sample of the next block and releases it
    // hold ms of rendered audio later; returns the sample of the release.
    std::int64_t playNote(int key, float velocity, double hold) {
        std::int64_t off = 0;
        between([&](vn_handle) {
            note_ = {key, velocity, rendered_, rendered_ + std::max<std::int64_t>(1, std::int64_t(hold * rate_ / 1000.0))};
            off = note_->off;
        });
        return off;
    }

private:
    // A note the audio thread plays: on at sample `on` of the output, off at sample `off`.
    struct Note {
        int key;
        float velocity;
        std::int64_t on, off;
    };

    // The scheduled note's events that fall in the block from sample `start`, at their places.
    void addNoteEvents(juce::MidiBuffer& midi, std::int64_t start) {
        if (!note_) return;
        const auto inBlock = [&](std::int64_t at) { return at >= start && at < start + block_; };
        if (inBlock(note_->on)) midi.addEvent(juce::MidiMessage::noteOn(1, note_->key, note_->velocity), int(note_->on - start));
        if (inBlock(note_->off)) {
            midi.addEvent(juce::MidiMessage::noteOff(1, note_->key), int(note_->off - start));
            note_.reset();
        }
    }

    // Over samples [start, start + n) of the output, which the history holds (historyLock_ held).
    std::pair<double, double> levelOf(std::int64_t start, std::size_t n) const {
        double sum = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = history_[std::size_t(start + std::int64_t(i)) % history_.size()];
            sum += x * x;
            peak = std::max(peak, std::abs(x));
        }
        const auto db = [](double v) { return v > 1e-10 ? 20.0 * std::log10(v) : -200.0; };
        return {db(std::sqrt(sum / double(n))), db(peak)};
    }

    void run() {
        juce::AudioBuffer<float> buffer(2, block_);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double>(block_ / rate_);
        auto next = std::chrono::steady_clock::now();
        midi.ensureSize(256);
        while (running_) {
            buffer.clear();
            midi.clear();
            addNoteEvents(midi, rendered_);
            processor_.processBlock(buffer, midi);
            {
                const std::lock_guard lock(historyLock_);
                for (int i = 0; i < block_; ++i) {
                    const float l = buffer.getSample(0, i), r = buffer.getSample(1, i);
                    history_[std::size_t(rendered_++) % history_.size()] = std::abs(l) > std::abs(r) ? l : r;
                }
            }
            {
                std::unique_lock lock(askLock_);
                if (asked_) {
                    asked_(processor_.engine());
                    asked_ = nullptr;
                    answered_.notify_all();
                }
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    VelorinAudioProcessor& processor_;
    const double rate_;
    const int block_;
    std::atomic<bool> running_{true};
    std::mutex historyLock_;
    std::vector<float> history_;
    std::int64_t rendered_ = 0;  // history_[k % size] holds sample k
    std::mutex askLock_;
    std::condition_variable answered_;
    std::function<void(vn_handle)> asked_;
    std::optional<Note> note_;  // the audio thread's own
    std::thread thread_;
};

struct Options {
    double rate = 48000.0;
    int block = 256;
    bool audio = true;
    bool window = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const juce::String a(argv[i]);
        if (a == "--rate" && i + 1 < argc) o.rate = std::clamp(juce::String(argv[++i]).getDoubleValue(), 8000.0, 384000.0);
        else if (a == "--block" && i + 1 < argc) o.block = std::clamp(juce::String(argv[++i]).getIntValue(), 16, 4096);
        else if (a == "--no-audio") o.audio = false;
        else if (a == "--window") o.window = true;
    }
    return o;
}

// A virtual display has no window manager, so the atoms JUCE looks up when it opens the display
// (and later sets on its window unchecked) do not exist yet: they are made first, as a window
// manager would have. The connection stays open, so that the display (which resets once its last
// client leaves) keeps them.
struct WindowManagerAtoms {
#if VELORIN_PAGE_HOST_X11
    ::Display* display = XOpenDisplay(nullptr);
    WindowManagerAtoms() {
        if (display == nullptr) return;
        velorin::test::internDesktopAtoms(display);
    }
    ~WindowManagerAtoms() {
        if (display != nullptr) XCloseDisplay(display);
    }
#endif
};

// A press or a drag at page points (the words after the verb), on the screen where the editor is.
bool gesture([[maybe_unused]] WindowManagerAtoms& atoms, [[maybe_unused]] juce::Component& editor,
             [[maybe_unused]] const juce::StringArray& words) {
#if VELORIN_PAGE_HOST_XTEST
    if (!velorin::test::canFakePointer(atoms.display)) return false;
    const auto origin = editor.getScreenPosition();
    const auto at = [&](int i) { return words[i].getIntValue() + (i % 2 == 1 ? origin.x : origin.y); };
    if (words[0] == "press")
        velorin::test::pressAt(atoms.display, at(1), at(2));
    else
        velorin::test::dragAlong(atoms.display, at(1), at(2), at(3), at(4), 10);
    return true;
#else
    return false;
#endif
}

// The editor's area of the screen (the page in its web view, as a person sees it) written to a PNG
// file at the path after the verb.
bool shot([[maybe_unused]] WindowManagerAtoms& atoms, [[maybe_unused]] juce::Component& editor,
          [[maybe_unused]] const juce::String& path) {
#if VELORIN_PAGE_HOST_X11
    if (atoms.display == nullptr) return false;
    const auto area = editor.getScreenBounds();
    XImage* grab = XGetImage(atoms.display, DefaultRootWindow(atoms.display), area.getX(), area.getY(),
                             static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    if (grab == nullptr) return false;
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(XGetPixel(grab, x, y)) | 0xff000000u));
    XDestroyImage(grab);
    const juce::File file(path);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::optional<WindowManagerAtoms> atoms;
    if (options.window) atoms.emplace();
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    velorin::LoopbackWebBackend* backend = nullptr;
    const velorin::WebBrowserComponent::ScopedBackend scope([&backend, &options](velorin::WebBrowserComponent& owner) {
        auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, options.window);
        backend = b.get();
        return std::unique_ptr<velorin::WebBrowserComponent::Backend>(std::move(b));
    });

    VelorinAudioProcessor processor;
    std::unique_ptr<AudioThread> audio;
    if (options.audio) audio = std::make_unique<AudioThread>(processor, options.rate, options.block);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    // The window holds the editor without owning it: the editor goes first, as a host's would.
    std::unique_ptr<juce::DocumentWindow> window;
    const auto showEditor = [&] {
        if (!options.window || editor == nullptr) return;
        if (window == nullptr) {
            window = std::make_unique<juce::DocumentWindow>("Velorin", juce::Colours::black, 0);
            window->setUsingNativeTitleBar(false);
        }
        window->setContentNonOwned(editor.get(), true);
        window->setVisible(true);
    };
    const auto hideEditor = [&] {
        if (window != nullptr) window->clearContentComponent();
    };
    // The editor's address, or why it has none.
    const auto sayAddress = [&backend] {
        say(backend->unavailable().isEmpty() ? "address " + backend->address() : "unavailable " + backend->unavailable());
    };
    showEditor();
    sayAddress();

    auto& tree = processor.parameterTree();
    // Prints each change.
    struct Printer final : juce::AudioProcessorValueTreeState::Listener {
        void parameterChanged(const juce::String& id, float value) override { say("param " + id + " " + juce::String(value)); }
    } printer;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) tree.addParameterListener(ranged->paramID, &printer);
    struct SessionPrinter final : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
            if (details.nonParameterStateChanged) say("changed");
        }
    } sessionPrinter;
    processor.addListener(&sessionPrinter);

    // Commands run on the message thread, as a host's own calls into the plug-in would.
    const auto command = [&](const juce::StringArray& w) {
        const juce::String verb = w[0];
        if (verb == "set" && w.size() == 3) {
            if (auto* p = tree.getParameter(w[1])) p->setValueNotifyingHost(p->convertTo0to1(w[2].getFloatValue()));
        } else if (verb == "get" && w.size() == 2) {
            auto* raw = tree.getRawParameterValue(w[1]);
            say("value " + w[1] + " " + (raw ? juce::String(raw->load()) : juce::String("none")));
        } else if (verb == "engine" && w.size() == 2 && audio) {
            float v = 0.0f;
            bool found = false;
            audio->between([&](vn_handle h) {
                const int index = vn_param_index(h, w[1].toRawUTF8());
                found = index >= 0;
                if (found) v = vn_get_param(h, index);
            });
            say("engine " + w[1] + " " + (found ? juce::String(v) : juce::String("none")));
        } else if (verb == "routes" && audio) {
            juce::StringArray slots;
            audio->between([&](vn_handle h) {
                for (int s = 0; s < 64; ++s)
                    if (vn_mod_route_active(h, s) == 1)
                        slots.add(juce::String(s) + ":" + juce::String(vn_mod_route_source(h, s)) + ":" +
                                  juce::String(vn_mod_route_destination(h, s)));
            });
            say("routes " + juce::String(slots.size()) + (slots.isEmpty() ? "" : " " + slots.joinIntoString(" ")));
        } else if (verb == "quiet" && audio) {
            audio->between([&](vn_handle h) { vn_prepare(h, options.rate); });
            // Answered once 250 ms have been rendered since, so that "level" up to that length
            // reads the quiet engine, not the tail before it, however late this thread runs.
            audio->levelAfter(audio->rendered(), 0, 250);
            say("quiet");
        } else if (verb == "level" && w.size() == 2 && audio) {
            const auto [rms, peak] = audio->level(w[1].getDoubleValue());
            say("level " + juce::String(rms, 2) + " " + juce::String(peak, 2));
        } else if (verb == "note" && w.size() == 6 && audio) {
            const auto off = audio->playNote(std::clamp(w[1].getIntValue(), 0, 127), std::clamp(w[2].getFloatValue(), 0.01f, 1.0f),
                                             w[3].getDoubleValue());
            const auto level = audio->levelAfter(off, w[4].getDoubleValue(), w[5].getDoubleValue());
            say(level ? "note " + juce::String(level->first, 2) + " " + juce::String(level->second, 2) : juce::String("note none"));
        } else if (verb == "patch") {
            const auto id = processor.patchIdentity();
            say("patch " + juce::String(id.edited ? 1 : 0) + " " + id.id + "\t" + id.name);
        } else if (verb == "size") {
            say("size " + juce::String(editor->getWidth()) + " " + juce::String(editor->getHeight()));
        } else if (verb == "reopen") {
            hideEditor();
            editor.reset();
            editor.reset(processor.createEditor());
            showEditor();
            sayAddress();
        } else if (verb == "address" && editor != nullptr) {
            // Each address opens the page once: a browser entering again needs a fresh one.
            sayAddress();
        } else if (verb == "close") {
            hideEditor();
            editor.reset();
            say("closed");
        } else if (verb == "open") {
            if (editor == nullptr) editor.reset(processor.createEditor());
            showEditor();
            sayAddress();
        } else if ((verb == "press" && w.size() == 3) || (verb == "drag" && w.size() == 5)) {
            const bool done = editor != nullptr && atoms && gesture(*atoms, *editor, w);
            say(done ? (verb == "press" ? "pressed" : "dragged") : verb + " none");
        } else if (verb == "shot" && w.size() == 2) {
            say(editor != nullptr && atoms && shot(*atoms, *editor, w[1]) ? "shot" : "shot none");
        } else if (verb == "drop") {
            if (editor != nullptr) backend->stop();
        } else if (verb == "page" && w.size() > 1 && editor != nullptr) {
            backend->evaluate(w.joinIntoString(" ", 1), [](velorin::WebBrowserComponent::EvaluationResult r) {
                if (const auto* error = r.getError()) say("page error " + error->message);
                else say("page " + juce::JSON::toString(r.getResult() ? *r.getResult() : juce::var(), true));
            });
        } else {
            say("unknown " + w.joinIntoString(" "));
        }
    };

    std::thread commands([&command] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto words = juce::StringArray::fromTokens(juce::String(line), false);
            if (words.isEmpty()) continue;
            juce::MessageManager::callAsync([&command, words] { command(words); });
        }
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    commands.join();

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) tree.removeParameterListener(ranged->paramID, &printer);
    processor.removeListener(&sessionPrinter);
    hideEditor();
    editor.reset();
    window.reset();
    audio.reset();
    return 0;
}
