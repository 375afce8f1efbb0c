#include "brem_xlate/QeltXlate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <ostream>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include "Common/Exceptions.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/LineReader.h"
#include "brem_xlate/ResultFile.h"
#include "brem_xlate/ShaderTranslation.h"
#include "brem_xlate/StackTrace.h"

namespace QeltXlate {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;
using Translation::TranslationFlags;

namespace {

// A request line may hold this much; far more than any job needs.
constexpr size_t MaxRequestLine = 1024 * 1024;
// The longest key whose outputs can be named: a file name holds 255 bytes, ".res.json" included.
constexpr size_t MaxKeyLength = 255 - 9;
// Answers and failure lines quote at most this much of an error text.
constexpr size_t MaxErrorText = 4096;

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

// The text cut to at most `limit` bytes at a character boundary, "..." marking the cut.
std::string Shortened(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
    return std::string(text.substr(0, end)) + "...";
}

// A key as an answer line prints it: one that could break the line prints as "?", one too long
// to name a file is cut.
std::string LineKey(const std::string& key) { return HasControlCharacter(key) ? "?" : Shortened(key, MaxKeyLength); }

std::string ErrorTextOf(std::exception_ptr error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = ErrorText(e);
    } catch (...) {
        text = "Exception: An unknown failure.";
    }
    return Shortened(Files::Printable(text), MaxErrorText);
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

// Once per folder and process: later leftovers come only from runs killed meanwhile.
void RemoveStaleTemporariesOnce(const std::string& outDir) {
    static std::mutex guard;
    static std::unordered_set<std::string> done;
    std::lock_guard<std::mutex> hold(guard);
    // A server writing into ever new folders looks at some of them again rather than grow.
    if (done.size() >= 4096) done.clear();
    if (done.insert(outDir).second) Files::RemoveStaleTemporaries(outDir);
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

// The answer to one request line; the job's translation is left in `finished`.
std::string AnswerFor(const std::string& line, std::optional<TranslatedShader>& finished) {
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
        error = Translate(*job, *outDir, TranslateShaderKept, finished);
    } catch (...) {
        error = ErrorTextOf(std::current_exception());
    }
    if (!error) return "ok " + LineKey(key) + "\n";
    return "fail " + LineKey(key) + " " + *error + "\n";
}

// A closed standard stream keeps its number taken, so that no file a job opens becomes it;
// reading or writing it still fails, as on the closed one, since it is opened the other way.
void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Leaves the file after its UTF-8 byte-order mark, if it starts with one.
void SkipByteOrderMark(std::FILE* file) {
    char start[3] = {};
    size_t read = std::fread(start, 1, sizeof start, file);
    if (read != sizeof start || std::string_view(start, sizeof start) != "\xEF\xBB\xBF") std::rewind(file);
}

void ReportStreamFailure(std::string_view what, int error) {
    std::cerr << what << std::strerror(error) << "\n";
    std::cerr.flush();
}

} // namespace

void CheckKey(const std::string& key) {
    if (key.size() > MaxKeyLength) {
        std::string message = "The job key is " + std::to_string(key.size()) +
                              " bytes long; output file names allow at most " + std::to_string(MaxKeyLength) + ".";
        throw ArgumentException(message, "key");
    }
    if (key == "." || key == "..") throw ArgumentException("The job key names a directory, not a file.", "key");
    if (!key.empty() && key.front() == '/') throw ArgumentException("The job key is an absolute path.", "key");
    if (key.find('/') != std::string::npos) throw ArgumentException("The job key contains \"/\".", "key");
    if (key.find('\\') != std::string::npos) throw ArgumentException("The job key contains \"\\\".", "key");
    if (key.find('\0') != std::string::npos) throw ArgumentException("The job key contains a NUL character.", "key");
    if (HasControlCharacter(key)) throw ArgumentException("The job key contains a control character.", "key");
}

std::optional<std::string> Translate(const Json& job, const std::string& outDir) {
    return Translate(job, outDir, TranslateShaderKept);
}

std::optional<std::string> Translate(const Json& job, const std::string& outDir, const ShaderTranslator& translator) {
    std::optional<TranslatedShader> finished;
    return Translate(job, outDir, translator, finished);
}

std::optional<std::string> Translate(const Json& job, const std::string& outDir, const ShaderTranslator& translator,
                                     std::optional<TranslatedShader>& finished) {
    try {
        JsonRead::AsObject(job, "job");
        std::optional<std::string> key = JsonRead::GetString(job, "key");
        std::optional<std::string> code = JsonRead::GetString(job, "code");
        CheckKey(key.value_or(""));
        if (!code) throw ArgumentNullException("The job has no \"code\" file.", "code");

        Accessor accessor(Files::ReadAllBytes(*code, Files::MaxShaderFileSize), job);

        auto flags = TranslationFlags::None;
        if (JsonRead::GetBool(job, "debug").value_or(true)) flags |= TranslationFlags::DebugMode;
        std::optional<std::string> stage = JsonRead::GetString(job, "stage");
        if (stage == "cs") flags |= TranslationFlags::Compute;

        finished.emplace(translator(accessor, flags));
        const ShaderProgram& program = finished->Program();

        std::string spvPath = OutputPath(outDir, key.value_or(""), ".spv");
        std::string resultPath = OutputPath(outDir, key.value_or(""), ".res.json");
        RemoveStaleTemporariesOnce(outDir);
        // Both files are written before either is put in place, so the folder's lock is held
        // only for the renames.
        Files::PendingFile module(spvPath, std::span<const uint8_t>(program.SpirvBinary()));
        std::optional<Files::PendingFile> resultFile;
        std::exception_ptr resultError;
        try {
            ResultFile result{key, stage, accessor.Notes(), accessor.TexQueried(), accessor.ImgQueried()};
            resultFile.emplace(resultPath, std::string_view(result.Format(program.Info())));
        } catch (...) {
            resultError = std::current_exception();
        }

        Files::FolderLock lock(outDir);
        // A result left from an earlier translation must not sit beside the new module. Where it
        // cannot go, the module's rename usually fails too, and says better why.
        std::exception_ptr staleResult;
        try {
            Files::Delete(resultPath);
        } catch (...) {
            staleResult = std::current_exception();
        }
        module.Commit();
        if (staleResult) std::rethrow_exception(staleResult);
        if (resultError) std::rethrow_exception(resultError);
        resultFile->Commit();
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

int Serve(int input, int output) {
    LineReader reader(input, MaxRequestLine);
    std::string line;
    for (;;) {
        std::string answer;
        // Freed once the answer is out: the driver need not wait for the teardown.
        std::optional<TranslatedShader> finished;
        switch (reader.Next(line)) {
        case LineReader::Result::End: return 0;
        case LineReader::Result::Error: ReportStreamFailure("无法读取标准输入：", reader.ErrorNumber()); return 2;
        case LineReader::Result::TooLong:
            answer = "fail ? FormatException: The request line is longer than " + std::to_string(MaxRequestLine) +
                     " bytes; it was skipped.\n";
            break;
        case LineReader::Result::Line:
            if (line.empty()) continue;
            answer = AnswerFor(line, finished);
            break;
        }
        // An answer nobody receives would leave the driver waiting: stop instead.
        if (int error = Files::WriteAll(output, answer); error != 0) {
            ReportStreamFailure("无法写出应答：", error);
            return 2;
        }
    }
}

int Batch(const std::string& jobsFile, const std::string& outDir, int output, std::ostream& err) {
    int succeeded = 0;
    int failed = 0;
    auto run = [&](const Json& job) {
        std::optional<std::string> error = Translate(job, outDir);
        if (!error) {
            succeeded++;
            return;
        }
        failed++;
        err << "【红】" << BatchKey(job) << "：" << *error << "\n";
        err.flush();
    };
    // The jobs are read one at a time, so a batch's memory does not grow with its length; the
    // whole file is checked first, so a file that is not one array of jobs runs none.
    Files::TextFile jobs(nullptr, &std::fclose);
    try {
        jobs = Files::OpenText(jobsFile);
        SkipByteOrderMark(jobs.get());
        JsonRead::CheckArray(jobs.get(), "jobs");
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
    try {
        JsonRead::ForEachElement(jobs.get(), run);
    } catch (...) {
        // Only a file changed while the batch runs gets here.
        err << "无法读取任务文件：" << ErrorTextOf(std::current_exception()) << "\n";
        return 2;
    }
    std::string summary = "翻译 " + std::to_string(succeeded) + " 成功，" + std::to_string(failed) + " 失败\n";
    if (int error = Files::WriteAll(output, summary); error != 0) {
        ReportStreamFailure("无法写出结果：", error);
        return 2;
    }
    return failed != 0 ? 1 : 0;
}

int Main(std::span<const std::string> args) {
    HoldClosedStandardStreams();
    std::ios::sync_with_stdio(false);
    if (args.size() == 1 && args[0] == "--serve") return Serve(STDIN_FILENO, STDOUT_FILENO);
    if (args.size() < 2) {
        std::cerr << Usage;
        return 2;
    }
    return Batch(args[0], args[1], STDOUT_FILENO, std::cerr);
}

} // namespace QeltXlate
