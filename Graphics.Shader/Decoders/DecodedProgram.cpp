/*
 * Answers lookups by address and bundles the program's recorded input and output use.
 */
#include "Graphics.Shader/Decoders/DecodedProgram.h"

namespace Ferrow::Graphics::Shader::Decoders {

DecodedFunction* DecodedProgram::GetFunctionByAddress(uint64_t address) const {
    // Find yields a pointer to the stored value, so an unknown address gives null.
    DecodedFunction* const* function = Functions.Find(address);
    return function == nullptr ? nullptr : *function;
}

Translation::IoUsage DecodedProgram::GetIoUsage() const {
    return Translation::IoUsage(UsedFeatures, ClipDistancesWritten, AttributeUsage.OutputLocations);
}

} // namespace Ferrow::Graphics::Shader::Decoders
