#include "intern_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vn::intern_detail {

namespace {
struct Pool {
    std::mutex mutex;
    std::unique_ptr<char[][kSlotBytes]> slots;
    std::size_t capacity = 0;
    std::size_t used = 0;
    // The slots by text: every engine interns the same registry, so a linear search per text made
    // each creation quadratic in the registry's size. Slots never move, so the views stay valid.
    std::unordered_map<std::string_view, const char*> index;
};

Pool& pool() {
    static Pool p;
    return p;
}
}  // namespace

const char* intern(const char* text, std::size_t capacity, std::size_t paramCount) {
    if (text == nullptr) text = "";
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.slots) {
        p.slots.reset(new char[capacity][kSlotBytes]());
        p.capacity = capacity;
    }
    const std::string_view key(text, ::strnlen(text, kSlotBytes - 1));  // the text as a slot holds it
    if (const auto it = p.index.find(key); it != p.index.end()) return it->second;
    if (p.used >= p.capacity) {
        std::fprintf(stderr,
                     "vn::Engine::strdupStatic: intern pool exhausted (%zu/%zu strings, kParamCount=%zu) -- "
                     "structurally should be impossible (capacity == kParamCount * 2); a single param is "
                     "interning more than 2 strings somewhere\n",
                     p.used, p.capacity, paramCount);
        std::abort();
    }
    char* slot = p.slots[p.used++];
    std::strncpy(slot, text, kSlotBytes - 1);
    slot[kSlotBytes - 1] = '\0';
    p.index.emplace(std::string_view(slot), slot);
    return slot;
}

std::size_t internedCount() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.used;
}

}  // namespace vn::intern_detail
