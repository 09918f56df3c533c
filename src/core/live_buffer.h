#pragma once
// Cuts the live frames out of the bytes the live reader delivers, and says what each means.
// No widget: the page appends every chunk and acts on each frame it takes.

#include "config/workflow.h"
#include "protocol/live_frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvalis {

// The header every live frame of the workflow starts with: the coating prefix for
// workflow 1, the hardness prefix for any other.
QByteArrayView live_prefix(Workflow workflow);

// The bytes received and not yet cut into frames. A frame is taken out of the buffer
// before anyone decodes or acts on it, so a handler that runs a nested event loop (a
// message box, a dialog) may append and take further frames meanwhile: the outer loop only
// ever sees bytes nobody is handling.
class LiveBuffer {
public:
    void append(QByteArrayView chunk) { bytes_.append(chunk); }
    void clear() { bytes_.clear(); }
    bool isEmpty() const { return bytes_.isEmpty(); }
    const QByteArray& bytes() const { return bytes_; }

    // The next complete frame that starts with `prefix` (its length from the prefix's
    // bytes 6 and 7, plus 10), cut out of the front of the buffer; bytes in front of it
    // are dropped. None when no complete frame is there yet: an incomplete frame stays at
    // the front for the next chunk, and with no whole prefix in the buffer everything goes
    // except a tail that may be the start of a prefix still arriving (a serial link hands
    // over a frame's first byte on its own as often as not).
    std::optional<QByteArray> take_frame(QByteArrayView prefix);

    // A frame taken that failed its check may have swallowed the start of the next one: a
    // byte lost on the way makes the cut reach into the following frame. Everything after
    // its first byte goes back to the front of the buffer, so the next prefix is searched
    // for again from there. Called before anything runs a nested event loop.
    void return_unchecked(const QByteArray& frame);

private:
    QByteArray bytes_;
};

// What one live frame means.
struct LiveEvent {
    enum class Kind { Value, ParameterChange, OverRange, Invalid };
    Kind kind = Kind::Invalid;
    // Value only: coating, the signed tenths of a micrometre and the substrate code;
    // hardness, exactly the frame's float and the scale number.
    LiveMeasurement measured;
    int extra = 0;
    // Invalid only: why the frame was refused.
    QString problem;

    bool operator==(const LiveEvent&) const = default;
};

// Decodes a frame cut for the workflow: the coating decoder for workflow 1, the hardness
// decoder for any other. A frame that fails its check is Invalid, never an exception.
LiveEvent decode_live_frame(Workflow workflow, const QByteArray& frame);

// The text a data row stores for a live value: a thickness as its signed tenths, a hardness
// as the shortest text that reads back as the frame's float.
QString live_value_text(const LiveMeasurement& value);

} // namespace orvalis
