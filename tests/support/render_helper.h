#pragma once
// Plays an engine through the flat interface only, the way a host does: events at sample
// positions, blocks rendered between them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "capi.h"
#include "zero_crossing.h"

namespace vn::test {

struct Event {
    std::int64_t atSample;
    int status;  // 0x90 note on, 0x80 note off, 0xA0 key pressure, 0xB0 controller, 0xD0 channel
                 // pressure (data1), 0xE0 bend (channel in the low nibble)
    int data1;
    int data2;
};

class Player {
public:
    explicit Player(double rate = 48000.0) : h_(vn_create(rate)), rate_(rate) {}
    ~Player() { vn_destroy(h_); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    vn_handle handle() const { return h_; }
    double rate() const { return rate_; }

    void set(const char* id, float value) { vn_set_param(h_, vn_param_index(h_, id), value); }

    // Renders `count` stereo samples in blocks of at most `block`, sending each event before the
    // sample it is due at. Event times count from the start of this call.
    void render(std::int64_t count, const std::vector<Event>& events, std::vector<float>& left,
                std::vector<float>& right, int block = 512) {
        left.assign(static_cast<std::size_t>(count), 0.0f);
        right.assign(static_cast<std::size_t>(count), 0.0f);
        std::size_t next = 0;
        std::int64_t pos = 0;
        while (pos < count) {
            while (next < events.size() && events[next].atSample <= pos) send(events[next++]);
            std::int64_t end = std::min<std::int64_t>(count, pos + block);
            if (next < events.size()) end = std::min(end, events[next].atSample);
            vn_render_stereo(h_, left.data() + pos, right.data() + pos, static_cast<int>(end - pos));
            pos = end;
        }
    }

    // A note held from the start for `seconds`; returns the left channel.
    std::vector<float> holdNote(int note, double seconds, float velocity = 1.0f) {
        std::vector<float> l, r;
        render(static_cast<std::int64_t>(seconds * rate_), {{0, 0x90, note, static_cast<int>(velocity * 127.0f)}}, l, r);
        return l;
    }

    void send(const Event& e) {
        const int channel = e.status & 0x0F;
        switch (e.status & 0xF0) {
            case 0x90:
                if (e.data2 > 0) {
                    vn_note_on_ch(h_, e.data1, channel, static_cast<float>(e.data2) / 127.0f);
                    break;
                }
                [[fallthrough]];
            case 0x80: vn_note_off_ch(h_, e.data1, channel); break;
            case 0xA0: vn_midi_poly_pressure(h_, channel, e.data1, e.data2); break;
            case 0xB0: vn_midi_cc(h_, channel, e.data1, e.data2); break;
            case 0xD0: vn_midi_channel_pressure(h_, channel, e.data1); break;
            case 0xE0: vn_midi_pitch_bend(h_, channel, e.data1 | (e.data2 << 7)); break;
            default: break;
        }
    }

private:
    vn_handle h_;
    double rate_;
};

inline double rmsDb(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * double(x[i]);
    const double n = static_cast<double>(x.size() > from ? x.size() - from : 1);
    return 10.0 * std::log10(sum / n + 1e-30);
}

inline float peakOf(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace vn::test
