/*
 * Checks the decoders that turn raw byte buffers into lists of fixed-size records: 36-byte named
 * blocks, read either as groups or as samples, and two record layouts of six and eight bytes. Each
 * parser takes the data and a record count. The tests build buffers byte by byte and check the
 * decoded fields. They also check that data beyond count × size is ignored, that too little data
 * raises ProtocolError naming both lengths, and that a negative count or one of 2^32 raises
 * std::out_of_range before any length is checked.
 */
#include "core/records.h"
#include "protocol/frame.h"

#include <QTest>

#include <bit>

using namespace orvalis;

namespace {

// One 36-byte block; the reserved bytes are filled so that reading them would show.
QByteArray block(const QByteArray& name16, quint32 count, quint16 scale)
{
    // Pads shorter names with NUL and cuts longer ones to 16 bytes, so the filler and the count
    // always start at the same offsets.
    QByteArray b = name16.leftJustified(16, '\0', true);
    b += QByteArray::fromHex("EEEEEEEE");
    // The count goes in least significant byte first; for example, 12 becomes 0C 00 00 00.
    for (int i = 0; i < 4; ++i)
        b.append(char((count >> (8 * i)) & 0xFF));
    b += QByteArray::fromHex("DDDDDDDDDDDDDDDD");
    // The scale is little-endian too. Two filler bytes follow it and close the block at 36 bytes.
    b.append(char(scale & 0xFF));
    b.append(char(scale >> 8));
    b += QByteArray::fromHex("CCCC");
    return b;
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void mode1Records();
    void mode2Records();
    void nothingToDecode();
    void shortData_data();
    void shortData();
    void longerDataIsCutToTheCount();
    void countOutOfRange();
};

void TestRecords::blocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<int>("scale");

    QTest::newRow("ASCII name") << block("G1", 12, 3) << "G1" << 12u << 3;
    // The name ends at the first NUL, so the valid bytes after it must not reach the text. The
    // bytes before it are read as GBK.
    QTest::newRow("GBK name, junk after NUL") << block(QByteArray::fromHex("D7E931 00 B0A1FF41"), 0, 0x0102)
                                              << QString::fromUtf16(u"组1") << 0u << 0x0102;
    QTest::newRow("16 bytes, no NUL") << block("ABCDEFGHIJKLMNOP", 1, 0) << "ABCDEFGHIJKLMNOP" << 1u << 0;
    // A name whose first byte is NUL decodes to an empty text, whatever follows it.
    QTest::newRow("first byte NUL") << block(QByteArray::fromHex("0041424344"), 5, 1) << QString() << 5u << 1;
    // Undecodable bytes come back as U+FFFD replacement characters instead of failing the parse,
    // as the expected text shows.
    QTest::newRow("invalid GBK") << block(QByteArray::fromHex("41 80 42 AAA1 B0"), 7, 9)
                                 << QString::fromUtf16(u"A\uFFFDB\uFFFD\uFFFD") << 7u << 9;
    // The maxima show that count and scale are read as unsigned values, with no sign extension.
    QTest::newRow("count and scale at their maximum") << block("S", 0xFFFFFFFFu, 0xFFFF) << "S" << 0xFFFFFFFFu
                                                      << 0xFFFF;
}

void TestRecords::blocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(quint32, count);
    QFETCH(int, scale);
    // Keeps the helper in step with the library's block size, so every row really tests a 36-byte
    // layout.
    QCOMPARE(bytes.size(), NAMED_BLOCK_SIZE);
    // A second block behind the first shows that each starts 36 bytes after the one before.
    const QByteArray two = bytes + block("next", 42, 17);

    const QList<NamedBlock> groups = parse_group_blocks(two, 2);
    QCOMPARE(groups.size(), 2);
    // Group blocks always report a scale of 0, even though the bytes hold one. Only sample blocks
    // carry it.
    QCOMPARE(groups[0], (NamedBlock{name, count, 0}));
    QCOMPARE(groups[1], (NamedBlock{"next", 42, 0}));

    const QList<NamedBlock> samples = parse_sample_blocks(two, 2);
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples[0], (NamedBlock{name, count, std::uint16_t(scale)}));
    QCOMPARE(samples[1], (NamedBlock{"next", 42, 17}));
}

void TestRecords::mode1Records()
{
    const QByteArray bytes = QByteArray::fromHex("01 2C010000 01"
                                                 "02 FFFFFFFF 02"
                                                 "00 00000080 00"   // nothing is validated: set 0, code 0
                                                 "FF FFFFFF7F 07");
    // Four six-byte records, each row of hex matching one entry of the expected list. The parser
    // copies fields as they stand.
    const QList<Mode1Record> records = parse_mode1_records(bytes, 4);
    const QList<Mode1Record> expected = {
        {1, 300, 1}, {2, -1, 2}, {0, -0x7FFFFFFF - 1, 0}, {255, 0x7FFFFFFF, 7}};
    QCOMPARE(records, expected);
}

