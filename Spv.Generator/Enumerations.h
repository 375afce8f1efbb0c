#pragma once
// The SPIR-V enumerations under the names the builders use. Values come from the SPIR-V headers.
#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp11>

namespace Spv::Generator {

using spv::AddressingModel;
using spv::BuiltIn;
using spv::Capability;
using spv::Decoration;
using spv::Dim;
using spv::ExecutionMode;
using spv::ExecutionModel;
using spv::FunctionControlMask;
using spv::ImageFormat;
using spv::ImageOperandsMask;
using spv::LoopControlMask;
using spv::MemoryModel;
using spv::MemorySemanticsMask;
using spv::Op;
using spv::Scope;
using spv::SelectionControlMask;
using spv::StorageClass;

// Passed as the mask of an image builder whose mask word is optional: no mask, no image operands.
inline constexpr ImageOperandsMask NoImageOperands = static_cast<ImageOperandsMask>(0x7FFFFFFF);

} // namespace Spv::Generator
