/*
 * Keeps the state that GLSL printing reads and builds the context from it on the first call of
 * Context(). A test therefore sets the stage, the host capabilities and the resource declarations
 * first and makes its locals and expressions afterwards, since Local() already calls Context().
 * SetStage() drops the context, so the next use makes a new one and the numbering of locals starts
 * again at temp_0. Nodes are allocated from the fixture's arena and are never freed by the tests.
 */
#pragma once
// A GLSL context over hand-made declarations, and builders of structured-program nodes, for the
// printer tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

class GlslPrinterFixture : public ::testing::Test {
public:
    using AggregateType = Graphics::Shader::Translation::AggregateType;
    using Instruction = Graphics::Shader::IntermediateRepresentation::Instruction;
    using StorageKind = Graphics::Shader::IntermediateRepresentation::StorageKind;
    using IAstNode = Graphics::Shader::StructuredIr::IAstNode;
    using AstOperation = Graphics::Shader::StructuredIr::AstOperation;
    using AstOperand = Graphics::Shader::StructuredIr::AstOperand;

    // The listed capabilities start switched on, so a test for a fallback form clears the one it
    // is about before the context exists.
    GlslPrinterFixture() : usage_(accessor_) {
        SetStage(Graphics::Shader::ShaderStage::Compute);
        host_.SupportsShaderBallot = true;
        host_.SupportsFragmentShaderInterlock = true;
        host_.SupportsTextureShadowLod = true;
        host_.SupportsBarrierInDivergentFlow = true;
    }

    void SetStage(Graphics::Shader::ShaderStage stage) {
        Graphics::Shader::GpuGraphicsState state;
        definitions_ = std::make_unique<Graphics::Shader::Translation::ShaderDefinitions>(
            stage, state, false, 4, Graphics::Shader::OutputTopology::TriangleStrip, 3,
            Common::Memory::Array32<Graphics::Shader::Translation::ImapPixelType>{}, 0xff, false, false, true, 0,
            std::nullopt);
        // The old context was given a pointer to the definitions that have just been replaced, so
        // it must not be used again.
        context_.reset();
    }

    Graphics::Shader::CodeGen::Glsl::CodeGenContext& Context() {
        if (!context_) {
            Graphics::Shader::CodeGen::CodeGenParameters parameters{&usage_, definitions_.get(), &properties_, host_,
                                                                    nullptr, targetApi_};
            context_ = std::make_unique<Graphics::Shader::CodeGen::Glsl::CodeGenContext>(info_, parameters);
        }
        return *context_;
    }

    // A declared local of the type: temp_0, temp_1, ... in the order made.
    AstOperand* Local(AggregateType type) {
        auto* local = arena_.New<AstOperand>(Graphics::Shader::IntermediateRepresentation::OperandType::LocalVariable);
        local->SetVarType(type);
        // Declaring gives the local its name, and printing an expression relies on that name. This
        // call also creates the context if there is none yet.
        Context().Operands.DeclareLocal(local);
        return local;
    }
    // The value is held as plain 32 bits and the type wanted at the place of use decides its look:
    // 7 is printed as "7u" for a U32, and 0 as "0.0" for a float.
    AstOperand* Const(int32_t value) {
        return arena_.New<AstOperand>(Graphics::Shader::IntermediateRepresentation::OperandType::Constant, value);
    }
    AstOperation* Op(Instruction inst, std::vector<IAstNode*> sources, int32_t index = 0) {
        auto* operation = arena_.New<AstOperation>(inst, std::span<IAstNode* const>(sources));
        operation->SetIndex(index);
        return operation;
    }
    AstOperation* Mem(Instruction inst, StorageKind kind, std::vector<IAstNode*> sources) {
        return arena_.New<AstOperation>(inst, kind, false, std::span<IAstNode* const>(sources),
                                        static_cast<int32_t>(sources.size()));
    }
    Graphics::Shader::StructuredIr::AstTextureOperation* Tex(
        Instruction inst, Graphics::Shader::SamplerType type,
        Graphics::Shader::IntermediateRepresentation::TextureFlags flags, int32_t binding, int32_t index,
        std::vector<IAstNode*> sources,
        Graphics::Shader::TextureFormat format = Graphics::Shader::TextureFormat::Unknown,
        int32_t samplerBinding = -1) {
        // Without a separate sampler both sampler numbers are -1 and the texture is printed as a
        // combined one. With samplerBinding 6 they are 0 and 6, and the texture is joined to that
        // sampler in the printed text.
        return arena_.New<Graphics::Shader::StructuredIr::AstTextureOperation>(
            inst, type, format, flags, 0, binding, samplerBinding < 0 ? -1 : 0, samplerBinding, index,
            std::span<IAstNode* const>(sources));
    }

    // Members are built in this order and destroyed in reverse. The scope needs the arena, and
    // usage_ is constructed from accessor_, so neither pair may be swapped.
    Common::Arena arena_;
    Common::ArenaScope scope_{arena_};
    TestAccessor accessor_;
    Graphics::Shader::Translation::AttributeUsage usage_;
    std::unique_ptr<Graphics::Shader::Translation::ShaderDefinitions> definitions_;
    Graphics::Shader::StructuredIr::ShaderProperties properties_;
    Graphics::Shader::Translation::HostCapabilities host_;
    int32_t targetApi_ = 1;
    Graphics::Shader::StructuredIr::StructuredProgramInfo info_;
    // Declared last so that it is destroyed first, while the definitions, properties and usage it
    // was given pointers to still exist.
    std::unique_ptr<Graphics::Shader::CodeGen::Glsl::CodeGenContext> context_;
};

} // namespace Ferrow::Tests
