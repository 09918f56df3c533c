#include "core/compound_file.h"

#include <QtEndian>
#include <cstdint>
#include <cstring>

namespace orvalis {
namespace {

constexpr qsizetype SECTOR = 512;
constexpr qsizetype HEADER = 512;
constexpr qsizetype DIRECTORY_ENTRY = 128;
constexpr qsizetype FAT_ENTRIES_PER_SECTOR = SECTOR / 4;
// The header lists the first 109 allocation-table sectors; each extension sector lists 127
// more and links to the next.
constexpr qsizetype HEADER_FAT_SLOTS = 109;
constexpr qsizetype EXTENSION_SLOTS = FAT_ENTRIES_PER_SECTOR - 1;
// Version 3 files are read with 32-bit signed offsets by common readers.
constexpr qint64 LARGEST_FILE = 0x7FFFFFFF;

constexpr quint32 DIFSECT = 0xFFFFFFFC;
constexpr quint32 FATSECT = 0xFFFFFFFD;
constexpr quint32 ENDOFCHAIN = 0xFFFFFFFE;
constexpr quint32 FREESECT = 0xFFFFFFFF;
constexpr quint32 NOSTREAM = 0xFFFFFFFF;

constexpr quint8 TYPE_STREAM = 2;
constexpr quint8 TYPE_ROOT = 5;
constexpr quint8 BLACK = 1;

qsizetype sectors_for(qsizetype bytes, qsizetype per_sector)
{
    return (bytes + per_sector - 1) / per_sector;
}

// Little-endian writes into the file image, whose size is fixed before any write.
class Image {
public:
    explicit Image(qsizetype size) : bytes_(size, '\0') {}

    void u16(qsizetype at, quint16 value) { qToLittleEndian(value, bytes_.data() + at); }
    void u32(qsizetype at, quint32 value) { qToLittleEndian(value, bytes_.data() + at); }
    void u64(qsizetype at, quint64 value) { qToLittleEndian(value, bytes_.data() + at); }
    void u8(qsizetype at, quint8 value) { bytes_.data()[at] = char(value); }
    void fill32(qsizetype at, qsizetype count, quint32 value)
    {
        for (qsizetype i = 0; i < count; ++i)
            u32(at + 4 * i, value);
    }
    void copy(qsizetype at, const QByteArray& from) { std::memcpy(bytes_.data() + at, from.constData(), from.size()); }

    QByteArray take() { return std::move(bytes_); }

private:
    QByteArray bytes_;
};

qsizetype sector_offset(qsizetype sector)
{
    return HEADER + sector * SECTOR;
}

void directory_entry(Image& image, qsizetype at, const QString& name, quint8 type, quint32 child,
                     quint32 start, quint64 size)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        image.u16(at + 2 * i, name[i].unicode());
    image.u16(at + 64, quint16(2 * (name.size() + 1))); // with its terminating zero
    image.u8(at + 66, type);
    image.u8(at + 67, BLACK);
    image.u32(at + 68, NOSTREAM); // left sibling
    image.u32(at + 72, NOSTREAM); // right sibling
    image.u32(at + 76, child);
    image.u32(at + 116, start);
    image.u64(at + 120, size);
}

void unused_directory_entry(Image& image, qsizetype at)
{
    image.u32(at + 68, NOSTREAM);
    image.u32(at + 72, NOSTREAM);
    image.u32(at + 76, NOSTREAM);
}

} // namespace

