/*
 * Builds a texture operation by handing the instruction and sources to the base class, which links
 * each source as a use, and keeping the resource description itself.
 */
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

AstTextureOperation::AstTextureOperation(IntermediateRepresentation::Instruction inst, SamplerType type,
                                         TextureFormat format, IntermediateRepresentation::TextureFlags flags,
                                         int32_t set, int32_t binding, int32_t samplerSet, int32_t samplerBinding,
                                         int32_t index, std::span<IAstNode* const> sources)
    : AstOperation(NodeKind::TextureOperation, inst, sources),
      type_(type),
      format_(format),
      flags_(flags),
      set_(set),
      binding_(binding),
      samplerSet_(samplerSet),
      samplerBinding_(samplerBinding) {
    // The base constructor takes no index and leaves it at 0, so it is set here.
    SetIndex(index);
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