void TestRecords::mode2Records()
{
    const QByteArray bytes = QByteArray::fromHex("0100 33333542 0500"
                                                 "0201 00004842 FFFF"
                                                 "0000 000080BF 0000"
                                                 "FFFF 01000000 0300");
    const QList<Mode2Record> records = parse_mode2_records(bytes, 4);
    QCOMPARE(records.size(), 4);
    // Exact comparisons: the float is widened, never rounded to a shorter decimal.
    QVERIFY(records[0] == (Mode2Record{1, 45.29999923706055, 5}));
    QVERIFY(records[1] == (Mode2Record{0x0102, 50.0, 0xFFFF}));
    QVERIFY(records[2] == (Mode2Record{0, -1.0, 0}));
    // The smallest positive float, a denormal, is widened to double, so values below the normal
    // float range survive too.
    QVERIFY(records[3] == (Mode2Record{0xFFFF, double(std::bit_cast<float>(quint32(1))), 3}));
    // The record keeps the float's binary value, not the nearest short decimal.
    QVERIFY(records[0].value != 45.3);
}

void TestRecords::nothingToDecode()
{
    // A count of zero with empty data gives an empty list and raises nothing.
    QVERIFY(parse_group_blocks(QByteArray(), 0).isEmpty());
    QVERIFY(parse_sample_blocks(QByteArray(), 0).isEmpty());
    QVERIFY(parse_mode1_records(QByteArray(), 0).isEmpty());
    QVERIFY(parse_mode2_records(QByteArray(), 0).isEmpty());
}

void TestRecords::shortData_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // The expected length is count × record size, for example 2 × 36 = 72 for the sample row
    // below.
    QTest::newRow("group: one byte short") << "group" << 35 << qint64(1) << "named block data length 35; expected 36";
    QTest::newRow("sample: one block of two") << "sample" << 36 << qint64(2)
                                              << "named block data length 36; expected 72";
    QTest::newRow("group: none for one") << "group" << 0 << qint64(1) << "named block data length 0; expected 36";
    QTest::newRow("mode 1: odd length") << "mode1" << 11 << qint64(2) << "record data length 11; expected 12";
    QTest::newRow("mode 1: last field cut") << "mode1" << 5 << qint64(1) << "record data length 5; expected 6";
    QTest::newRow("mode 2: odd length") << "mode2" << 15 << qint64(2) << "record data length 15; expected 16";
    QTest::newRow("mode 2: 6 of 8") << "mode2" << 6 << qint64(1) << "record data length 6; expected 8";
    QTest::newRow("mode 2: full count of 32-bit records")
        << "mode2" << 256 << qint64(0xFFFFFFFF) << "record data length 256; expected 34359738360";
}

void TestRecords::shortData()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    const QByteArray bytes(size, '\x01');
    try {
        if (kind == "group")
            parse_group_blocks(bytes, count);
        else if (kind == "sample")
            parse_sample_blocks(bytes, count);
        else if (kind == "mode1")
            parse_mode1_records(bytes, count);
        else
            parse_mode2_records(bytes, count);
        // Reached only if the parser returned instead of throwing.
        QFAIL("decoded beyond the data");
    } catch (const ProtocolError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

void TestRecords::longerDataIsCutToTheCount()
{
    const QByteArray records = QByteArray::fromHex("03 0A000000 02 04 0B");
    // For a count of one only the first six bytes are read. The extra bytes are ignored, not
    // rejected.
    QCOMPARE(parse_mode1_records(records, 1), (QList<Mode1Record>{{3, 10, 2}}));
    // The second block is cut to 20 bytes, so a partial record after the counted ones is ignored
    // as well.
    const QByteArray blocks = block("A", 1, 2) + block("B", 3, 4).first(20);
    QCOMPARE(parse_sample_blocks(blocks, 1), (QList<NamedBlock>{{"A", 1, 2}}));
}

void TestRecords::countOutOfRange()
{
    // Seventy-two bytes would hold two blocks, yet a count of -1 is still refused as out of range
    // rather than read.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_group_blocks(QByteArray(72, '\0'), -1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_mode1_records(QByteArray(12, '\0'), -1));
    // With empty data, a count of 2^32 must give out_of_range, not the ProtocolError that a length
    // check would raise.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_mode2_records(QByteArray(), qint64(1) << 32));
}

QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
