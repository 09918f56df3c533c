#pragma once
// Live frames as the virtual instrument sends them, and damaged ones, for the tests that cut them;
// what each decoded frame says, as one line.

#include "core/live_buffer.h"
#include "sim/instrument_model.h"

#include <QByteArray>
#include <cstdint>

namespace orvalis::test {

QByteArray coating_frame(qint32 tenths, std::uint8_t substrate);
QByteArray hardness_frame(float value, int scale);
// A marker frame (over-range, parameter change, ...) of the workflow.
QByteArray special_frame(SimWorkflow workflow, LiveSpecial kind);
// The frame with its check byte spoilt.
QByteArray with_bad_crc(QByteArray frame);
// "300/1" for a value (its stored text and extra), else "over-range", "parameter-change" or "invalid".
QString describe_live(const LiveEvent& event);

} // namespace orvalis::test
