#pragma once
#include <climits>
#include <cstdint>

#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/Translation/PixelImap.h"
#include "Spv.Generator/Enumerations.h"

// The module's global variables (buffers, memories, textures, images, inputs and outputs) and
// each function's parameters and locals, recorded in the context for the generators.
namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations {

// Everything global, inputs and outputs last. Once per module.
void DeclareAll(CodeGenContext& context, StructuredIr::StructuredProgramInfo& info);

// In-arguments then out-arguments, numbered from 0 across both, as Function pointers.
void DeclareParameters(CodeGenContext& context, const StructuredIr::StructuredFunction& function);
// One Function variable per local, right after the function's first label.
void DeclareLocals(CodeGenContext& context, const StructuredIr::StructuredFunction& function);

void DeclareMemories(CodeGenContext& context, const StructuredIr::ShaderProperties::MemoryMap& memories,
                     CodeGenContext::VariableMap& target, Spv::Generator::StorageClass storageClass);
void DeclareBuffers(CodeGenContext& context, const StructuredIr::ShaderProperties::BufferMap& buffers, bool isBuffer);
void DeclareSamplers(CodeGenContext& context, const StructuredIr::ShaderProperties::TextureMap& textures);
void DeclareImages(CodeGenContext& context, const StructuredIr::ShaderProperties::TextureMap& images);

// ArgumentException for a kind that is no image dimension or a format the table lacks.
Spv::Generator::Dim GetDim(SamplerType type);
Spv::Generator::ImageFormat GetImageFormat(TextureFormat format);
// A storage format that needs the StorageImageExtendedFormats capability.
bool IsExtendedStorageFormat(Spv::Generator::ImageFormat format);

void DeclareInputsAndOutputs(CodeGenContext& context, StructuredIr::StructuredProgramInfo& info);
void DeclareInputOrOutput(CodeGenContext& context, const StructuredIr::IoDefinition& ioDefinition, bool isOutput,
                          bool isPerPatch, Translation::PixelImap interpolation = Translation::PixelImap::None,
                          int32_t firstLocation = INT32_MAX);
// The gl_in input block (stages after the vertex stage) and the output block of the vertex
// pipeline stages.
void DeclarePerVertexBlock(CodeGenContext& context);
Spv::Generator::Instruction* CreatePerVertexStructType(CodeGenContext& context);

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations
