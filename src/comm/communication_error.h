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

// A connection attempt found no instrument on any link: the ordinary state while nothing is
// plugged in, so it is never logged.
class InstrumentNotFound : public CommunicationError {
public:
    InstrumentNotFound() : CommunicationError("instrument not found") {}
};

// The failure that `error` wraps, or null when it wraps none.
std::exception_ptr cause_of(const std::exception& error);

// The text of `error` followed by those of its causes, one per line ("caused by: ..."),
// so a log shows the whole chain.
std::string failure_chain(const std::exception& error);

// The message of a carried failure ("unknown failure" for one that is no std::exception).
std::string failure_message(const std::exception_ptr& failure);
// The carried failure's type, message and causes, for the log.
std::string failure_report(const std::exception_ptr& failure);

} // namespace orvalis
