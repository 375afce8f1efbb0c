/*
 * Gives the tests one set of macros, backed either by GoogleTest or by a small registry. In the
 * registry version, CASE defines a static object whose constructor adds the test to cases() before
 * main starts, and run_all then calls each body in turn. A failed check raises failures() and
 * prints the TRACE texts in scope; run_all compares that count before and after a body to judge
 * it. These lists and the counter have no lock, so checks belong on the thread that runs the
 * tests.
 */
#pragma once
// The launcher's tests build for Linux and for Windows from one source. On Linux they are
// GoogleTest cases; the Windows build (no GoogleTest for mingw) uses the small harness below,
// whose program ends with the line "N passed, N failed".
#ifdef FERROW_GTEST

#include <gtest/gtest.h>

#define CASE(suite, name) TEST(suite, name)
#define CHECK_EQ(a, b) EXPECT_EQ(a, b)
#define CHECK_TRUE(a) EXPECT_TRUE(a)
#define CHECK_FALSE(a) EXPECT_FALSE(a)
// Like its counterpart below, this returns from the enclosing function, so it fits only where a
// plain return is allowed.
#define REQUIRE_TRUE(a) ASSERT_TRUE(a)
#define TRACE(text) SCOPED_TRACE(text)
#define ADD_FAILURE_TEXT(text) ADD_FAILURE() << (text)

#else

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace check {

struct Case {
    const char* suite;
    const char* name;
    void (*body)();
};

// A static inside a function is built on first use. Registrations from several source files can
// therefore arrive in whatever order static initialisation takes.
inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

inline int& failures() {
    static int count = 0;
    return count;
}

inline std::vector<std::string>& traces() {
    static std::vector<std::string> stack;
    return stack;
}

struct Register {
    Register(const char* suite, const char* name, void (*body)()) { cases().push_back({suite, name, body}); }
};

// Objects in nested scopes die in reverse order, so pop_back removes the text this object pushed,
// also when REQUIRE_TRUE returns early.
struct Trace {
    explicit Trace(std::string text) { traces().push_back(std::move(text)); }
    ~Trace() { traces().pop_back(); }
};

template <class T>
std::string show(const T& value) {
    // Tests at compile time whether the type can be streamed, so CHECK_EQ also builds for types
    // without an output operator.
    if constexpr (requires(std::ostream & os) { os << value; }) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return "(value)";
    }
}

// Counts and prints but does not stop the test; only REQUIRE_TRUE leaves it.
inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::printf("%s:%d: failed: %s\n", file, line, what.c_str());
    for (const std::string& t : traces()) std::printf("  while: %s\n", t.c_str());
}

} // namespace check

#define CHECK_CAT2(a, b) a##b
#define CHECK_CAT(a, b) CHECK_CAT2(a, b)
// Declares the function first so the registration can take its address, and ends with the
// definition's head, which the braces after CASE complete.
#define CASE(suite, name)                                                                        \
    static void suite##_##name();                                                                \
    static check::Register CHECK_CAT(check_register_, __LINE__)(#suite, #name, &suite##_##name); \
    static void suite##_##name()
// Each argument is bound to a reference once, so an expression with side effects is not evaluated
// again for the message.
#define CHECK_EQ(a, b)                                                                                          \
    do {                                                                                                        \
        const auto& check_a = (a);                                                                              \
        const auto& check_b = (b);                                                                              \
        if (!(check_a == check_b))                                                                              \
            check::fail(__FILE__, __LINE__,                                                                     \
                        std::string(#a " == " #b ": ") + check::show(check_a) + " vs " + check::show(check_b)); \
    } while (0)
#define CHECK_TRUE(a)                                  \
    do {                                               \
        if (!(a)) check::fail(__FILE__, __LINE__, #a); \
    } while (0)
#define CHECK_FALSE(a)                                     \
    do {                                                   \
        if (a) check::fail(__FILE__, __LINE__, "not " #a); \
    } while (0)
#define REQUIRE_TRUE(a)                          \
    do {                                         \
        if (!(a)) {                              \
            check::fail(__FILE__, __LINE__, #a); \
            return;                              \
        }                                        \
    } while (0)
// The line number in the name lets two traces share a scope.
#define TRACE(text) check::Trace CHECK_CAT(check_trace_, __LINE__)(text)
#define ADD_FAILURE_TEXT(text) check::fail(__FILE__, __LINE__, text)

namespace check {
int run_all();
} // namespace check

#endif
