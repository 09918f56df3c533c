/*
 * Walks chains of exceptions nested with std::throw_with_nested and turns them, or a carried
 * std::exception_ptr, into text for messages and logs. A null pointer gives an empty string.
 */
#include "comm/communication_error.h"

#include <typeinfo>

namespace orvalis {

std::exception_ptr cause_of(const std::exception& error)
{
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error))
        return nested->nested_ptr();
    return nullptr;
}

std::string failure_chain(const std::exception& error)
{
    std::string text = error.what();
    std::exception_ptr cause = cause_of(error);
    // Rethrowing is the only way to reach the typed exception behind a pointer. For a
    // CommunicationError wrapping an IoError "x", the text becomes its own message followed by
    // "\ncaused by: x".
    while (cause) {
        try {
            std::rethrow_exception(cause);
        } catch (const std::exception& lower) {
            text += "\ncaused by: ";
            text += lower.what();
            cause = cause_of(lower);
        } catch (...) {
            text += "\ncaused by: an unknown failure";
            cause = nullptr;
        }
    }
    return text;
}

std::string failure_message(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
    return std::string();
}

std::string failure_report(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + ": " + failure_chain(error);
    } catch (...) {
        return "unknown failure";
    }
    return std::string();
}

} // namespace orvalis
