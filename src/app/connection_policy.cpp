#include "app/connection_policy.h"

namespace orvalis {

bool ConnectionPolicy::forget_unsupported()
{
    const bool had = unsupported_.has_value();
    unsupported_.reset();
    return had;
}

ConnectionSteps ConnectionPolicy::instrument_gone()
{
    ConnectionSteps steps;
    steps.tell_unsupported = forget_unsupported();
    init_failures_ = 0;
    failure_notified_ = false;
    return steps;
}

ConnectionSteps ConnectionPolicy::poll(bool usb_present, bool connected, LinkKind open_link, bool busy)
{
    if (closing_)
        return {};
    ConnectionSteps steps;
    if (!usb_present && usb_present_)
        steps = instrument_gone();
    usb_present_ = usb_present;
    if (connected) {
        // An open serial link is never closed by the poll: only its own failure ends it.
        steps.close = open_link == LinkKind::Usb && !usb_present;
        return steps;
    }
    // The unsupported instrument is still there: trying it again would only repeat the notice.
    if (unsupported_ && usb_present)
        return steps;
    if (message_open_)
        return steps;
    steps.try_now = !busy;
    return steps;
}

ConnectionSteps ConnectionPolicy::usb_arrived()
{
    usb_present_ = true;
    ConnectionSteps steps;
    steps.poll_soon = true;
    return steps;
}

ConnectionSteps ConnectionPolicy::usb_left(LinkKind open_link)
{
    usb_present_ = false;
    ConnectionSteps steps = instrument_gone();
    steps.close = open_link == LinkKind::Usb;
    return steps;
}

ConnectionSteps ConnectionPolicy::attempt_failed(bool nothing_found)
{
    ConnectionSteps steps;
    // An unsupported instrument found earlier (on a serial port, say) is not there any more.
    if (!closing_ && nothing_found)
        steps.tell_unsupported = forget_unsupported();
    return steps;
}

ConnectionSteps ConnectionPolicy::identity_missing() const
{
    ConnectionSteps steps;
    if (notify_failure())
        steps.notice = ConnectionNotice::KeyInformationFailed;
    return steps;
}

ConnectionSteps ConnectionPolicy::unsupported_found(std::uint32_t meter_number)
{
    ConnectionSteps steps;
    steps.tell_unsupported = unsupported_ != meter_number;
    unsupported_ = meter_number;
    // Told once, by the notice below; no failure notice follows for this instrument.
    init_failures_ = 0;
    failure_notified_ = true;
    steps.close = true;
    steps.notice = ConnectionNotice::InstrumentMismatch;
    return steps;
}

bool ConnectionPolicy::notify_failure() const
{
    return init_failures_ >= NOTIFY_AFTER_FAILURES && !failure_notified_;
}

ConnectionSteps ConnectionPolicy::initialization_failed()
{
    ++init_failures_;
    if (init_failures_ >= NOTIFIED_AT_FAILURES)
        failure_notified_ = true;
    ConnectionSteps steps;
    steps.close = true;
    return steps;
}

ConnectionSteps ConnectionPolicy::initialized()
{
    init_failures_ = 0;
    failure_notified_ = false;
    ConnectionSteps steps;
    steps.tell_unsupported = forget_unsupported();
    return steps;
}

} // namespace orvalis
