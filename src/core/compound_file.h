#pragma once
// The compound-file container of Office 97-2003 documents (version 3: 512-byte sectors),
// holding one stream under the root storage. Built in memory; nothing here touches a file.

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace orvalis {

// A stream the container cannot hold (too short for a regular stream, too large for
// version 3, or a name that does not fit a directory entry).
class CompoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams shorter than this belong in the mini stream, which this writer does not make;
// the caller pads its stream to at least this size where its format allows.
inline constexpr qsizetype COMPOUND_MINI_STREAM_CUTOFF = 4096;

// The whole container file: header, the stream's sectors, one directory sector (root and
// the stream), the allocation table and, for streams over about 7 MB, its extension.
// `name` is at most 31 UTF-16 units. Throws CompoundFileError.
QByteArray compound_file(const QString& name, const QByteArray& stream);

} // namespace orvalis
