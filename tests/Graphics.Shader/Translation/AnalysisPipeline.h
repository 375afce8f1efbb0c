/*
 * Takes flat operation lists through the analyses and returns the resulting blocks with the
 * register usage of each function. Index 0 is the entry function and higher indexes are callees,
 * in the order given by the caller.
 */
#pragma once
// The per-function analyses in the driver's order: graphs of every function, register usage of
// every called function, then per function call fix-up, dominance and SSA.
#include <vector>

#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/Dominance.h"
#include "Graphics.Shader/Translation/RegisterUsage.h"
#include "Graphics.Shader/Translation/Ssa.h"

namespace Ferrow::Tests {

// Both vectors use the index of the function in the input. Usages[0] keeps its default value, as
// the entry function has no caller to pass registers.
struct AnalysedProgram {
    std::vector<std::vector<Graphics::Shader::IntermediateRepresentation::BasicBlock*>> Functions;
    std::vector<Graphics::Shader::Translation::RegisterUsage::FunctionRegisterUsage> Usages;
};

inline AnalysedProgram RunAnalyses(
    const std::vector<std::vector<Graphics::Shader::IntermediateRepresentation::Operation*>>& functions,
    bool ssa = true) {
    using namespace Graphics::Shader::Translation;
    std::vector<ControlFlowGraph> graphs;
    for (const auto& operations : functions) {
        graphs.push_back(ControlFlowGraph::Create(operations));
    }
    AnalysedProgram program;
    program.Usages.resize(functions.size());
    // Finishes the usage of all callees before the next loop, because fixing up a call needs the
    // usage of its target, which may have a higher index than the caller.
    for (size_t i = 1; i < graphs.size(); i++) {
        program.Usages[i] = RegisterUsage::RunPass(graphs[i]);
    }
    for (ControlFlowGraph& graph : graphs) {
        RegisterUsage::FixupCalls(graph.Blocks(), program.Usages);
        // Dominance starts from an entry block, so a function without blocks skips it but still
        // gets its place in the result.
        if (!graph.Blocks().empty()) {
            Dominance::FindDominators(graph);
            Dominance::FindDominanceFrontiers(graph.Blocks());
            // With ssa false the blocks keep their registers but already have fixed-up calls and
            // dominance data.
            if (ssa) Ssa::Rename(graph.Blocks());
        }
        program.Functions.push_back(graph.Blocks());
    }
    return program;
}

} // namespace Ferrow::Tests
