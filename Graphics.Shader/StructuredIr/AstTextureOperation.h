/*
 * Extends an operation with the description of the texture or image it works on: sampler type,
 * format, flags and binding positions. The base class holds the sources, their links and the
 * index, so code that walks expressions can treat it as any other operation and ask for the extra
 * data through AsTextureOperation.
 */
#pragma once
#include <cstdint>
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A texture or image instruction with the resource it reads or writes. Every node is a source.
class AstTextureOperation : public AstOperation {
public:
    AstTextureOperation(IntermediateRepresentation::Instruction inst, SamplerType type, TextureFormat format,
                        IntermediateRepresentation::TextureFlags flags, int32_t set, int32_t binding,
                        int32_t samplerSet, int32_t samplerBinding, int32_t index, std::span<IAstNode* const> sources);

    SamplerType Type() const { return type_; }
    TextureFormat Format() const { return format_; }
    IntermediateRepresentation::TextureFlags Flags() const { return flags_; }
    int32_t Set() const { return set_; }
    int32_t Binding() const { return binding_; }
    // -1 when there is no separate sampler.
    int32_t SamplerSet() const { return samplerSet_; }
    int32_t SamplerBinding() const { return samplerBinding_; }

    SetBindingPair GetTextureSetAndBinding() const { return SetBindingPair{set_, binding_}; }
    // Without a separate sampler the pair carries the -1 unchanged, so test SamplerSet before
    // using it as a key.
    SetBindingPair GetSamplerSetAndBinding() const { return SetBindingPair{samplerSet_, samplerBinding_}; }

private:
    // These have no setters and stay as constructed; the index in the base class can still change.
    SamplerType type_;
    TextureFormat format_;
    IntermediateRepresentation::TextureFlags flags_;
    int32_t set_;
    int32_t binding_;
    int32_t samplerSet_;
    int32_t samplerBinding_;
};

// Gives null for null and for plain operations, whereas AsOperation accepts both kinds.
inline AstTextureOperation* AsTextureOperation(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::TextureOperation
               ? static_cast<AstTextureOperation*>(node)
               : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
