#pragma once
// Emits short Maxwell sequences through the bound emitters into one context and runs the IR.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/InstForm.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/InstEmitterTable.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {

using Maxwell::Assembler::MaxwellAssembler;

class IntegerEmitterFixture : public ::testing::Test {
protected:
    using InstForm = Graphics::Shader::Decoders::InstForm;
    using Register = Graphics::Shader::Decoders::Register;
    using RegisterType = Graphics::Shader::Decoders::RegisterType;
    using Registers = std::unordered_map<Register, uint32_t>;

    static Register R(int32_t index) { return Register(index, RegisterType::Gpr); }
    static Register P(int32_t index) { return Register(index, RegisterType::Predicate); }
    static Register F(int32_t index) { return Register(index, RegisterType::Flag); }

    // Appends one instruction, emitted through the emitter its form is bound to.
    void Emit(InstForm form, MaxwellAssembler::Fields fields) { EmitWord(form, Word(form, fields)); }

    void EmitWord(InstForm form, uint64_t word) {
        context->CurrentOp.Emitter = form;
        context->CurrentOp.OpCode = word;
        Graphics::Shader::Instructions::InstEmitterTable::Get(form)(*context);
    }

    // The instruction word alone.
    static uint64_t Word(InstForm form, MaxwellAssembler::Fields fields) {
        MaxwellAssembler assembler;
        uint64_t address = assembler.Emit(form, fields);
        return assembler.Finish()[address / 8];
    }

    // Runs everything emitted so far; returns the registers afterwards.
    Registers Run(Registers registers) const {
        IrEvaluator evaluator;
        evaluator.AddFunction(context->Operations());
        evaluator.Registers = std::move(registers);
        evaluator.Memory = Memory;
        evaluator.Run();
        return evaluator.Registers;
    }

    const std::vector<Graphics::Shader::IntermediateRepresentation::Operation*>& Operations() const {
        return context->Operations();
    }

    void Reset() { context = std::make_unique<Graphics::Shader::Translation::EmitterContext>(); }

    // Memory the runs start from (constant-buffer slots, say).
    IrMemory Memory;
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    std::unique_ptr<Graphics::Shader::Translation::EmitterContext> context =
        std::make_unique<Graphics::Shader::Translation::EmitterContext>();
};

} // namespace Ferrow::Tests
