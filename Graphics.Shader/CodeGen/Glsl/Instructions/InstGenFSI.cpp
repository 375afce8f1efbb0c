/*
 * Picks the GLSL calls that open and close an ordered fragment section from the host's
 * capabilities, preferring the ARB interlock when both are supported.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenFSI.h"

#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenFSI {

std::string FSIBegin(CodeGenContext& context) {
    if (context.HostCapabilities.SupportsFragmentShaderInterlock) return "beginInvocationInterlockARB()";
    if (context.HostCapabilities.SupportsFragmentShaderOrderingIntel) return "beginFragmentShaderOrderingINTEL()";
    return {};
}

// Ordering has no end call.
std::string FSIEnd(CodeGenContext& context) {
    // Tests the capability that FSIBegin tests first, so an end is printed just where
    // beginInvocationInterlockARB was.
    if (context.HostCapabilities.SupportsFragmentShaderInterlock) return "endInvocationInterlockARB()";
    return {};
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenFSI
