// Whole translations of bindless accesses: each handle shape makes a valid module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HandWrittenShader.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using IntermediateRepresentation::OperandHelper::ConstantBuffer;

using BindlessModuleTests = HandWrittenShader;

// Each case starts a fresh shader for its stage, appends its code and has the resulting module
// validated. The handles pass through registers, so the translation has to trace them back to
// their source before it can bind anything.
TEST_F(BindlessModuleTests, EveryHandleShapeMakesAValidModule) {
    const SamplerType t2d = SamplerType::Texture2D;
    const TextureFlags bindless = TextureFlags::Bindless;
    struct Case {
        const char* name;
        ShaderStage stage;
        // Run after Start, because the builders use state of the current shader such as its
        // resources and accessor.
        std::function<void(BindlessModuleTests&)> build;
    };
    // The first argument of Read is the register that receives the value. Calling x or y inside a
    // source list therefore loads register 1 or 2 and passes it on as the operand.
    auto x = [](BindlessModuleTests& t) { return t.Read(1, 0); };
    auto y = [](BindlessModuleTests& t) { return t.Read(2, 1); };
    const std::vector<Case> cases{
        {"one constant-buffer word", ShaderStage::Fragment,
         [&](BindlessModuleTests& t) {
             t.main.Op(Instruction::Copy, F::R(9), {ConstantBuffer(2, 12)});
             t.Texture(Instruction::TextureSample, t2d, bindless, 0xF, 4, {F::R(9), x(t), y(t)});
         }},
        {"texture word OR sampler word << 20", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             t.main.Op(Instruction::ShiftLeft, F::R(8), {ConstantBuffer(2, 13), F::C(20)});
             t.main.Op(Instruction::BitwiseOr, F::R(9), {ConstantBuffer(2, 12), F::R(8)});
             t.Texture(Instruction::TextureSample, t2d, bindless, 0x3, 2, {F::R(9), x(t), y(t)});
         }},
        {"handle read at a run-time index", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             // The binding is asked for while the case is built, so that the load refers to slot 3
             // of this shader's own resource manager.
             int32_t binding = t.resources->GetConstantBufferBinding(3);
             t.main.Load(StorageKind::ConstantBuffer, F::R(9), {F::C(binding), F::C(0), t.Read(3, 2), t.Read(4, 3)});
             // LodLevel requires the level that ends the source list, here a constant 0.
             t.Texture(Instruction::TextureSample, t2d, bindless | TextureFlags::LodLevel, 0x1, 1,
                       {F::R(9), x(t), y(t), F::C(0)});
         }},
        {"handle from a buffer", ShaderStage::Fragment,
         [&](BindlessModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, bindless, 0xF, 4, {t.Read(9, 4), x(t), y(t)});
         }},
        {"handle from a buffer, with a variable offset", ShaderStage::Fragment,
         [&](BindlessModuleTests& t) {
             // Offset adds one source per dimension after the coordinates: a run-time value for x
             // and a constant 1 for y.
             t.Texture(Instruction::TextureSample, t2d, bindless | TextureFlags::Offset, 0x1, 1,
                       {t.Read(9, 4), x(t), y(t), t.Read(5, 5), F::C(1)});
         }},
        {"image handle from a buffer", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             t.Texture(Instruction::ImageLoad, t2d, bindless, 0x1, 1, {t.Read(9, 4), x(t), y(t)});
         }},
        {"image atomic and load, handle from a buffer", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             t.Texture(Instruction::ImageAtomic, t2d, bindless | TextureFlags::Increment, 0x1, 1,
                       {t.Read(9, 4), x(t), y(t), F::C(1)});
             // Reads register 9 as the atomic's source list left it, so both accesses use one
             // handle while needing different image formats.
             t.Texture(Instruction::ImageLoad, t2d, bindless, 0x1, 1, {F::R(9), x(t), y(t)});
         }},
        {"one-dimensional texture buffer", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             t.accessor.SetSamplerType(12, SamplerType::Texture1D);
             t.Texture(Instruction::TextureSample, SamplerType::TextureBuffer, bindless | TextureFlags::IntCoords, 0x1,
                       1, {F::R(9), x(t)});
             // Placed at the front, because the texture operation has already been appended and
             // reads register 9, which has to be written first.
             t.main.Ops.insert(t.main.Ops.begin(),
                               Common::Arena::Current().New<F::Operation>(
                                   Instruction::Copy, F::R(9), std::vector<F::Operand*>{ConstantBuffer(2, 12)}));
         }},
        {"handle of no known source", ShaderStage::Compute,
         [&](BindlessModuleTests& t) {
             // The addition hides where the handle came from. The module must still validate with
             // the access replaced.
             t.main.Op(Instruction::Add, F::R(9), {t.Read(9, 4), F::C(1)});
             t.Texture(Instruction::TextureSample, t2d, bindless, 0x3, 2, {F::R(9), x(t), y(t)});
         }},
    };
    for (const Case& c : cases) {
        Start(c.stage);
        c.build(*this);
        Validate(c.name);
        // Releases this case's scope before the next Start sets up another shader.
        scope.reset();
    }
}

} // namespace
} // namespace Ferrow::Tests
