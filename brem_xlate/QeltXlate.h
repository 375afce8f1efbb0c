#pragma once
// The brem_xlate command line: serve mode (one job per line of standard input, one answer line
// each) and batch mode (a file holding an array of jobs).
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "Graphics.Shader/Translation/TranslationFlags.h"
#include "brem_xlate/Accessor.h"
#include "brem_xlate/JsonRead.h"
#include "brem_xlate/TranslatedShader.h"

namespace QeltXlate {

// What turns one job's accessor into a module; TranslateShaderKept unless a test supplies another.
using ShaderTranslator =
    std::function<TranslatedShader(Accessor&, Ferrow::Graphics::Shader::Translation::TranslationFlags)>;

// The process entry: "--serve" alone, or a jobs file and an output directory. Exit status 0, 1
// when a batch job failed, 2 for bad arguments, an unusable jobs file or output directory, or
// standard input that cannot be read or standard output that cannot be written.
int Main(std::span<const std::string> args);

// Serve mode over the given file descriptors: 0 at end of input, 2 when the input cannot be
// read or an answer cannot be written (each with a line on standard error).
int Serve(int input, int output);

// Batch mode; the summary to `output`, failure lines to `err`.
int Batch(const std::string& jobsFile, const std::string& outDir, int output, std::ostream& err);

// Runs one job: writes `<key>.spv` and `<key>.res.json` into outDir. Nothing on success, else the
// job's one-line error text; never throws.
std::optional<std::string> Translate(const Json& job, const std::string& outDir);
std::optional<std::string> Translate(const Json& job, const std::string& outDir, const ShaderTranslator& translator);
// The same, leaving a successful translation in `finished` for the caller to drop when it suits.
std::optional<std::string> Translate(const Json& job, const std::string& outDir, const ShaderTranslator& translator,
                                     std::optional<TranslatedShader>& finished);

// Fails with ArgumentException unless the key can name files inside the output directory.
void CheckKey(const std::string& key);

} // namespace QeltXlate
