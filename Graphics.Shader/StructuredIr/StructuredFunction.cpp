/*
 * Builds a function from its main block and signature, and resolves one flat argument index over
 * its two argument lists.
 */
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"

#include <utility>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using Translation::AggregateType;

StructuredFunction::StructuredFunction(AstBlock* mainBlock, std::string name, AggregateType returnType,
                                       std::vector<AggregateType> inArguments, std::vector<AggregateType> outArguments)
    : mainBlock_(mainBlock),
      name_(std::move(name)),
      returnType_(returnType),
      inArguments_(std::move(inArguments)),
      outArguments_(std::move(outArguments)) {}

// With two in-arguments and one out-argument, index 1 is the second in-argument, index 2 becomes
// outIndex 0, and index 3 throws.
AggregateType StructuredFunction::GetArgumentType(int32_t index) const {
    if (index >= 0 && static_cast<size_t>(index) < inArguments_.size()) {
        return inArguments_[static_cast<size_t>(index)];
    }
    // The subtraction is done in 64 bits so that a very negative index cannot overflow before the
    // check rejects it.
    int64_t outIndex = static_cast<int64_t>(index) - static_cast<int64_t>(inArguments_.size());
    if (index < 0 || outIndex >= static_cast<int64_t>(outArguments_.size())) {
        throw Common::IndexOutOfRangeException();
    }
    return outArguments_[static_cast<size_t>(outIndex)];
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
