#pragma once
#include <cstdint>

#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation {
class ResourceManager;
}

// Binds each remaining bindless access to the texture its handle's constant-buffer words name;
// failing that, indexes the bindless texture array with the handle's bits; failing that too,
// replaces the access by zeros and logs it.
//
// A handle traced to constant-buffer words is described to the resource manager and accessor as
// (handle, slot value): bits 0-13 the texture word, 14-27 the sampler word (or the constant
// sampler index), 28-29 how the two were combined; the slot value holds the texture word's slot
// in bits 0-15 and, above, the sampler word's slot + 1.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::BindlessElimination {

void RunPass(IntermediateRepresentation::BasicBlock* block, ResourceManager& resourceManager,
             IGpuAccessor& gpuAccessor);

bool TryConvertBindless(IntermediateRepresentation::BasicBlock* block, ResourceManager& resourceManager,
                        IGpuAccessor& gpuAccessor, IntermediateRepresentation::TextureOperation* texture);
bool GenerateBindlessAccess(IntermediateRepresentation::BasicBlock* block, ResourceManager& resourceManager,
                            IGpuAccessor& gpuAccessor, IntermediateRepresentation::TextureOperation* texture,
                            Utils::NodeIterator node);

bool IsBindlessAccessAllowed(const IntermediateRepresentation::Operand* handle);
// A phi whose sources are all the same combined handle stands for the operation writing the first.
bool TryGetOperation(IntermediateRepresentation::INode* node, IntermediateRepresentation::Operation*& operation);
bool IsSameOperand(const IntermediateRepresentation::Operand* x, const IntermediateRepresentation::Operand* y);
bool AreBothEqualConstantBuffers(const IntermediateRepresentation::Operand* x,
                                 const IntermediateRepresentation::Operand* y);
// The constant-buffer word that a BitwiseAnd with mask takes its bits from, or null.
IntermediateRepresentation::Operand* GetSourceForMaskedHandle(const IntermediateRepresentation::Operation* operation,
                                                              uint32_t mask);
void SetHandle(ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
               IntermediateRepresentation::TextureOperation* texture, int32_t handle, int32_t slotValue,
               bool rewriteType, bool image);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::BindlessElimination
