/*
 * Captures the current call stack and renders it as text, with FrameName shortening each raw
 * symbol line to a readable function name.
 */
#include "brem_xlate/StackTrace.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>
#include <execinfo.h>

namespace QeltXlate {

namespace {

// "binary(mangled+0x12) [0x...]" becomes the demangled name when there is one.
std::string FrameName(const char* symbol) {
    // For "bin(_Z3foov+0x12)" open is 3 and plus is 11, so seven characters from index 4 are
    // demangled to "foo()". With no name before the plus the whole text is returned, and a name
    // that does not demangle, such as "main", is returned as it stands.
    std::string text(symbol);
    size_t open = text.find('(');
    size_t plus = text.find('+', open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
    std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : mangled;
}

} // namespace

std::string StackTrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    // The array and its strings are one malloc block, so a single free releases them all. If that
    // allocation failed, each frame prints as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string trace;
    // Frame 0 is this function.
    for (int i = 1; i < count; i++) {
        trace += "   at ";
        trace += symbols ? FrameName(symbols.get()[i]) : "?";
        trace += '\n';
    }
    return trace;
}

} // namespace QeltXlate
