#pragma once
#include <QStringList>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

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
    explicit InstrumentNotFound(QStringList refused = {})
        : CommunicationError("instrument not found"), refused_ports(std::move(refused))
    {
    }
    // The serial ports that the system refused to open for lack of rights, so the window can
    // say how to mend that.
    QStringList refused_ports;
};

// The failure that `error` wraps, or null when it wraps none.
std::exception_ptr cause_of(const std::exception& error);

// Whether `failure` or one of the failures it wraps is an `E`.
template <class E>
bool caused_by(const std::exception_ptr& failure);

template <class E>
bool caused_by(const std::exception& error)
{
    return dynamic_cast<const E*>(&error) || caused_by<E>(cause_of(error));
}

template <class E>
bool caused_by(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return caused_by<E>(error);
    } catch (...) {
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
