/*
 * Works out which descriptors a SPIR-V module needs and which compute entry points it offers. One
 * walk over the whole module fills tables of decorations and types and notes the words that occur
 * in function code. The loop after it classifies the variables that have a binding and occur in
 * that code as textures, storage images, texel buffers or plain buffers. A bound variable that
 * fits none of these raises an exception, so a harness does not run with a descriptor left out.
 */
#include "SpirvResources.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <spirv/unified1/spirv.hpp>

#include "Common/Exceptions.h"
#include "SpirvInstructions.h"

namespace Ferrow::Tests {

using Common::FormatException;
using Common::NotSupportedException;

namespace {

// Keyed by id for variables and types alike: set and binding sit on a variable, while BufferBlock
// sits on the struct type it points to.
struct Decorations {
    std::optional<uint32_t> set;
    std::optional<uint32_t> binding;
    bool bufferBlock = false;
};

struct Variable {
    uint32_t id;
    uint32_t pointerType;
    spv::StorageClass storageClass;
};

// SPIR-V packs text four bytes to a word, lowest byte first: "main" is 0x6E69616D followed by a
// zero word. Reading stops at the zero byte, so count may reach past the string, but running out
// of words first is a format error.
std::string LiteralString(const uint32_t* words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        for (int byte = 0; byte < 4; ++byte) {
            char c = static_cast<char>((words[i] >> (8 * byte)) & 0xff);
            if (c == '\0') return text;
            text.push_back(c);
        }
    }
    throw FormatException("A SPIR-V literal string is not terminated.");
}

} // namespace