QByteArray compound_file(const QString& name, const QByteArray& stream)
{
    if (name.isEmpty() || name.size() > 31)
        throw CompoundFileError("a stream name of 1 to 31 characters is required");
    if (stream.size() < COMPOUND_MINI_STREAM_CUTOFF)
        throw CompoundFileError("the stream is shorter than a regular stream");

    // Sectors: the stream, then the directory, then the allocation table, then its extension.
    // The table covers itself and its extension too, so their sizes are found together.
    const qsizetype stream_sectors = sectors_for(stream.size(), SECTOR);
    qsizetype fat_sectors = 0;
    qsizetype extension_sectors = 0;
    for (;;) {
        const qsizetype total = stream_sectors + 1 + fat_sectors + extension_sectors;
        const qsizetype fat = sectors_for(total, FAT_ENTRIES_PER_SECTOR);
        const qsizetype extension =
            fat > HEADER_FAT_SLOTS ? sectors_for(fat - HEADER_FAT_SLOTS, EXTENSION_SLOTS) : 0;
        if (fat == fat_sectors && extension == extension_sectors)
            break;
        fat_sectors = fat;
        extension_sectors = extension;
    }
    const qsizetype directory = stream_sectors;
    const qsizetype first_fat = directory + 1;
    const qsizetype first_extension = first_fat + fat_sectors;
    const qsizetype total_sectors = first_extension + extension_sectors;
    if (qint64(sector_offset(total_sectors)) > LARGEST_FILE)
        throw CompoundFileError("the stream is too large for one file");

    Image image(sector_offset(total_sectors));

    // Header.
    static constexpr unsigned char SIGNATURE[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (qsizetype i = 0; i < qsizetype(sizeof SIGNATURE); ++i)
        image.u8(i, SIGNATURE[i]);
    image.u16(24, 0x003E); // minor version
    image.u16(26, 0x0003); // major version: 512-byte sectors
    image.u16(28, 0xFFFE); // byte order mark
    image.u16(30, 9); // sector size 2^9
    image.u16(32, 6); // mini sector size 2^6
    image.u32(44, quint32(fat_sectors));
    image.u32(48, quint32(directory));
    image.u32(56, quint32(COMPOUND_MINI_STREAM_CUTOFF));
    image.u32(60, ENDOFCHAIN); // no mini allocation table
    image.u32(68, extension_sectors ? quint32(first_extension) : ENDOFCHAIN);
    image.u32(72, quint32(extension_sectors));
    image.fill32(76, HEADER_FAT_SLOTS, FREESECT);

    // Where each allocation-table sector is listed: the header's slots, then the extension's.
    for (qsizetype k = 0; k < fat_sectors; ++k) {
        const quint32 sector = quint32(first_fat + k);
        if (k < HEADER_FAT_SLOTS) {
            image.u32(76 + 4 * k, sector);
            continue;
        }
        const qsizetype slot = k - HEADER_FAT_SLOTS;
        image.u32(sector_offset(first_extension + slot / EXTENSION_SLOTS) + 4 * (slot % EXTENSION_SLOTS), sector);
    }
    for (qsizetype e = 0; e < extension_sectors; ++e) {
        const qsizetype at = sector_offset(first_extension + e);
        const qsizetype used = e + 1 < extension_sectors
                                   ? EXTENSION_SLOTS
                                   : fat_sectors - HEADER_FAT_SLOTS - e * EXTENSION_SLOTS;
        image.fill32(at + 4 * used, EXTENSION_SLOTS - used, FREESECT);
        image.u32(at + 4 * EXTENSION_SLOTS,
                  e + 1 < extension_sectors ? quint32(first_extension + e + 1) : ENDOFCHAIN);
    }

    // The allocation table: the stream's chain, the directory's single sector, the table's
    // own sectors and the extension's; every entry past the file is free.
    const qsizetype fat_at = sector_offset(first_fat);
    for (qsizetype s = 0; s < stream_sectors; ++s)
        image.u32(fat_at + 4 * s, s + 1 < stream_sectors ? quint32(s + 1) : ENDOFCHAIN);
    image.u32(fat_at + 4 * directory, ENDOFCHAIN);
    image.fill32(fat_at + 4 * first_fat, fat_sectors, FATSECT);
    image.fill32(fat_at + 4 * first_extension, extension_sectors, DIFSECT);
    image.fill32(fat_at + 4 * total_sectors, fat_sectors * FAT_ENTRIES_PER_SECTOR - total_sectors, FREESECT);

    // The directory: the root storage with the stream as its only child, two unused entries.
    const qsizetype directory_at = sector_offset(directory);
    directory_entry(image, directory_at, QStringLiteral("Root Entry"), TYPE_ROOT, 1, ENDOFCHAIN, 0);
    directory_entry(image, directory_at + DIRECTORY_ENTRY, name, TYPE_STREAM, NOSTREAM, 0, quint64(stream.size()));
    unused_directory_entry(image, directory_at + 2 * DIRECTORY_ENTRY);
    unused_directory_entry(image, directory_at + 3 * DIRECTORY_ENTRY);

    // The stream from sector 0; the rest of its last sector stays zero.
    image.copy(sector_offset(0), stream);
    return image.take();
}

} // namespace orvalis
