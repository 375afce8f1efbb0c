// In-process translation speed as the command line runs it (its accessor over the file's bytes,
// debug mode on): DecodeShader plus Translate on one core, per program size and over the mixed
// corpus. Reports translations per second and microseconds per 1,000 instructions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>

#include "Corpus.h"
#include "brem_xlate/Accessor.h"
#include "brem_xlate/ShaderTranslation.h"

namespace {

using namespace Ferrow::Graphics::Shader;

const Bench::CorpusGenerator& Generator() {
    static const Bench::CorpusGenerator generator = Bench::GeneratorForBoundEmitters(BOUND_EMITTERS_PATH);
    return generator;
}

// The job the corpus writer gives every program.
const QeltXlate::Json& Job() {
    static const QeltXlate::Json job =
        QeltXlate::Json::parse(R"({"stage": "cs", "local": [64, 1, 1], "shared": 1024})");
    return job;
}

void TranslateOnce(std::span<const uint64_t> code) {
    std::vector<uint8_t> bytes(code.size() * sizeof(uint64_t));
    std::memcpy(bytes.data(), code.data(), bytes.size());
    QeltXlate::Accessor accessor(std::move(bytes), Job());
    ShaderProgram program = QeltXlate::TranslateShader(
        accessor, Translation::TranslationFlags::Compute | Translation::TranslationFlags::DebugMode);
    benchmark::DoNotOptimize(program);
}

void SetCounters(benchmark::State& state, double instructionsPerIteration) {
    state.counters["translations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per instruction scaled by 1e9: the figure (printed with an "s") is microseconds per
    // 1,000 instructions.
    state.counters["us_per_1k_inst"] =
        benchmark::Counter(instructionsPerIteration * static_cast<double>(state.iterations()) / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One program of the given size, translated over and over.
void BM_TranslateSize(benchmark::State& state) {
    std::vector<uint64_t> code = Generator().Generate(static_cast<int>(state.range(0)), 7);
    for (auto _ : state) TranslateOnce(code);
    SetCounters(state, static_cast<double>(code.size() - (code.size() + 3) / 4));
}
BENCHMARK(BM_TranslateSize)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The mixed corpus, one program per iteration in turn.
void BM_TranslateCorpus(benchmark::State& state) {
    static const std::vector<Bench::CorpusProgram> corpus = Bench::MakeCorpus(Generator(), 200, 1);
    double instructions = 0;
    for (const Bench::CorpusProgram& program : corpus) instructions += program.Instructions;
    size_t next = 0;
    for (auto _ : state) {
        TranslateOnce(corpus[next].Code);
        next = (next + 1) % corpus.size();
    }
    SetCounters(state, instructions / static_cast<double>(corpus.size()));
}
BENCHMARK(BM_TranslateCorpus)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
