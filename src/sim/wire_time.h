#pragma once
// The time the bytes of a list of exchanges need on the wire alone, at the rates the
// virtual instrument paces them: serial, request and reply bytes at 1,920 bytes/s (19200
// baud, 8N1); USB, one 64-byte report (62 bytes of frame) each way per millisecond.

#include "sim/instrument_model.h"

#include <QList>

namespace orvalis {

double wire_seconds(bool usb, const QList<SimRequest>& requests);

} // namespace orvalis
