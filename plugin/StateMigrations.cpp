/*
 * Carries a loaded state's route table and PARAM elements forward in place. migrateRoutes and
 * migrateParameters are the entries: each wraps the XML in a ParamElements and runs the steps
 * whose gate lies above the state's version, so an old state passes through several in one call.
 * Steps read the legacy values first, write the replacements, then neutralise what they replaced.
 * The ids touched by the two entries do not overlap, so neither needs the other to have run first.
 */
#include "StateMigrations.h"

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// Valid sources are 0 to 49; addRoute refuses the rest.
constexpr int kSourceCount = 50;
constexpr int kRetiredSource = 13;  // ramp 2
// Both ends belong to the retired range.
constexpr int kRetiredDestFirst = 177, kRetiredDestLast = 180;

// "Rounded" in the migrations: a tie goes up.
int roundUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Slots count from 0 but ids from 1: slot 0 has "mod1_depth".
juce::String depthId(int slot) { return "mod" + juce::String(slot + 1) + "_depth"; }

// Enables the first free slot with the route and writes its depth parameter when the state has it.
void addRoute(RouteSlots::Table& routes, ParamElements& params, int source, int destination, double depth) {
    // Selector values come from the saved state and may be out of range: a jack selector of 51
    // arrives here as source 50 and adds nothing.
    if (source < 0 || source >= kSourceCount) return;
    const auto free = std::find_if(routes.begin(), routes.end(), [](const RouteSlot& r) { return !r.enabled; });
    // With all slots enabled, neither the table nor a depth parameter changes.
    if (free == routes.end()) return;
    *free = {true, source, destination};
    // The distance from the table's start is the slot number, which ties the depth parameter to
    // the route just written.
    params.set(depthId(int(free - routes.begin())), depth);
}

void migrateLegacyPairs(RouteSlots::Table& routes, ParamElements& params) {
    // Each pair: a selector and a depth; the sources are read, then the legacy values are cleared.
    auto selector = [&](const char* id) { return params.value(id).has_value() ? roundUp(*params.value(id)) : 0; };
    auto depth = [&](const char* id) { return params.value(id); };

    // A missing selector reads as 0, which is off, and a fractional one is rounded: 1.5 selects 2.
    const int cabSelector = selector("cab_size_mod_src");
    const auto cabDepth = depth("cab_size_mod_depth");
    // Entry 0 only fills the place of "off"; the range check below keeps it from being used. The
    // divisor is negative, so the sign flips: a legacy depth of 4 becomes a route depth of about
    // -15.
    const int cabSources[] = {-1, 11, 8, 9, 7};  // envelope follower, mod wheel, aftertouch, pitch bend
    if (cabSelector >= 1 && cabSelector <= 4 && cabDepth && *cabDepth != 0.0)
        addRoute(routes, params, cabSources[cabSelector], 46, *cabDepth / double(-0.26666668f));

    // The pan and VCA selectors use the jack list, the source list with "OFF" in front.
    const struct { const char* selector; const char* depth; int destination; } pans[] = {
        {"outa_pan_src", "outa_pan_depth", 204}, {"outb_pan_src", "outb_pan_depth", 205}};
    // Selector 0 is "OFF", so source numbers lie one below the selector: selector 12 with amount 2
    // gives source 11 at a depth of about 15.
    for (const auto& pan : pans) {
        const int sel = selector(pan.selector);
        const auto amount = depth(pan.depth);
        if (sel >= 1 && amount && *amount != 0.0) addRoute(routes, params, sel - 1, pan.destination, *amount / double(0.13333334f));
    }
    const struct { const char* id; int destination; } vcas[] = {{"vca1_cv", 206}, {"vca2_cv", 207}};
    // These selectors have no depth of their own, so their routes get a fixed depth of 15.
    for (const auto& vca : vcas) {
        const int sel = selector(vca.id);
        if (sel >= 1) addRoute(routes, params, sel - 1, vca.destination, 15.0);
    }

    // Clearing happens whether or not a route was added, and a second pass over the same values
    // would find every selector off. Absent parameters stay absent.
    for (const char* id : {"cab_size_mod_src", "cab_size_mod_depth", "outa_pan_src", "outa_pan_depth", "outb_pan_src",
                           "outb_pan_depth", "vca1_cv", "vca2_cv"})
        params.set(id, 0.0);
}

// Adds the amount to an enabled route from source 0 to destination 0 if there is one, so the pair
// does not take a second slot; otherwise it claims the first free slot.
void migrateLfoToCutoff(RouteSlots::Table& routes, ParamElements& params) {
    if (!params.exists("lfo_to_cutoff")) return;
    const double amount = params.valueOr("lfo_to_cutoff", 0.0);
    // An infinite or NaN amount makes no route, but the parameter is still zeroed at the end.
    if (std::isfinite(amount) && amount != 0.0) {
        auto slot = std::find_if(routes.begin(), routes.end(),
                                 [](const RouteSlot& r) { return r.enabled && r.source == 0 && r.destination == 0; });
        // Stays 0 for a newly claimed slot, so a depth left over from that slot's earlier use is
        // overwritten, not added to.
        double base = 0.0;
        if (slot != routes.end()) {
            base = params.valueOr(depthId(int(slot - routes.begin())), 0.0);
        } else {
            slot = std::find_if(routes.begin(), routes.end(), [](const RouteSlot& r) { return !r.enabled; });
            if (slot != routes.end()) *slot = {true, 0, 0};
        }
        // The sum is held to the depth range: 10 already there plus 8 gives 15, not 18. The
        // iterator is still at the end when the table was full, and then nothing is written.
        if (slot != routes.end()) params.setOrAdd(depthId(int(slot - routes.begin())), std::clamp(base + amount, -15.0, 15.0));
    }
    params.set("lfo_to_cutoff", 0.0);
}

