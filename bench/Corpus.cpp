/*
 * Builds the generator and the list of benchmark programs. A single random stream, seeded by the
 * caller, supplies both target sizes and program seeds, so an extra draw changes the programs
 * after it.
 */
#include "Corpus.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Bench {

CorpusGenerator GeneratorForBoundEmitters(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    CorpusGenerator generator(text.str());
    if (!generator.KindsInUse().empty()) return generator;
    // Nothing can be emitted yet: the full mix still measures decoding.
    std::fprintf(stderr, "note: no instruction kind has all its emitters bound; using every form (decoding only)\n");
    return CorpusGenerator();
}

std::vector<CorpusProgram> MakeCorpus(const CorpusGenerator& generator, int count, uint32_t seed, int size) {
    std::mt19937 rng(seed);
    // Uniform in the logarithm: the midpoint is exp((ln 100 + ln 5000) / 2), about 707, so roughly
    // half the sizes fall below 707.
    std::uniform_real_distribution<double> logSize(std::log(MinInstructions), std::log(MaxInstructions));
    std::vector<CorpusProgram> corpus;
    corpus.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A fixed size skips the draw, so the program seeds differ from those of a spread corpus.
        int target = size > 0 ? size : static_cast<int>(std::lround(std::exp(logSize(rng))));
        std::vector<uint64_t> code = generator.Generate(target, rng());
        // Every fourth word, from the first, is a scheduling word.
        int instructions = static_cast<int>(code.size() - (code.size() + 3) / 4);
        corpus.push_back({instructions, std::move(code)});
    }
    return corpus;
}

} // namespace Bench
