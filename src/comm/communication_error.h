#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace orvalis {

// A failure of the link itself: no device, no port, a time-out, a failed write, a short reply.
// Where it wraps a lower failure (opening a link) it is thrown with std::throw_with_nested,
// so the lower failure stays reachable as its cause.
class CommunicationError : public std::runtime_error {
public:
    explicit CommunicationError(const std::string& text) : std::runtime_error(text) {}
};

// The failure that `error` wraps, or null when it wraps none.
std::exception_ptr cause_of(const std::exception& error);

// Whether `error` or one of the failures it wraps is an `E`.
template <class E>
bool caused_by(const std::exception& error)
{
    if (dynamic_cast<const E*>(&error))
        return true;
    if (const std::exception_ptr cause = cause_of(error)) {
        try {
            std::rethrow_exception(cause);
        } catch (const std::exception& lower) {
            return caused_by<E>(lower);
        } catch (...) {
        }
    }
    return false;
}

// The text of `error` followed by those of its causes, one per line ("caused by: ..."),
// so a log shows the whole chain.
std::string failure_chain(const std::exception& error);

// The message of a carried failure ("unknown failure" for one that is no std::exception).
std::string failure_message(const std::exception_ptr& failure);
// The carried failure's type, message and causes, for the log.
std::string failure_report(const std::exception_ptr& failure);

} // namespace orvalis
