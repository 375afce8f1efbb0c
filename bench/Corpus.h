#pragma once
// The benchmark corpus: program sizes spread log-uniformly from 100 to 5,000 instructions, so
// small shaders are common and large ones present, each program fixed by its index.
#include <cstdint>
#include <string>
#include <vector>

#include "CorpusGenerator.h"

namespace Bench {

constexpr int MinInstructions = 100;
constexpr int MaxInstructions = 5000;

struct CorpusProgram {
    int Instructions;
    std::vector<uint64_t> Code;
};

// Reads the bound-emitter list the build was made from.
CorpusGenerator GeneratorForBoundEmitters(const std::string& path);

// `size` 0 spreads the sizes as above; otherwise every program has about `size` instructions.
std::vector<CorpusProgram> MakeCorpus(const CorpusGenerator& generator, int count, uint32_t seed, int size = 0);

} // namespace Bench
