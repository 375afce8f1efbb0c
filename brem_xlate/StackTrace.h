#pragma once
#include <string>

namespace QeltXlate {

// The calling thread's stack, one "   at function" line per frame, innermost first.
std::string StackTrace();

} // namespace QeltXlate
