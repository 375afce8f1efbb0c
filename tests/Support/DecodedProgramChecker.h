#pragma once
// Checks the shape every decoded program must have, whatever the code: blocks sorted and
// disjoint, links recorded in both directions, no scheduling word inside a block, the
// fall-through block first among the successors exactly when control can run off the end, and
// push/pop bookkeeping that agrees from both sides. Returns one line per violation.
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/DecodedProgram.h"

namespace Ferrow::Tests {

std::vector<std::string> CheckDecodedProgram(const Graphics::Shader::Decoders::DecodedProgram& program);

} // namespace Ferrow::Tests
