// Every builder, called once, against the grammar files that the SPIR-V headers ship: opcode
// number, presence of result type and result id, and an operand count the grammar allows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "Spv.Generator/Module.h"

using namespace Spv::Generator;
using nlohmann::json;

namespace {

// One type and one constant serve as arguments for the whole table. That is enough because the
// test compares opcodes, ids and operand counts, not whether the operand types suit the
// instruction.
struct BuilderPlaceholders {
    Instruction* type;
    Instruction* value;
    LiteralArg Literal() { return LiteralInteger::Create(0u); }
};

// The name is the opcode name without "Op", or "Glsl" followed by the extended instruction's name.
// The group matters to the test for "var" and "label", whose results still have to be added to the
// module.
struct BuilderEntry {
    const char* name;
    const char* group;
    const char* glslInstruction; // empty for core builders
    Instruction* (*build)(Module&, BuilderPlaceholders&);
};

// The included text has to consist of initialisers in the field order of BuilderEntry.
const BuilderEntry Builders[] = {
#include "Spv.Generator/BuilderList.inc"
};

// A file that can't be opened leaves an empty stream, on which json::parse throws, so a wrong
// directory fails the test instead of passing with no grammar.
json ReadGrammar(const std::string& file) {
    std::ifstream in(std::string(SPIRV_GRAMMAR_DIR) + "/" + file);
    return json::parse(in);
}

// How many operands (besides result type and id) an instruction of the grammar may have.
struct Arity {
    // Operands that must be present; optional and repeated ones add nothing here.
    size_t minimum = 0;
    // An empty optional means no upper limit, which is why the count starts from an explicit 0.
    std::optional<size_t> maximum = 0;
};

// Walks the operand list and adds up the bounds. OpTypeInt has a result id, a width and a
// signedness, giving exactly 2. OpStore has two required ids and an optional memory access mask,
// giving at least 2 and no maximum, since the mask is a BitEnum.
Arity ArityOf(const json& instruction, const std::set<std::string>& enumKinds) {
    Arity arity;
    for (const json& operand : instruction.value("operands", json::array())) {
        std::string kind = operand["kind"];
        if (kind == "IdResultType" || kind == "IdResult") continue;
        // A Pair kind is a single grammar entry but two operands of the instruction, such as value
        // and parent block in a phi.
        size_t width = kind.rfind("Pair", 0) == 0 ? 2 : 1;
        std::string quantifier = operand.value("quantifier", "");
        if (quantifier == "*") {
            // Zero or more repetitions leave the minimum alone and lift the maximum. Once lifted
            // it stays so, because the addition below skips an empty optional.
            arity.maximum.reset();
            continue;
        }
        if (quantifier.empty()) arity.minimum += width;
        if (arity.maximum) *arity.maximum += width;
        // Enumerants such as a decoration or an image operand mask carry their own parameters.
        if (enumKinds.contains(kind)) arity.maximum.reset();
    }
    return arity;
}

TEST(BuilderGrammar, EveryBuilderMatchesTheGrammar) {
    json core = ReadGrammar("spirv.core.grammar.json");
    json glsl = ReadGrammar("extinst.glsl.std.450.grammar.json");
    std::map<std::string, json> coreByName;
    for (const json& instruction : core["instructions"]) coreByName[instruction["opname"]] = instruction;
    std::map<std::string, json> glslByName;
    for (const json& instruction : glsl["instructions"]) glslByName[instruction["opname"]] = instruction;
    std::set<std::string> enumKinds;
    for (const json& kind : core["operand_kinds"]) {
        std::string category = kind["category"];
        if (category == "ValueEnum" || category == "BitEnum") enumKinds.insert(kind["kind"]);
    }

    std::set<std::string> seen;
    for (const BuilderEntry& entry : Builders) {
        SCOPED_TRACE(entry.name);
        seen.insert(entry.name);
        // A fresh module for each entry keeps ids and shared declarations of one builder from
        // affecting the next.
        Module module(0x00010300);
        BuilderPlaceholders placeholders{module.TypeInt(32, false), nullptr};
        placeholders.value = module.Constant(placeholders.type, 1);
        Instruction* instruction = entry.build(module, placeholders);
        std::string group = entry.group;
        // Variables and labels need this step before they are checked, or the comparison of result
        // ids below would see an id that isn't final or isn't there.
        if (group == "var") module.AddGlobalVariable(instruction);
        if (group == "label") module.AddLabel(instruction);

        std::string glslName = entry.glslInstruction;
        std::string opname = glslName.empty() ? std::string("Op") + entry.name : "OpExtInst";
        if (!glslName.empty()) {
            EXPECT_EQ(std::string(entry.name), "Glsl" + glslName);
        }
        // The lookup must be guarded, because operator[] on the map would insert a null entry for
        // an unknown name.
        ASSERT_TRUE(coreByName.contains(opname)) << opname << " is not a SPIR-V instruction";
        const json& grammar = coreByName[opname];
        EXPECT_EQ(static_cast<uint32_t>(instruction->Opcode), grammar["opcode"].get<uint32_t>());

        bool hasResultType = false;
        bool hasResult = false;
        for (const json& operand : grammar.value("operands", json::array())) {
            hasResultType |= operand["kind"] == "IdResultType";
            hasResult |= operand["kind"] == "IdResult";
        }
        EXPECT_EQ(instruction->ResultType != nullptr, hasResultType);
        EXPECT_EQ(instruction->Id != Instruction::InvalidId, hasResult);

        // Result type and result id are held outside Operands, matching the two kinds that ArityOf
        // skips.
        size_t count = static_cast<size_t>(instruction->Operands.Count);
        Arity arity = ArityOf(grammar, enumKinds);
        EXPECT_GE(count, arity.minimum);
        if (arity.maximum) {
            EXPECT_LE(count, *arity.maximum);
        }

        if (!glslName.empty()) {
            ASSERT_TRUE(glslByName.contains(glslName)) << glslName << " is not a GLSL.std.450 instruction";
            const json& extended = glslByName[glslName];
            // Operand 0 is the imported set and operand 1 the instruction number; the arguments
            // follow. FClamp therefore has 5 operands, and 5 - 2 = 3 matches its grammar entry.
            ASSERT_GE(count, 2u);
            auto* number = dynamic_cast<LiteralInteger*>(instruction->Operands.AsSpan()[1]);
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->Data, extended["opcode"].get<uint64_t>());
            EXPECT_EQ(count - 2, extended["operands"].size());
        }
    }
    // A builder every code generator relies on, from each group, must be in the list at all.
    for (const char* name : {"Name", "Decorate", "TypeStruct", "Constant", "Variable", "Function", "Label", "IAdd",
                             "Store", "ImageWrite", "GlslFClamp", "GlslFindUMsb"}) {
        EXPECT_TRUE(seen.contains(name)) << name;
    }
}

} // namespace
