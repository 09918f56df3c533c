#pragma once
// Live frames as the virtual instrument sends them, and damaged ones, for the tests that cut them.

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

} // namespace orvalis::test
