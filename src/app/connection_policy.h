#pragma once
// When the window looks for its instrument, when it tells the operator why it cannot use one,
// and when it lets a link go: a value with pure transitions. Each transition says what to do;
// the window (and the session below it) does it. No Qt, no clock, no I/O: the whole policy is
// tested in microseconds.

#include "comm/transport.h"

#include <cstdint>
#include <optional>

namespace orvalis {

// A box the window shows for the connection.
enum class ConnectionNotice {
    None,
    KeyInformationFailed, // the instrument answered but did not say what it is, again and again
    InstrumentMismatch,   // an instrument no catalogue entry matches
};

// What a transition asks for, in this order: close the link, tell the page about the
// unsupported instrument (`ConnectionPolicy::unsupported_meter`), show the notice, try to
// connect now, or look again shortly (a USB arrival: its device node needs a moment).
struct ConnectionSteps {
    bool close = false;
    bool tell_unsupported = false;
    ConnectionNotice notice = ConnectionNotice::None;
    bool try_now = false;
    bool poll_soon = false;
    bool operator==(const ConnectionSteps&) const = default;
};

class ConnectionPolicy {
public:
    // Failed initialisations in a row after which the operator is told (on the attempt after
    // the second failure, and not again until one succeeds or the instrument goes).
    static constexpr int NOTIFY_AFTER_FAILURES = 2;
    static constexpr int NOTIFIED_AT_FAILURES = 3;

    // The periodic look: is an instrument on USB now; is a link open, and which; is a task
    // (an attempt among them) running.
    ConnectionSteps poll(bool usb_present, bool connected, LinkKind open_link, bool busy);
    // Hot-plug notifications.
    ConnectionSteps usb_arrived();
    ConnectionSteps usb_left(LinkKind open_link);
    // An attempt ended without a link; `nothing_found`: no instrument answered anywhere (as
    // opposed to another failure, which changes nothing).
    ConnectionSteps attempt_failed(bool nothing_found);
    // An attempt opened a link to an instrument that did not identify itself: the notice, when
    // this is the attempt the operator is told about. The link is then given up with
    // `initialization_failed`.
    ConnectionSteps identity_missing() const;
    // An attempt found an instrument that no catalogue entry matches.
    ConnectionSteps unsupported_found(std::uint32_t meter_number);
    // Whether the page, initialising the link just made, tells the operator when it fails.
    bool notify_failure() const;
    // The page's initialisation of a new link failed, or succeeded.
    ConnectionSteps initialization_failed();
    ConnectionSteps initialized();
    // A connection box opens or closes: no attempt starts meanwhile, so boxes never pile up.
    void message_open(bool open) { message_open_ = open; }
    // The window closes: nothing starts any more.
    void closing() { closing_ = true; }

    int init_failures() const { return init_failures_; }
    bool failure_notified() const { return failure_notified_; }
    bool unsupported_present() const { return unsupported_.has_value(); }
    std::optional<std::uint32_t> unsupported_meter() const { return unsupported_; }
    bool usb_present() const { return usb_present_; }
    bool is_closing() const { return closing_; }
    bool is_message_open() const { return message_open_; }

private:
    // Forgets the unsupported instrument; true when there was one.
    bool forget_unsupported();
    // The instrument went: its failures and the notice about them no longer count.
    ConnectionSteps instrument_gone();

    int init_failures_ = 0;
    bool failure_notified_ = false;
    std::optional<std::uint32_t> unsupported_;
    bool usb_present_ = false;
    bool message_open_ = false;
    bool closing_ = false;
};

} // namespace orvalis
