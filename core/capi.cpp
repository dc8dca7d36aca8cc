// Life cycle, parameters and the registry JSON of the flat interface. Each function only
// translates into vn::Engine.


#include <array>
#include <cstdint>

#include "capi_instance.h"

using vn::capi_detail::Instance;
using vn::capi_detail::engine;

// Hosts size their parameter tables from the interface's count.
static_assert(VN_PARAM_COUNT == vn::Engine::kParamCount, "VN_PARAM_COUNT must count the registry's parameters");

extern "C" {

// No exception crosses this interface: the host cannot catch one. Only allocation can fail here.

vn_handle vn_create(double sampleRate) {
    Instance* inst = static_cast<Instance*>(vn_create_unprepared());
    if (inst == nullptr) return nullptr;
    try {
        inst->engine_.prepare(sampleRate);
    } catch (...) {
        delete inst;
        return nullptr;
    }
    return inst;
}

vn_handle vn_create_unprepared(void) {
    Instance* inst = nullptr;
    try {
        inst = new Instance();
    } catch (...) {
        return nullptr;
    }
    // Every engine has the same registry, so the indices are looked up once per process.
    using Indices = std::array<std::array<std::int32_t, 18>, 2>;
    static const Indices indices = [&params = inst->engine_.params()] {
        Indices found{};
        for (int slot = 0; slot < 2; ++slot)
            for (int k = 0; k < 18; ++k)
                found[std::size_t(slot)][std::size_t(k)] = params.indexOf(vn::capi_detail::kFilterParamId[slot][k]);
        return found;
    }();
    for (int slot = 0; slot < 2; ++slot)
        for (int k = 0; k < 18; ++k) inst->filterParamIdx_[slot][k] = indices[std::size_t(slot)][std::size_t(k)];
    return inst;
}

void vn_prepare(vn_handle h, double sampleRate) {
    auto* e = engine(h);
    if (e == nullptr) return;
    const double previous = e->clockRate();
    try {
        e->prepare(sampleRate);
        return;
    } catch (...) {
    }
    // Out of memory part-way: the previous rate's tables and banks are cached, and the half-built
    // voices were freed by the next attempt, so it has the best chance to succeed.
    try {
        e->prepare(previous);
    } catch (...) {
        e->releaseVoices();
    }
}

void vn_destroy(vn_handle h) {
    delete vn::capi_detail::instance(h);
}

int vn_param_index(vn_handle h, const char* id) {
    auto* e = engine(h);
    return (e && id) ? e->params().indexOf(id) : -1;
}

void vn_set_param(vn_handle h, int index, float value) {
    if (auto* e = engine(h)) e->setParam(index, value);
}

void vn_set_param_deferred(vn_handle h, int index, float value) {
    if (auto* e = engine(h)) e->params().set(index, value);
}

float vn_get_param(vn_handle h, int index) {
    auto* e = engine(h);
    return e ? e->params().value(index) : 0.0f;
}

const char* vn_params_json(vn_handle h) {
    if (h == nullptr) return "[]";
    Instance* inst = vn::capi_detail::instance(h);
    try {
        inst->paramsJson_ = inst->engine_.params().toJson();
    } catch (...) {
        return "[]";  // out of memory: the neutral text; the cache keeps what it held
    }
    return inst->paramsJson_.c_str();
}

}  // extern "C"
