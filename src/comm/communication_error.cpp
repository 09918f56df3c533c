#include "comm/communication_error.h"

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

} // namespace orvalis