void migrateVolume(ParamElements& params) {
    constexpr double kHeadroom = 0.199526;
    // Visits every element with this id, duplicates included, where set would change only the
    // last.
    params.forEach("volume", [](juce::XmlElement& e) {
        const double v = e.getDoubleAttribute("value");
        // A stored 0.199526 becomes 1, and 1 becomes about 5.012, which is also the cap. Negative
        // values and NaN fail the test and stay as they are.
        if (v >= 0.0) e.setAttribute("value", std::min(v / kHeadroom, 1.0 / kHeadroom));
    });
}

// Moves an active ensemble into the modulation effect if that one is off. If both are on, the
// modulation effect keeps its settings and the ensemble is only switched off.
void migrateEnsemble(ParamElements& params) {
    if (params.valueOr("ens_on", 0.0) <= 0.5) return;
    if (params.valueOr("modfx_on", 0.0) <= 0.5) {
        // Both positions are read before either is written, because they are swapped: 7 and 6
        // become 6 and 7, so the two effects never end up sharing a place they did not share
        // before.
        const double ensPos = params.valueOr("ens_pos", 7.0);
        const double modPos = params.valueOr("modfx_pos", 6.0);
        params.set("modfx_on", 1.0);
        params.set("modfx_mode", 3.0);  // ENSEMBLE
        params.set("modfx_rate", params.valueOr("ens_rate", 0.6));
        params.set("modfx_depth", params.valueOr("ens_depth", 0.6));
        params.set("modfx_mix", params.valueOr("ens_mix", 0.5));
        params.set("modfx_feedback", params.valueOr("ens_feedback", 0.0));
        params.set("modfx_spread", params.valueOr("ens_spread", 1.0));
        params.set("modfx_pos", ensPos);
        params.set("ens_pos", modPos);
    }
    params.set("ens_on", 0.0);
}

// The wah's voice resistor, 22 k to 100 k, becomes a resonance of 0 to 4.2 (1.5 at 33 k).
void migrateWahVoice(ParamElements& params) {
    // Only model 0, or a state without a model, converts the resistor, and only if there is a
    // wah_reso to receive it. Otherwise the voice just returns to its neutral 33000.
    const auto model = params.value("wah_model");
    if ((model && roundUp(*model) != 0) || !params.exists("wah_reso")) {
        if (params.exists("wah_voice")) params.set("wah_voice", 33000.0);
        return;
    }
    constexpr float kTop = 4.2f;
    const float r = std::clamp(static_cast<float>(params.valueOr("wah_voice", 33000.0)), 22000.0f, 100000.0f);
    float reso;
    // Two logarithmic segments meet at 33000, with the ends and the meeting point given exactly.
    // 27000 gives about 0.76 and 47000 about 2.36.
    if (r <= 22000.0f) reso = 0.0f;
    else if (r == 33000.0f) reso = 1.5f;
    else if (r >= 100000.0f) reso = kTop;
    else if (r < 33000.0f) reso = static_cast<float>(1.5 * std::log(r / 22000.0) / std::log(1.5));
    else reso = static_cast<float>(1.5 + (double(kTop) - 1.5) * std::log(r / 33000.0) / std::log(100000.0 / 33000.0));
    params.set("wah_reso", std::clamp(reso, 0.0f, kTop));
    if (params.exists("wah_voice")) params.set("wah_voice", 33000.0);
}

