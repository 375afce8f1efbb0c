#pragma once
#include <array>
#include <cstdint>

#include "Graphics.Shader/CodeGen/Spirv/OperationResult.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Spv.Generator/Instruction.h"
#include "Spv.Generator/Module.h"

namespace Ferrow::Graphics::Shader::StructuredIr {
class AstOperand;
class AstOperation;
class IAstNode;
class StructuredFunction;
} // namespace Ferrow::Graphics::Shader::StructuredIr

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

class CodeGenContext;
struct SamplerDeclaration;

// Shapes of the module builders the generic generators take; the operation table binds them to
// the builders named there, so a generator calls (context.*builder)(...).
using UnaryBuilder = Spv::Generator::Instruction* (Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType,
                                                                              Spv::Generator::Instruction* operand);
using BinaryBuilder = Spv::Generator::Instruction* (Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType,
                                                                               Spv::Generator::Instruction* a,
                                                                               Spv::Generator::Instruction* b);
using TernaryBuilder = Spv::Generator::Instruction* (Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType,
                                                                                Spv::Generator::Instruction* a,
                                                                                Spv::Generator::Instruction* b,
                                                                                Spv::Generator::Instruction* c);
using BitfieldInsertBuilder = Spv::Generator::Instruction* (
    Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType, Spv::Generator::Instruction* base,
                               Spv::Generator::Instruction* insert, Spv::Generator::Instruction* offset,
                               Spv::Generator::Instruction* count);
using ConversionBuilder = Spv::Generator::Instruction* (
    Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType, Spv::Generator::Instruction* operand);
using AtomicBuilder = Spv::Generator::Instruction* (Spv::Generator::Module::*)(Spv::Generator::Instruction* resultType,
                                                                               Spv::Generator::Instruction* pointer,
                                                                               Spv::Generator::Instruction* scope,
                                                                               Spv::Generator::Instruction* semantics,
                                                                               Spv::Generator::Instruction* value);

// Turns structured-program operations into SPIR-V: one generator per IR operation, looked up by
// the operation number.
class Instructions {
public:
    Instructions() = delete;

    // Generates the operation; NotImplementedException naming it when it has no generator.
    static OperationResult Generate(CodeGenContext& context, StructuredIr::AstOperation* operation);

    // The components of a vector picked by a mask: a shuffle for a vector type, one component
    // (the lowest set bit) for a scalar type.
    static Spv::Generator::Instruction* GetSwizzledResult(CodeGenContext& context, Spv::Generator::Instruction* vector,
                                                          Translation::AggregateType type, int32_t mask);

    // The pointer addressed by a load, store or atomic, and the scalar type of its element.
    static Spv::Generator::Instruction* GetStoragePointer(CodeGenContext& context,
                                                          StructuredIr::AstOperation* operation,
                                                          Translation::AggregateType& varType);

    // Decorates an id that depends on a bindless index NonUniform, when the host can index
    // descriptor arrays that way.
    static void MarkNonUniform(CodeGenContext& context, Spv::Generator::Instruction* id);

    // The soft-shadow filter's kernels, 8 (x, y) pairs each: where the blocker search looks, and
    // where the filter's depth comparisons sample, in units of their radius.
    static const std::array<float, 16> BlockerSearchOffsets;
    static const std::array<float, 16> PoissonDisk;

    // A depth comparison of a 2D array texture at an explicit level, softened when the support
    // buffer's pcss.x is positive: eight comparisons over a disk whose radius follows the
    // penumbra estimated from the blockers around the point; otherwise the one comparison.
    // coordinates are (u, v, layer) as floats, reference already at 16-bit precision.
    static Spv::Generator::Instruction* GeneratePcssSample(CodeGenContext& context,
                                                           const SamplerDeclaration& declaration,
                                                           Spv::Generator::Instruction* sampledImage,
                                                           Spv::Generator::Instruction* coordinates,
                                                           Spv::Generator::Instruction* reference,
                                                           Spv::Generator::Instruction* lod);

    // Whether the operation is a load that shadow-spread scaling applies to: in a fragment shader
    // that declares a 2D array shadow texture, a load at constant indices of component x or y of
    // element 56 of a constant buffer other than "fp_c4".
    static bool IsShadowSpread(CodeGenContext& context, StructuredIr::AstOperation* operation);

    // value (a 32-bit float) times the support buffer's shadow_spread.x.
    static Spv::Generator::Instruction* ApplyShadowSpread(CodeGenContext& context, Spv::Generator::Instruction* value);

    // Declares the float view (CodeGenContext::ShadowSpreadViews) of each local of the function
    // that a shadow-spread load reaches through assignments; call after the locals are declared.
    static void DeclareShadowSpreadViews(CodeGenContext& context, const StructuredIr::StructuredFunction& function);

    // Assigns to a local that has a float view: the bits to the local, the float value to the view.
    static void StoreShadowSpreadLocal(CodeGenContext& context, StructuredIr::AstOperand* local,
                                       StructuredIr::IAstNode* source);

    // Loads a scalar built-in input; the input must have been declared.
    static Spv::Generator::Instruction* GetScalarInput(CodeGenContext& context,
                                                       IntermediateRepresentation::IoVariable variable);
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
