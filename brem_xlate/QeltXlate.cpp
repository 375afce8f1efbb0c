#include "brem_xlate/QeltXlate.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>

#include "Common/Exceptions.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/ResultFile.h"
#include "brem_xlate/ShaderTranslation.h"
#include "brem_xlate/StackTrace.h"

namespace QeltXlate {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;
using Translation::TranslationFlags;

namespace {

constexpr std::string_view Usage =
    "用法：brem_xlate --serve\n"
    "      brem_xlate <任务文件> <输出目录>\n";

// Control characters of Unicode's Cc class: C0, DEL and C1 (as UTF-8, C2 80 to C2 9F).
bool HasControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); i++) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// A key as an answer line prints it: one that could break the line prints as "?".
std::string LineKey(const std::string& key) { return HasControlCharacter(key) ? "?" : key; }

std::string ErrorTextOf(std::exception_ptr error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = ErrorText(e);
    } catch (...) {
        text = "Exception: An unknown failure.";
    }
    return Files::Printable(text);
}

// The full failure and where it was caught, for QVRN_STACK.
void WriteStackTrace(std::exception_ptr error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = std::string(ExceptionTypeName(e)) + ": " + e.what() + "\n";
    } catch (...) {
        text = "Exception\n";
    }
    text += StackTrace();
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cerr.flush();
}

std::string OutputPath(const std::string& outDir, const std::string& key, std::string_view extension) {
    return (std::filesystem::path(outDir) / (key + std::string(extension))).string();
}

// The key of a batch failure line, read outside the job's handler: "" without a key, "?" when
// the element or its key cannot be read.
std::string BatchKey(const Json& job) {
    if (!job.is_object()) return "?";
    const Json* key = JsonRead::Member(job, "key");
    if (!key) return "";
    if (!key->is_string()) return "?";
    return LineKey(key->get_ref<const std::string&>());
}

// One line of input; lines end at LF, CR or CR LF. A CR answers at once: waiting for a possible
// LF would stall a driver that ends its requests with CR alone.
bool ReadLine(std::streambuf& input, std::string& line, bool& skipLineFeed) {
    line.clear();
    for (;;) {
        int c = input.sbumpc();
        if (c == std::char_traits<char>::eof()) return !line.empty();
        if (skipLineFeed) {
            skipLineFeed = false;
            if (c == '\n') continue;
        }
        if (c == '\n') return true;
        if (c == '\r') {
            skipLineFeed = true;
            return true;
        }
        line += static_cast<char>(c);
    }
}

std::string AnswerFor(const std::string& line) {
    std::string key = "?";
    std::optional<std::string> error;
    try {
        Json request = JsonRead::Parse(line);
        JsonRead::AsObject(request, "request");
        auto job = request.find("job");
        if (job == request.end()) throw InvalidCastException("The request has no \"job\" object.");
        JsonRead::AsObject(*job, "job");
        std::optional<std::string> outDir = JsonRead::GetString(request, "out");
        key = JsonRead::GetString(*job, "key").value_or("");
        if (!outDir) throw ArgumentNullException("The request has no \"out\" directory.", "out");
        Files::CreateDirectories(*outDir);
        error = Translate(*job, *outDir);
    } catch (...) {
        error = ErrorTextOf(std::current_exception());
    }
    if (!error) return "ok " + LineKey(key) + "\n";
    return "fail " + LineKey(key) + " " + *error + "\n";
}

} // namespace

void CheckKey(const std::string& key) {
    if (key == "." || key == "..") throw ArgumentException("The job key names a directory, not a file.", "key");
    if (!key.empty() && key.front() == '/') throw ArgumentException("The job key is an absolute path.", "key");
    if (key.find('/') != std::string::npos) throw ArgumentException("The job key contains \"/\".", "key");
    if (key.find('\\') != std::string::npos) throw ArgumentException("The job key contains \"\\\".", "key");
    if (key.find('\0') != std::string::npos) throw ArgumentException("The job key contains a NUL character.", "key");
    if (HasControlCharacter(key)) throw ArgumentException("The job key contains a control character.", "key");
}

