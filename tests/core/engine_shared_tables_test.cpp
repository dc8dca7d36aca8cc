// Engines at one rate share what is read-only and the same for all of them (the cabinet's
// built-in spectra, the filter tables, the wavetable bank), and an engine's end leaves that shared
// data to the engines still alive.

#include <gtest/gtest.h>

#include <vector>

#include "engine_params.h"

namespace {

using vn::test::preparedEngine;
using vn::test::setParam;

// Every per-rate table a bank's models read, at the rate they were last prepared at.
std::vector<const void*> filterTables(const vn::FilterBank& b) {
    const vn::FilterBank::ModelStorage& s = *b.storage_;
    return {s.diodeLadder.table_,         s.svfOta.gainTable_,          s.comb.etaTable_,
            s.sallenKey.tables_,          s.rolandOta.base_.tables_,    s.rolandOta.doubled_.tables_,
            s.lowpassGate.tables_,        s.cem3320.base_.tables_,      s.cem3320.doubled_.tables_,
            s.ssm2040.tables_};
}

TEST(EngineSharedTables, TwoEnginesAtOneRateHoldTheSameTables) {
    auto a = preparedEngine(48000.0);
    auto b = preparedEngine(48000.0);
    const vn::FxChain& fa = a->voiceManager().fx_;
    const vn::FxChain& fb = b->voiceManager().fx_;
    EXPECT_EQ(&fa.cab_.builtins(), &fb.cab_.builtins());
    EXPECT_EQ(&fa.cab_.builtins(), &fa.cabRight_.builtins());
    EXPECT_EQ(fa.cab_.builtins().partitions, fb.cab_.builtins().partitions);
    EXPECT_GT(fa.cab_.builtins().partitions, 0);
    // Every convolution engine reads built-in 0 from that one set in place: no cabinet holds a copy.
    for (const vn::CabT<128>* cab : {&fa.cab_, &fa.cabRight_, &fb.cab_, &fb.cabRight_})
        for (const auto& e : cab->engines_) EXPECT_EQ(e.kernelData(), fa.cab_.builtins().kernels[0].data());

    const vn::Voice& va = a->voiceManager().voice(0);
    const vn::Voice& vb = b->voiceManager().voice(63);
    EXPECT_EQ(va.filter1_.bank_.storage_->comb.etaTable_, vb.filter1_.bank_.storage_->comb.etaTable_);
    const std::vector<const void*> tables = filterTables(va.filter1_.bank_);
    EXPECT_EQ(filterTables(*vb.filter2_.bank2_), tables);
    const vn::FilterBank unprepared;
    const std::vector<const void*> empty = filterTables(unprepared);
    for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_NE(tables[i], empty[i]) << "table " << i << " was built";
    EXPECT_EQ(va.osc_[0].wt_.bank_, vb.osc_[0].wt_.bank_);
    EXPECT_NE(va.osc_[0].wt_.bank_, nullptr);

    // Another rate has its own.
    auto c = preparedEngine(44100.0);
    EXPECT_NE(&c->voiceManager().fx_.cab_.builtins(), &fa.cab_.builtins());
}

TEST(EngineSharedTables, DestroyingOneEngineLeavesAnotherRenderingAsBefore) {
    // Two engines play the same thing in lockstep; one of two others is destroyed half-way, and
    // the survivor must go on exactly like the reference, a cabinet change read from the shared
    // spectra after the destruction included.
    auto reference = preparedEngine(48000.0);
    auto survivor = preparedEngine(48000.0);
    auto doomed = preparedEngine(48000.0);
    const auto setUp = [](vn::Engine& e) {
        setParam(e, "cab_on", 1.0f);
        setParam(e, "filter_model", 4.0f);  // COMB
        setParam(e, "osc1_model", 1.0f);    // wavetable
        e.noteOn(48, 0.9f);
        e.noteOn(55, 0.7f);
    };
    setUp(*reference);
    setUp(*survivor);
    setUp(*doomed);
    constexpr int kBlock = 256;
    std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
    float energy = 0.0f;
    for (int block = 0; block < 160; ++block) {
        if (block == 60) doomed.reset();
        if (block == 80) {
            setParam(*reference, "cab_ir", 6.0f);
            setParam(*survivor, "cab_ir", 6.0f);
        }
        if (doomed) doomed->renderStereo(nullptr, l1.data(), r1.data(), kBlock);
        reference->renderStereo(nullptr, l1.data(), r1.data(), kBlock);
        survivor->renderStereo(nullptr, l2.data(), r2.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(l1[static_cast<std::size_t>(i)], l2[static_cast<std::size_t>(i)]) << block << ":" << i;
            ASSERT_EQ(r1[static_cast<std::size_t>(i)], r2[static_cast<std::size_t>(i)]) << block << ":" << i;
            energy += l2[static_cast<std::size_t>(i)] * l2[static_cast<std::size_t>(i)];
        }
    }
    EXPECT_GT(energy, 0.0f) << "the engines must sound for the comparison to mean anything";
    const vn::CabT<128>& cab = survivor->voiceManager().fx_.cab_;
    EXPECT_EQ(cab.builtinIndex(), 6);
    EXPECT_EQ(cab.engines_[static_cast<std::size_t>(cab.activeEngine_)].kernelData(), cab.builtins().kernels[6].data());
}

}  // namespace
