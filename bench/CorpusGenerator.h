#pragma once
// Writes compute programs of a realistic instruction mix for the benchmarks: integer arithmetic,
// logic, shifts, compares, forward branches and counted loops, constant-buffer reads, shared and
// global memory. Only the kinds whose forms all have a bound emitter are used, so the programs
// translate end to end.
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace Bench {

class CorpusGenerator {
public:
    // Every form the generator can use is allowed.
    CorpusGenerator();
    // Only the listed forms (the bound-emitter list's format: one form per line, # comments).
    explicit CorpusGenerator(const std::string& boundEmittersText);

    // Kinds of instruction groups in use, by name, for the report.
    std::vector<std::string> KindsInUse() const;

    // A program of about `instructions` instructions (scheduling words not counted).
    std::vector<uint64_t> Generate(int instructions, uint32_t seed) const;

private:
    struct Kind;
    static const std::vector<Kind>& Kinds();
    bool Enabled(const Kind& kind) const;

    std::set<std::string> bound_;
    bool all_ = true;
};

} // namespace Bench
