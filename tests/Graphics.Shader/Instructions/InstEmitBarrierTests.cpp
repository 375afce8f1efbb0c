/*
 * Builds single barrier, no-op and untranslated instruction words, emits each one through the
 * fixture, and compares both the dumped operations and the logged messages. Each round starts with
 * a fresh Make and an emptied message list, because the checks look at the exact content of that
 * list. The first test works from a table of words and expected results, the second from a shared
 * list of instruction forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/BarOp.h"
#include "Support/UntranslatedForms.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::BarOp;
using Decoders::InstForm;

class InstEmitBarrierTests : public EmitterFixture {};

TEST_F(InstEmitBarrierTests, BarriersByOperationAndLevel) {
    struct Case {
        InstForm Form;
        MaxwellAssembler::Fields Fields;
        std::string Expected;
        std::string Diagnostic;
        // When set, the round also turns on the bits that UnnamedBits reports for the form; the
        // expected dump and message stay empty, so those bits must not change the outcome.
        bool SetUnnamedBits = false;
    };
    const Case cases[] = {
        // Barrier number and thread count registers are set but not read.
        {InstForm::Bar, {{"BarOp", BarOp::Sync}, {"Ra", 3}, {"Rb", 4}}, "  Barrier\n", ""},
        {InstForm::Bar, {{"BarOp", BarOp::Arv}}, "", "Invalid barrier mode: Arv."},
        {InstForm::Bar, {{"BarOp", BarOp::Red}}, "", "Invalid barrier mode: Red."},
        {InstForm::Bar, {{"BarOp", BarOp::Scan}}, "", "Invalid barrier mode: Scan."},
        {InstForm::Bar, {{"BarOp", BarOp::SyncAll}}, "", "Invalid barrier mode: SyncAll."},
        {InstForm::Bar, {{"BarOp", 7}}, "", "Invalid barrier mode: 7."},
        {InstForm::Membar, {{"Level", 0}}, "  GroupMemoryBarrier\n", ""},
        {InstForm::Membar, {{"Level", 1}}, "  MemoryBarrier\n", ""},
        {InstForm::Membar, {{"Level", 2}}, "  MemoryBarrier\n", ""},
        {InstForm::Membar, {{"Level", 3}}, "  MemoryBarrier\n", ""},
        {InstForm::Depbar, {}, "", "", true},
        {InstForm::Nop, {}, "", "", true},
        {InstForm::Votevtg, {}, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Common::ToString(c.Form) + " -> " + c.Expected);
        Make();
        accessor.Messages.clear();
        uint64_t word = Word(c.Form, c.Fields);
        if (c.SetUnnamedBits) word |= MaxwellAssembler::UnnamedBits(c.Form);
        EXPECT_EQ(Emit(word), c.Expected);
        if (c.Diagnostic.empty()) {
            EXPECT_TRUE(accessor.Messages.empty());
        } else {
            EXPECT_EQ(accessor.Messages, std::vector<std::string>{c.Diagnostic});
        }
    }
}

TEST_F(InstEmitBarrierTests, UntranslatedFormsLogOnceAndEmitNothing) {
    const auto& forms = Ferrow::Tests::UntranslatedForms;
    // Pins the length of the shared list, so adding or removing a form there has to be matched
    // here.
    EXPECT_EQ(std::size(forms), 49u);
    for (InstForm form : forms) {
        std::string name = Common::ToString(form);
        SCOPED_TRACE(name);
        Make();
        accessor.Messages.clear();
        MaxwellAssembler a;
        a.Emit(form, RegisterFields(form));
        // The instruction is the last word of the finished code. A scheduling word precedes it,
        // which is why the message below names address 0x8.
        EXPECT_EQ(Emit(a.Finish().back()), "");
        ASSERT_EQ(accessor.Messages.size(), 1u);
        // The space after 0x8 is part of the match; without it an address such as 0x80 would pass
        // too.
        EXPECT_NE(accessor.Messages[0].find(name + " at 0x8 "), std::string::npos) << accessor.Messages[0];
    }
}

} // namespace
} // namespace Ferrow::Tests
