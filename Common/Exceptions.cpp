/*
 * Maps standard-library exceptions onto the translator's own hierarchy, either as a name for
 * printing or as a new exception to throw. ExceptionTypeName and RethrowMapped each hold the
 * mapping, so a type added to one belongs in the other too. ErrorText builds on the first of them.
 */
#include "Common/Exceptions.h"

#include <new>
#include <stdexcept>
#include <system_error>

namespace Ferrow::Common {

std::string_view ExceptionTypeName(const std::exception& e) noexcept {
    if (auto* own = dynamic_cast<const Exception*>(&e)) {
        return own->TypeName();
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "OutOfMemoryException";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "ArgumentOutOfRangeException";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ArgumentException";
    if (dynamic_cast<const std::length_error*>(&e)) return "ArgumentOutOfRangeException";
    if (dynamic_cast<const std::overflow_error*>(&e)) return "OverflowException";
    // Also catches types derived from system_error, such as std::filesystem::filesystem_error.
    if (dynamic_cast<const std::system_error*>(&e)) return "IOException";
    return "Exception";
}

std::string ErrorText(const std::exception& e) {
    std::string_view message = e.what();
    // Cuts at the first line break of either kind, so the error text stays on one line.
    size_t end = message.find_first_of("\r\n");
    if (end != std::string_view::npos) {
        message = message.substr(0, end);
    }
    std::string text(ExceptionTypeName(e));
    text += ": ";
    text += message;
    return text;
}

// The pointer must not be null. Something thrown that is not a std::exception matches no handler
// and leaves unchanged.
void RethrowMapped(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception&) {
        // A bare throw keeps the object and its derived type; throwing a copy of the caught
        // reference would slice it to Exception.
        throw;
    } catch (const std::bad_alloc& e) {
        throw OutOfMemoryException(e.what());
    } catch (const std::out_of_range& e) {
        throw ArgumentOutOfRangeException(e.what());
    } catch (const std::length_error& e) {
        throw ArgumentOutOfRangeException(e.what());
    } catch (const std::invalid_argument& e) {
        throw ArgumentException(e.what());
    } catch (const std::overflow_error& e) {
        throw OverflowException(e.what());
    } catch (const std::system_error& e) {
        throw IOException(e.what());
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
}

} // namespace Ferrow::Common
