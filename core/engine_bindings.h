#pragma once
// The engine's two readings of the effects' binding rows (fx/binding.h). Both walk a table at
// compile time, so every row becomes a direct call of its setter with its parameter's index and
// its destination as constants: no row costs more than the code written out by hand. A row without
// a setter is skipped by a plain if on the constant: the sanitizer builds do not take a function's
// address compared with null as a constant expression, and the optimiser folds it all the same.

#include <cmath>
#include <type_traits>
#include <utility>

#include "engine.h"
#include "fx/binding.h"

namespace vn {

namespace fx_binding {

// Calls f(std::integral_constant<std::size_t, i>) for rows First .. Last - 1 of a table, in order.
template <const auto& Table, std::size_t First, std::size_t Last, class F>
constexpr void forEachRow(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, First + I>{}), ...);
    }(std::make_index_sequence<Last - First>{});
}

template <const auto& Table>
inline constexpr std::size_t kRowCount = std::remove_cvref_t<decltype(Table)>::kRows;

// The parameter's value moved by its destination's amount, by the destination's law.
template <ModLaw Law>
inline float moved(float base, float amount) {
    if constexpr (Law == ModLaw::Oct)
        return base * std::exp2(amount);
    else
        return base + amount;
}

}  // namespace fx_binding

template <const auto& Table, std::size_t First, std::size_t Last, class T>
void Engine::applyBindings(T& target) {
    fx_binding::forEachRow<Table, First, Last>([&](auto i) {
        constexpr const auto& row = Table.rows[decltype(i)::value];
        constexpr auto set = row.set;
        if (set != nullptr) set(target, fx_binding::clamped(row, pv(p_.*row.param)));
    });
}

template <const auto& Table, class... T>
void Engine::modulateBindings(const float* amounts, T&... targets) {
    static_assert(sizeof...(T) == (Table.reach == fx_binding::Reach::Twins ? 2 : 1),
                  "a table that reaches twins is modulated in both");
    fx_binding::forEachRow<Table, 0, fx_binding::kRowCount<Table>>([&](auto i) {
        constexpr const auto& row = Table.rows[decltype(i)::value];
        constexpr auto set = row.set;
        if constexpr (row.destination.has_value()) {
            if (set == nullptr) return;
            constexpr std::size_t d = toIndex(row.destination->dest);
            static_assert(isBlockRateDest(d), "a row's destination is one the effects chain applies");
            const float a = amounts[d];
            std::uint8_t& modulated = blockModFlags_[d - kFirstBlockRateDest];
            if (a != 0.0f) {  // a NaN counts as non-zero
                const float v = fx_binding::moved<row.destination->law>(storeValue(p_.*row.param), a);
                (set(targets, fx_binding::clamped(row, v)), ...);
                modulated = 1;
            } else if (modulated != 0) {
                const float v = storeValue(p_.*row.param);
                (set(targets, fx_binding::clamped(row, v)), ...);
                modulated = 0;
            }
        }
    });
}

}  // namespace vn
