#pragma once
// The failure hierarchy of the translator. Each type carries the name the command line prints
// ("TypeName: first line of message"), so callers never depend on C++ RTTI names.
#include <exception>
#include <string>
#include <string_view>

namespace Ferrow::Common {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    virtual const char* TypeName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

#define FERROW_EXCEPTION(Name, Base)                                     \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        const char* TypeName() const noexcept override { return #Name; } \
    };

FERROW_EXCEPTION(SystemException, Exception)
FERROW_EXCEPTION(InvalidOperationException, SystemException)
FERROW_EXCEPTION(NotImplementedException, SystemException)
FERROW_EXCEPTION(NotSupportedException, SystemException)
FERROW_EXCEPTION(KeyNotFoundException, SystemException)
FERROW_EXCEPTION(InvalidCastException, SystemException)
FERROW_EXCEPTION(FormatException, SystemException)
FERROW_EXCEPTION(ArithmeticException, SystemException)
FERROW_EXCEPTION(OverflowException, ArithmeticException)
FERROW_EXCEPTION(DivideByZeroException, ArithmeticException)
FERROW_EXCEPTION(OutOfMemoryException, SystemException)
FERROW_EXCEPTION(IOException, SystemException)
FERROW_EXCEPTION(FileNotFoundException, IOException)
FERROW_EXCEPTION(DirectoryNotFoundException, IOException)
FERROW_EXCEPTION(UnauthorizedAccessException, SystemException)

// Argument errors may name the offending parameter; the message then ends with
// " (Parameter 'name')", as the messages users of the original tool are used to.
class ArgumentException : public SystemException {
public:
    explicit ArgumentException(std::string message) : SystemException(std::move(message)) {}
    ArgumentException(std::string message, std::string paramName)
        : SystemException(WithParam(std::move(message), paramName)), paramName_(std::move(paramName)) {}
    const char* TypeName() const noexcept override { return "ArgumentException"; }
    const std::string& ParamName() const noexcept { return paramName_; }

protected:
    static std::string WithParam(std::string message, const std::string& paramName) {
        if (!paramName.empty()) {
            message += " (Parameter '" + paramName + "')";
        }
        return message;
    }

private:
    std::string paramName_;
};

FERROW_EXCEPTION(ArgumentNullException, ArgumentException)

class IndexOutOfRangeException : public SystemException {
public:
    IndexOutOfRangeException() : SystemException("Index was outside the bounds of the array.") {}
    explicit IndexOutOfRangeException(std::string message) : SystemException(std::move(message)) {}
    const char* TypeName() const noexcept override { return "IndexOutOfRangeException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    using ArgumentException::ArgumentException;
    // The parameter-only form, with the standard message.
    static ArgumentOutOfRangeException ForParam(std::string paramName) {
        return ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                           std::move(paramName));
    }
    const char* TypeName() const noexcept override { return "ArgumentOutOfRangeException"; }
};

#undef FERROW_EXCEPTION

// The type name of any exception: ours by their own name, library ones mapped onto ours.
std::string_view ExceptionTypeName(const std::exception& e) noexcept;

// "TypeName: first line of message", the job error text.
std::string ErrorText(const std::exception& e);

// Runs at a library boundary: turns std:: exceptions into the hierarchy above.
[[noreturn]] void RethrowMapped(std::exception_ptr error);

} // namespace Ferrow::Common
