// Writes the benchmark corpus and the job files brem_xlate runs over it:
//   bench_corpus BOUND_EMITTERS OUT_DIR [PROGRAMS] [BATCH_JOBS] [SIZE]
// OUT_DIR/pNNNN.bin are the programs (the corpus mix, or all of about SIZE instructions), batch.json holds BATCH_JOBS
// jobs cycling through them and serve.txt the same jobs as serve-mode requests (answers into OUT_DIR/serve-out).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Corpus.h"

namespace {

// A missing argument returns the fallback unchecked, which is how SIZE can be 0 by default
// although a typed "0" is refused. Text that is not entirely a positive int, such as "12x", gives
// -1.
int ParseCount(const char* text, int fallback) {
    if (!text) return fallback;
    int value = 0;
    std::string_view s(text);
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || value < 1) return -1;
    return value;
}

// Builds the job on a single line, because serve.txt holds one request per line. The workgroup and
// shared size are those TranslateBenchmark uses, so the two measurements describe the same work.
std::string Job(const std::string& key, const std::string& code) {
    return "{\"key\": \"" + key + "\", \"code\": \"" + code +
           "\", \"stage\": \"cs\", \"local\": [64, 1, 1], \"shared\": 1024}";
}

std::string Name(const char* prefix, int index, int width) {
    std::string digits = std::to_string(index);
    // Pads with zeros up to the width: prefix "p", index 7, width 4 gives "p0007". The min keeps
    // the unsigned subtraction from wrapping when the number is longer, so 12345 gives "p12345".
    return prefix + std::string(static_cast<size_t>(width) - std::min<size_t>(digits.size(), width), '0') + digits;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: bench_corpus BOUND_EMITTERS OUT_DIR [PROGRAMS] [BATCH_JOBS] [SIZE]\n");
        return 2;
    }
    const std::string dir = argv[2];
    int programs = ParseCount(argc > 3 ? argv[3] : nullptr, 200);
    int jobs = ParseCount(argc > 4 ? argv[4] : nullptr, 10000);
    int size = ParseCount(argc > 5 ? argv[5] : nullptr, 0);
    if (programs < 0 || jobs < 0 || size < 0) {
        std::fprintf(stderr, "counts must be positive integers\n");
        return 2;
    }
    std::error_code created;
    // The error code is not examined here. If the directory can't be made, the first program file
    // fails to open and ends the run with a message.
    std::filesystem::create_directories(dir, created);
    Bench::CorpusGenerator generator = Bench::GeneratorForBoundEmitters(argv[1]);
    // The constant seed 1 makes repeated runs write the same programs for the same arguments and
    // emitter list.
    std::vector<Bench::CorpusProgram> corpus = Bench::MakeCorpus(generator, programs, 1, size);

    std::vector<std::string> paths;
    long long instructions = 0;
    for (int i = 0; i < programs; ++i) {
        paths.push_back(dir + "/" + Name("p", i, 4) + ".bin");
        std::ofstream file(paths.back(), std::ios::binary);
        const std::vector<uint64_t>& code = corpus[static_cast<size_t>(i)].Code;
        // Writes the words in the host's byte order, 8 bytes each. The accessor reassembles them
        // with the lowest byte first.
        file.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size() * 8));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
            return 1;
        }
    }
    std::ofstream batch(dir + "/batch.json");
    std::ofstream serve(dir + "/serve.txt");
    batch << "[\n";
    for (int j = 0; j < jobs; ++j) {
        // ParseCount guarantees at least one program, so the remainder is defined. With 200
        // programs, job 205 reuses program 5 under its own key.
        size_t p = static_cast<size_t>(j % programs);
        // Counts a program again for every job that uses it, so the total is the work in the
        // batch, not the size of the corpus.
        instructions += corpus[p].Instructions;
        std::string job = Job(Name("j", j, 5), paths[p]);
        batch << "  " << job << (j + 1 < jobs ? ",\n" : "\n");
        serve << "{\"out\": \"" << dir << "/serve-out\", \"job\": " << job << "}\n";
    }
    batch << "]\n";
    if (!batch || !serve) {
        std::fprintf(stderr, "cannot write the job files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("corpus: %d programs, %d jobs, %lld instructions in the jobs; kinds:", programs, jobs, instructions);
    for (const std::string& kind : generator.KindsInUse()) std::printf(" [%s]", kind.c_str());
    std::printf("\n");
    return 0;
}
