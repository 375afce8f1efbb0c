/*
 * Walks a SPIR-V module's global declarations and reports its Input and Output variables with a
 * resolved scalar type. The walk gathers decorations, types and variables in separate tables keyed
 * by id and stops at the first function. A second loop then joins them: each variable takes its
 * decorations and follows its pointer type down to a scalar. Located and HasBuiltIn are queries
 * over that finished list, which stays in declaration order.
 */
#include "SpirvInterface.h"

#include <algorithm>
#include <map>
#include <string>

#include <spirv/unified1/spirv.hpp>

#include "Common/Exceptions.h"
#include "SpirvInstructions.h"

namespace Ferrow::Tests {

namespace {

// Filled from OpDecorate alone, so a location or built-in placed on a struct member does not
// appear here. An absent component means 0, as in SPIR-V.
struct Decorations {
    std::optional<uint32_t> location;
    uint32_t component = 0;
    std::optional<uint32_t> builtIn;
    bool patch = false;
};

// One link of a type chain. Struct and matrix types get no entry, so a chain that reaches one ends
// there.
struct TypeInfo {
    spv::Op op = spv::OpNop;
    uint32_t element = 0; // arrays, vectors and pointers: the inner type
    uint32_t count = 1;   // vectors: their size
    bool isSigned = false;
};

} // namespace

SpirvInterface SpirvInterface::Read(const std::vector<uint32_t>& words) {
    std::map<uint32_t, Decorations> decorations;
    std::map<uint32_t, TypeInfo> types;
    struct Declared {
        uint32_t id;
        uint32_t pointerType;
        bool output;
    };
    std::vector<Declared> variables;

    ForEachSpirvInstruction(words, [&](const SpirvInstruction& instruction) {
        spv::Op op = instruction.Op;
        const uint32_t* operands = instruction.Operands.data();
        auto need = [&](size_t n) { instruction.Need(n); };
        // SPIR-V's layout puts decorations, types and global variables before the first function,
        // so nothing after this point can add to the interface.
        if (op == spv::OpFunction) return false;
        switch (op) {
        case spv::OpDecorate:
            need(2);
            if (operands[1] == spv::DecorationLocation) {
                need(3);
                decorations[operands[0]].location = operands[2];
            } else if (operands[1] == spv::DecorationComponent) {
                need(3);
                decorations[operands[0]].component = operands[2];
            } else if (operands[1] == spv::DecorationBuiltIn) {
                need(3);
                decorations[operands[0]].builtIn = operands[2];
            } else if (operands[1] == spv::DecorationPatch) {
                // Patch carries no extra operand, so the two words already checked are enough.
                decorations[operands[0]].patch = true;
            }
            break;
        case spv::OpTypeFloat:
        case spv::OpTypeBool:
            need(1);
            types[operands[0]] = {op};
            break;
        case spv::OpTypeInt:
            need(3);
            // The operands are result id, width and signedness. The width is dropped, so 16-bit
            // and 32-bit integers look the same to callers.
            types[operands[0]] = {op, 0, 1, operands[2] != 0};
            break;
        case spv::OpTypeVector:
            need(3);
            types[operands[0]] = {op, operands[1], operands[2]};
            break;
        case spv::OpTypeArray:
        case spv::OpTypeRuntimeArray:
            need(2);
            types[operands[0]] = {op, operands[1]};
            break;
        case spv::OpTypePointer:
            need(3);
            // Operand 1 is the storage class; the pointed-to type comes after it.
            types[operands[0]] = {op, operands[2]};
            break;
        case spv::OpVariable:
            need(3);
            if (operands[2] == spv::StorageClassInput || operands[2] == spv::StorageClassOutput) {
                // OpVariable names its type before its own id, hence the swapped order of the
                // first two operands.
                variables.push_back({operands[1], operands[0], operands[2] == spv::StorageClassOutput});
            }
            break;
        default: break;
        }
        return true;
    });

    SpirvInterface result;
    for (const auto& [id, pointerType, output] : variables) {
        Variable variable;
        variable.id = id;
        variable.output = output;
        // For an undecorated variable the lookup inserts an empty entry, which gives no location,
        // no built-in and component 0.
        const Decorations& where = decorations[id];
        variable.location = where.location;
        variable.component = where.component;
        variable.builtIn = where.builtIn;
        variable.patch = where.patch;
        // An array of three four-component float vectors goes pointer, array, vector, float and
        // ends with components 4 and scalar Float; the array length is not kept. An unknown
        // pointer type gives 0, which is not a valid SPIR-V id, so the scalar stays Other.
        uint32_t type = types[pointerType].element;
        // Array and vector nesting is bounded by the module's size; a cycle would be malformed.
        for (size_t depth = 0; depth < words.size(); depth++) {
            auto found = types.find(type);
            if (found == types.end()) break;
            const TypeInfo& info = found->second;
            if (info.op == spv::OpTypeArray || info.op == spv::OpTypeRuntimeArray) {
                type = info.element;
            } else if (info.op == spv::OpTypeVector) {
                variable.components = info.count;
                type = info.element;
            } else {
                variable.scalar = info.op == spv::OpTypeFloat  ? Scalar::Float
                                  : info.op == spv::OpTypeBool ? Scalar::Bool
                                  : info.op == spv::OpTypeInt  ? (info.isSigned ? Scalar::Signed : Scalar::Unsigned)
                                                               : Scalar::Other;
                break;
            }
        }
        result.variables_.push_back(variable);
    }
    return result;
}

std::vector<SpirvInterface::Variable> SpirvInterface::Located(bool output) const {
    std::vector<Variable> located;
    for (const Variable& variable : variables_) {
        if (variable.output == output && variable.location) located.push_back(variable);
    }
    // Variables that share a location, told apart by their component, keep their declaration
    // order. The filter above makes the dereference in the comparison valid.
    std::stable_sort(located.begin(), located.end(),
                     [](const Variable& a, const Variable& b) { return *a.location < *b.location; });
    return located;
}

bool SpirvInterface::HasBuiltIn(bool output, uint32_t builtIn) const {
    return std::any_of(variables_.begin(), variables_.end(), [&](const Variable& variable) {
        // An empty optional equals no number, so a variable without a built-in does not match even
        // when builtIn is 0.
        return variable.output == output && variable.builtIn == builtIn;
    });
}

} // namespace Ferrow::Tests
