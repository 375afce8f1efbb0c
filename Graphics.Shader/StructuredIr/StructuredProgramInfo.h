#pragma once
#include <vector>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Graphics.Shader/StructuredIr/UsedHelperFlags.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The structured program of one translation. Its functions and nodes live in the translation's
// arena.
struct StructuredProgramInfo {
    // Entry first, then in the order of the IR functions, so a call's function number indexes it.
    std::vector<StructuredFunction*> Functions;
    // Every input and output the program reads or writes, in the order first met.
    Common::OrderedSet<IoDefinition> IoDefinitions;
    UsedHelperFlags UsedHelpers = UsedHelperFlags::None;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