std::optional<std::string> Translate(const Json& job, const std::string& outDir) {
    return Translate(job, outDir, TranslateShader);
}

std::optional<std::string> Translate(const Json& job, const std::string& outDir, const ShaderTranslator& translator) {
    try {
        JsonRead::AsObject(job, "job");
        std::optional<std::string> key = JsonRead::GetString(job, "key");
        std::optional<std::string> code = JsonRead::GetString(job, "code");
        CheckKey(key.value_or(""));
        if (!code) throw ArgumentNullException("The job has no \"code\" file.", "code");

        Accessor accessor(Files::ReadAllBytes(*code), job);

        auto flags = TranslationFlags::None;
        if (JsonRead::GetBool(job, "debug").value_or(true)) flags |= TranslationFlags::DebugMode;
        std::optional<std::string> stage = JsonRead::GetString(job, "stage");
        if (stage == "cs") flags |= TranslationFlags::Compute;

        ShaderProgram program = translator(accessor, flags);

        std::string spvPath = OutputPath(outDir, key.value_or(""), ".spv");
        std::string resultPath = OutputPath(outDir, key.value_or(""), ".res.json");
        // A result left from an earlier translation must not sit beside the new module.
        Files::Delete(resultPath);
        Files::WriteReplacing(spvPath, std::span<const uint8_t>(program.SpirvBinary()));

        ResultFile result{key, stage, accessor.Notes(), accessor.TexQueried(), accessor.ImgQueried()};
        Files::WriteReplacing(resultPath, std::string_view(result.Format(program.Info())));
        return std::nullopt;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            if (std::getenv("QVRN_STACK")) WriteStackTrace(error);
        } catch (...) {
            // The trace is a courtesy; the job's answer must still come.
        }
        return ErrorTextOf(error);
    }
}

int Serve(std::istream& in, std::ostream& out) {
    std::streambuf* input = in.rdbuf();
    std::string line;
    bool skipLineFeed = false;
    while (ReadLine(*input, line, skipLineFeed)) {
        if (line.empty()) continue;
        std::string answer = AnswerFor(line);
        out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
        out.flush();
    }
    return 0;
}

int Batch(const std::string& jobsFile, const std::string& outDir, std::ostream& out, std::ostream& err) {
    Json jobs;
    try {
        std::string text = Files::ReadAllText(jobsFile);
        constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
        std::string_view body = text;
        if (body.starts_with(ByteOrderMark)) body.remove_prefix(ByteOrderMark.size());
        jobs = JsonRead::Parse(body);
        JsonRead::AsArray(jobs, "jobs");
    } catch (...) {
        err << "无法读取任务文件：" << ErrorTextOf(std::current_exception()) << "\n" << Usage;
        return 2;
    }
    try {
        Files::CreateDirectories(outDir);
    } catch (...) {
        err << "无法创建输出目录：" << ErrorTextOf(std::current_exception()) << "\n";
        return 2;
    }
    int succeeded = 0;
    int failed = 0;
    for (const Json& job : jobs) {
        std::optional<std::string> error = Translate(job, outDir);
        if (!error) {
            succeeded++;
            continue;
        }
        failed++;
        err << "【红】" << BatchKey(job) << "：" << *error << "\n";
        err.flush();
    }
    out << "翻译 " << std::to_string(succeeded) << " 成功，" << std::to_string(failed) << " 失败\n";
    out.flush();
    return failed != 0 ? 1 : 0;
}

int Main(std::span<const std::string> args) {
    // Buffered standard streams; serve mode flushes each answer itself.
    std::ios::sync_with_stdio(false);
    if (args.size() == 1 && args[0] == "--serve") return Serve(std::cin, std::cout);
    if (args.size() < 2) {
        std::cerr << Usage;
        return 2;
    }
    return Batch(args[0], args[1], std::cout, std::cerr);
}

} // namespace QeltXlate
