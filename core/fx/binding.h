#pragma once
// How an effect parameter reaches its effect, written once: each slot keeps a table of binding
// rows beside its effect (`*_bindings.h`), one row per parameter, in the order the application pass
// writes them. A row names the parameter, what the value goes through (the row's clamp, then its
// setter), and the block-rate destination that modulates the same setting, with its law. The
// application pass runs every row with the parameter's value; the block-rate modulation runs the
// rows that have a destination with the value moved by the destination's summed amount. The
// effects know nothing of parameters or destinations: the rows reach them through their setters.
//
// A row's setter takes the slot's target: the effect object itself, or, where one parameter reaches
// more than one object, a small record of what it reaches. Where the chain holds a left object and
// a right twin, the table says so; the pass runs the table once for each, the block-rate modulation
// writes each modulated row into both.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "apply_conversions.h"
#include "mod_destinations.h"
#include "param_index.h"

namespace vn::fx_binding {

// The limits a row applies before its setter (NaN gives lo).
struct Range {
    float lo = 0.0f;
    float hi = 0.0f;
};

// The block-rate destination that modulates a row's setting, and how it takes its amount: the
// parameter's value plus the amount, or times 2^amount.
struct Destination {
    ModDestination dest = ModDestination::Cutoff;
    ModLaw law = ModLaw::Add;
};

using D = ModDestination;

constexpr Destination add(ModDestination d) { return {d, ModLaw::Add}; }
constexpr Destination oct(ModDestination d) { return {d, ModLaw::Oct}; }

// A row without a destination, and a row whose setter does its own clamping.
inline constexpr std::nullopt_t kNoDestination = std::nullopt;
inline constexpr std::nullopt_t kSetterClamps = std::nullopt;

template <class T>
struct Binding {
    std::int32_t ParamIndex::*param = nullptr;
    // Null: the value reaches nothing here (a legacy parameter the catch-up migrates into others,
    // one the engine applies elsewhere, or a control no effect uses), nor does its destination.
    void (*set)(T&, float) = nullptr;
    std::optional<Destination> destination = std::nullopt;
    std::optional<Range> clamp = std::nullopt;
};

// Which objects of the chain a table's rows reach.
enum class Reach : std::uint8_t {
    One,    // one object (or the record the setters take)
    Twins,  // the left object and its right twin, with the same values
};

template <class T, std::size_t N>
struct Table {
    using Target = T;
    static constexpr std::size_t kRows = N;
    Reach reach = Reach::One;
    Binding<T> rows[N] = {};
};

// A table from its rows, as written in the slot's header.
template <class T, std::size_t N>
constexpr Table<T, N> table(Reach reach, const Binding<T> (&rows)[N]) {
    Table<T, N> t;
    t.reach = reach;
    for (std::size_t i = 0; i < N; ++i) t.rows[i] = rows[i];
    return t;
}

// The row's value after its clamp.
template <class T>
constexpr float clamped(const Binding<T>& row, float v) {
    return row.clamp ? apply_detail::limit(v, row.clamp->lo, row.clamp->hi) : v;
}

// The index of a parameter's row in a table (N when it has none).
template <class T, std::size_t N>
constexpr std::size_t rowOf(const Table<T, N>& t, std::int32_t ParamIndex::*param) {
    for (std::size_t i = 0; i < N; ++i)
        if (t.rows[i].param == param) return i;
    return N;
}

// Setters made from an effect's own: the value as it is, rounded (round(v)), or as a switch (on at
// 0.5 and above); and a bypass byte set while the switch is off.
namespace detail {
template <class M>
struct Member;
template <class C, class R, class A>
struct Member<R (C::*)(A)> {
    using Class = C;
};
template <class C, class F>
struct Member<F C::*> {
    using Class = C;
};
template <auto M>
using ClassOf = typename Member<decltype(M)>::Class;
}  // namespace detail

template <auto Set>
void value(detail::ClassOf<Set>& fx, float v) {
    (fx.*Set)(v);
}

template <auto Set>
void rounded(detail::ClassOf<Set>& fx, float v) {
    (fx.*Set)(apply_detail::roundHalf(v));
}

template <auto Set>
void onOff(detail::ClassOf<Set>& fx, float v) {
    (fx.*Set)(apply_detail::flag(v));
}

template <auto Bypass>
void bypassWhenOff(detail::ClassOf<Bypass>& fx, float v) {
    fx.*Bypass = apply_detail::flag(v) ? 0 : 1;
}

}  // namespace vn::fx_binding