SpirvResources SpirvResources::Read(const std::vector<uint32_t>& words) {
    SpirvResources result;
    std::map<uint32_t, Decorations> decorations;
    std::map<uint32_t, uint32_t> pointees; // pointer type -> pointed-to type
    std::map<uint32_t, spv::Op> typeOps;
    std::map<uint32_t, uint32_t> imageSampled;  // image type -> its Sampled operand (1 sampled, 2 storage)
    std::set<uint32_t> bufferImages;            // image types of buffer dimension
    std::map<uint32_t, uint32_t> sampledImages; // sampled-image type -> image type
    std::vector<Variable> variables;
    // Ids named inside function bodies: Vulkan needs a descriptor only for a variable the code uses.
    std::set<uint32_t> usedInCode;
    bool inFunction = false;

    ForEachSpirvInstruction(words, [&](const SpirvInstruction& instruction) {
        spv::Op op = instruction.Op;
        const uint32_t* operands = instruction.Operands.data();
        size_t operandCount = instruction.Operands.size();
        auto need = [&](size_t n) { instruction.Need(n); };
        if (op == spv::OpFunction) inFunction = true;
        // Every operand word goes in, literals included, so a literal equal to a variable's id
        // also marks it as used. That can report a descriptor too many but cannot miss one the
        // code names. The flag is never cleared because functions come last in a module.
        if (inFunction) usedInCode.insert(operands, operands + operandCount);
        switch (op) {
        case spv::OpEntryPoint:
            need(3);
            if (operands[0] == spv::ExecutionModelGLCompute) {
                // The name starts at operand 2, after the execution model and function id. The
                // interface ids that follow it are passed too, since the terminator ends the read.
                result.computeEntryPoints_.push_back(LiteralString(operands + 2, operandCount - 2));
            }
            break;
        case spv::OpDecorate:
            need(2);
            if (operands[1] == spv::DecorationDescriptorSet) {
                need(3);
                decorations[operands[0]].set = operands[2];
            } else if (operands[1] == spv::DecorationBinding) {
                need(3);
                decorations[operands[0]].binding = operands[2];
            } else if (operands[1] == spv::DecorationBufferBlock) {
                decorations[operands[0]].bufferBlock = true;
            }
            break;
        case spv::OpTypePointer:
            need(3);
            pointees[operands[0]] = operands[2];
            break;
        case spv::OpTypeImage:
            // Operand 2 is the dimension and operand 6 the Sampled value, so seven operands must
            // be present.
            need(7);
            typeOps[operands[0]] = op;
            imageSampled[operands[0]] = operands[6];
            if (operands[2] == spv::DimBuffer) bufferImages.insert(operands[0]);
            break;
        case spv::OpTypeSampledImage:
            need(2);
            typeOps[operands[0]] = op;
            sampledImages[operands[0]] = operands[1];
            break;
        case spv::OpTypeStruct:
        case spv::OpTypeArray:
        case spv::OpTypeRuntimeArray:
        case spv::OpTypeSampler:
        case spv::OpTypeAccelerationStructureKHR:
            need(1);
            // Arrays are recorded under their own opcode, which keeps an array of buffers from
            // passing for a single struct below.
            typeOps[operands[0]] = op;
            break;
        case spv::OpVariable:
            need(3);
            // Variables local to a function arrive here as well; having no binding, they drop out
            // in the loop below.
            variables.push_back({operands[1], operands[0], static_cast<spv::StorageClass>(operands[2])});
            break;
        default: break;
        }
        return true;
    });

    for (const Variable& variable : variables) {
        // This test precedes the binding and use checks, so a push constant block is refused even
        // when no function touches it.
        if (variable.storageClass == spv::StorageClassPushConstant) {
            throw NotSupportedException("The module has push constants (%" + std::to_string(variable.id) + ").");
        }
        auto found = decorations.find(variable.id);
        if (found == decorations.end() || !found->second.binding) continue;
        if (!usedInCode.contains(variable.id)) continue;
        const Decorations& where = found->second;
        auto pointee = pointees.find(variable.pointerType);
        uint32_t type = pointee != pointees.end() ? pointee->second : 0;
        auto typeOp = typeOps.find(type);
        // Images and samplers live in UniformConstant. A match is recorded and ends the iteration;
        // anything else, such as a sampler alone or a sampled image without its sampler, falls
        // through to the buffer test, fails its storage class and throws.
        if (variable.storageClass == spv::StorageClassUniformConstant && typeOp != typeOps.end()) {
            auto sampled = sampledImages.find(type);
            // No Vulkan descriptor holds a buffer's texels with a sampler.
            bool texture = sampled != sampledImages.end() && imageSampled[sampled->second] == 1 &&
                           !bufferImages.contains(sampled->second);
            bool image = typeOp->second == spv::OpTypeImage;
            bool storageImage = image && imageSampled[type] == 2;
            // A Buffer-dimension image with Sampled 1 is a uniform texel buffer, with storage
            // false. With Sampled 2 it is a storage texel buffer, and both storageImage and
            // texelBuffer are true.
            bool texelBuffer = image && bufferImages.contains(type) && (imageSampled[type] == 1 || storageImage);
            if (texture || storageImage || texelBuffer) {
                // A variable without a DescriptorSet decoration is reported in set 0.
                result.resources_.push_back({where.set.value_or(0), *where.binding, storageImage, true, texelBuffer});
                continue;
            }
        }
        bool buffer = (variable.storageClass == spv::StorageClassUniform ||
                       variable.storageClass == spv::StorageClassStorageBuffer) &&
                      typeOp != typeOps.end() && typeOp->second == spv::OpTypeStruct;
        if (!buffer) {
            throw NotSupportedException("The variable %" + std::to_string(variable.id) + " at binding " +
                                        std::to_string(*where.binding) + " is not a single uniform or storage buffer.");
        }
        // Storage buffers come in two forms: the StorageBuffer class, or the older Uniform class
        // with BufferBlock on the struct. The lookup may insert an entry, but std::map keeps
        // references valid, so where still holds.
        bool storage = variable.storageClass == spv::StorageClassStorageBuffer || decorations[type].bufferBlock;
        result.resources_.push_back({where.set.value_or(0), *where.binding, storage});
    }
    return result;
}

bool SpirvResources::HasComputeEntryPoint(std::string_view name) const {
    // Entry points of other execution models were not collected, so a fragment shader's "main" is
    // not found here.
    return std::find(computeEntryPoints_.begin(), computeEntryPoints_.end(), name) != computeEntryPoints_.end();
}

} // namespace Ferrow::Tests