// Frequency and modulation modes become one tuning mode per oscillator and LFO.
void migrateTuningModes(ParamElements& params) {
    // Signed logarithmic scale onto -50 to 50: the divisor is ln(1 + 20000 / 0.01), so 20000 gives
    // 50, 1 gives about 15.9 and 0 stays 0.
    auto hz = [](double x) {
        const double a = std::min(std::fabs(x), 20000.0);
        return static_cast<float>((x < 0 ? -1.0 : 1.0) * 50.0 * std::log(1.0 + a / 0.01) / 14.508658238524095);
    };
    // Closes the gap between -1 and 1: 3 becomes 2, -3 becomes -2 and 0.5 becomes -1. Zero would
    // divide by zero, so the caller tests for it first.
    auto ratio = [](double m) { return m >= 1.0 ? m - 1.0 : m <= -1.0 ? m + 1.0 : 1.0 - 1.0 / std::fabs(m); };
    const struct { const char* prefix; bool lfo; const char* rate; double rateAbsent; } units[] = {
        {"osc1", false, nullptr, 0.0}, {"osc2", false, nullptr, 0.0}, {"osc3", false, nullptr, 0.0},
        {"osc4", false, nullptr, 0.0}, {"lfo", true, "lfo_rate", 1.0},  {"lfo2", true, "lfo2_rate", 0.0}};
    for (const auto& u : units) {
        const juce::String p(u.prefix);
        // The frequency mode that, with a zero amount, means the unit's frequency setting is
        // unused. It also stands in for a missing mode.
        const int neutral = u.lfo ? 3 : 0;
        const auto fmValue = params.value(p + "_freq_mode");
        const int fm = fmValue ? roundUp(*fmValue) : neutral;
        const double fa = params.valueOr(p + "_freq_amt", 0.0);
        const int mm = roundUp(params.valueOr(p + "_mod_mode", 0.0));
        const double ma = params.valueOr(p + "_mod_amt", 0.0);
        int mode = 0;
        double amount = 0.0;
        // With the frequency setting unused, an LFO takes its tuning from its rate and an
        // oscillator from its modulation setting. In the other branch the frequency setting wins
        // and the modulation values are ignored.
        if (fm == neutral && fa == 0.0) {
            if (u.lfo) mode = 2, amount = hz(params.valueOr(u.rate, u.rateAbsent));
            else if (ma == 0.0 && mm == 0) mode = 0, amount = 0.0;
            else if (mm == 2) mode = 5, amount = ma;
            else if (mm == 1) mode = 3, amount = ma;
            else if (mm == 0) mode = 0, amount = ma / 50.0;
            else if (ma != 0.0) mode = 1, amount = ratio(ma);
            else mode = 2, amount = 0.0;
        } else {
            // Modes 1 and 2 share one new mode and differ by sign: an amount of 3 in mode 2
            // becomes -3.
            switch (fm) {
                case 0: mode = 0, amount = fa; break;
                case 1: mode = 1, amount = fa; break;
                case 2: mode = 1, amount = -fa; break;
                case 3: mode = 2, amount = hz(fa); break;
                default: mode = 4, amount = (u.lfo && fa == 0.0) ? 4.0 : fa; break;
            }
        }
        params.setOrAdd(p + "_tune_mode", mode);
        // Adds the element if needed, since an older state may not have the new ids.
        params.setOrAdd(p + "_tune_amt", std::clamp(amount, -50.0, 50.0));
    }
}

}  // namespace

// Runs through all children without stopping at a match, so that the last duplicate wins.
juce::XmlElement* ParamElements::last(const juce::String& id) const {
    juce::XmlElement* found = nullptr;
    for (auto* e : parameters_.getChildIterator())
        if (isParam(*e, id)) found = e;
    return found;
}

std::optional<double> ParamElements::value(const juce::String& id) const {
    const juce::XmlElement* e = last(id);
    if (e == nullptr || !e->hasAttribute("value")) return std::nullopt;
    return e->getDoubleAttribute("value");
}

// Earlier duplicates keep their old value, which value never reads.
void ParamElements::set(const juce::String& id, double v) {
    if (auto* e = last(id)) e->setAttribute("value", v);
}

// A new element is appended after the existing children.
void ParamElements::setOrAdd(const juce::String& id, double v) {
    juce::XmlElement* e = last(id);
    if (e == nullptr) {
        e = parameters_.createNewChildElement("PARAM");
        e->setAttribute("id", id);
    }
    e->setAttribute("value", v);
}

// Retired routes go first, so the slots they held are free for the steps below. That part also
// runs when there are no parameters; the others need them for amounts and depths.
void migrateRoutes(int version, RouteSlots::Table& routes, juce::XmlElement* parameters) {
    if (version < 7)
        for (RouteSlot& r : routes)
            if (r.source == kRetiredSource || (r.destination >= kRetiredDestFirst && r.destination <= kRetiredDestLast))
                r = RouteSlot{};
    if (parameters == nullptr) return;
    ParamElements params(*parameters);
    if (version < 6) migrateLegacyPairs(routes, params);
    if (version < 9) migrateLfoToCutoff(routes, params);
}

// The gates are independent: a version 4 state skips the first three steps and runs the wah and
// tuning ones.
void migrateParameters(int version, juce::XmlElement& parameters) {
    ParamElements params(parameters);
    if (version < 2) migrateVolume(params);
    if (version < 3) params.forEach("reverb_model", [](juce::XmlElement& e) { e.setAttribute("value", 3.0); });
    if (version < 4) migrateEnsemble(params);
    if (version < 5) migrateWahVoice(params);
    if (version < 7) migrateTuningModes(params);
    // A bus value already present is kept; only missing ones start at 0.
    for (const char* id : {"outa_fx_bus", "outb_fx_bus", "stomp_fx_bus", "amp_fx_bus", "cab_fx_bus", "comp_fx_bus",
                           "eq_fx_bus", "wah_fx_bus", "fat_fx_bus", "tape_fx_bus", "plate_fx_bus", "modfx_fx_bus"})
        if (!params.exists(id)) params.setOrAdd(id, 0.0);
}

}  // namespace velorin
