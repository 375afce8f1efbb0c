#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Ferrow::Graphics::Shader::Translation {
class ResourceManager;
}

// Bindless accesses whose handle is read from a constant buffer at a run-time index become
// accesses to an array of textures, indexed by the handle's position in the buffer.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::BindlessToArray {

void RunPass(IntermediateRepresentation::BasicBlock* block, ResourceManager& resourceManager,
             IGpuAccessor& gpuAccessor);
// The shape OpenGL-era code reads its handles in (target API 0).
void RunPassOgl(IntermediateRepresentation::BasicBlock* block, ResourceManager& resourceManager);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::BindlessToArray
