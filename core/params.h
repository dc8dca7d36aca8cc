#pragma once
// The parameter store: registry rows, stored values and write stamps, indexed by parameter index.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vn {

// One registry row. It owns none of its texts: they are static or interned strings.
struct ParamDef {
    const char* id = "";
    const char* name = "";
    float min = 0.0f;
    float max = 0.0f;
    float def = 0.0f;
    const char* unit = "";
    const char* const* choices = nullptr;
    std::int32_t choiceCount = 0;
    const char* const* marks = nullptr;
    std::int32_t markCount = 0;
};

class Params {
public:
    // Appends a parameter; a reversed range is swapped and the value starts at the clamped default.
    std::int32_t add(ParamDef d);

    // The definition, or an empty one for an index outside the store.
    const ParamDef& def(std::int32_t index) const;
    // The stored value; 0 outside the store. Safe from any thread (relaxed, never torn).
    float value(std::int32_t index) const;
    // The one stamped write: stamps every valid write, clamps, and advances the value generation
    // only when the stored bit pattern changes. A non-finite value is refused (nothing changes).
    // [audio thread, or the thread that owns the engine]
    void set(std::int32_t index, float v);

    std::int32_t size() const { return static_cast<std::int32_t>(defs_.size()); }
    std::int32_t indexOf(const char* id) const;
    // The write stamp; 0 outside the store. Safe from any thread (relaxed, never torn).
    std::uint64_t stamp(std::int32_t index) const;
    std::uint64_t writeSeq() const { return writeSeq_; }
    std::uint64_t valueGen() const { return valueGen_; }

    std::string toJson() const;
    static void appendEscaped(std::string& out, const char* src);

    ~Params();

private:
    // A value that other threads may read while the owner writes it.
    template <typename T>
    struct Shared {
        std::atomic<T> v;
        explicit Shared(T x) : v(x) {}
        Shared(const Shared& o) : v(o.v.load(std::memory_order_relaxed)) {}
    };

    std::vector<ParamDef> defs_;
    std::vector<Shared<float>> values_;          // written: engine thread; read: any thread (relaxed)
    std::vector<Shared<std::uint64_t>> stamps_;  // written: engine thread; read: any thread (relaxed)
    std::uint64_t writeSeq_ = 0;
    std::uint64_t valueGen_ = 0;
};

}  // namespace vn
