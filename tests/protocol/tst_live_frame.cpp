/*
 * Checks the decoders for live measurement frames in two modes against hand-built frames.
 * coating_frame and hardness_frame build a body from a mode prefix, a 4-byte value and one or two
 * trailing bytes, and frame() appends the frame CRC. float_bytes yields a float's bit pattern
 * lowest byte first, so the special patterns can be checked against their nominal floats. The
 * mode1 and mode2 tables feed parse_mode1_live and parse_mode2_live and compare the marker, the
 * measured value when no marker is expected, and the extra field. The failures table expects a
 * ProtocolError with an exact message for every damaged or short frame.
 */
#include "protocol/frame.h"
#include "protocol/live_frame.h"

#include <QTest>

#include <bit>
#include <cmath>

using namespace orvalis;

// Registers std::optional<LiveMarker> so it can be a QTest data column; the data functions and
// QFETCH in mode1 and mode2 need it.
Q_DECLARE_METATYPE(std::optional<LiveMarker>)

namespace {

QByteArray coating_frame(QByteArrayView value, int substrate)
{
    // Body layout is the 8-byte prefix, the value bytes, then one substrate byte. The value's
    // length is not checked, so callers pass exactly 4 bytes. char(substrate) keeps only the low
    // byte, so 0xFF stays 0xFF.
    return frame(LIVE_MODE1_PREFIX.toByteArray() + value.toByteArray() + char(substrate));
}

QByteArray hardness_frame(QByteArrayView value, int scale_a, int scale_b)
{
    QByteArray body = LIVE_MODE2_PREFIX.toByteArray() + value.toByteArray() + char(scale_a) + char(scale_b);
    // Pads the body to LIVE_MODE2_FRAME_SIZE - 2, so the 2 CRC bytes that frame() adds make it
    // exactly LIVE_MODE2_FRAME_SIZE, which mode2() asserts. With the prefix's length 0x00F0, that
    // is 250 - 2 = 248 body bytes.
    for (int i = 0; body.size() < LIVE_MODE2_FRAME_SIZE - 2; ++i)
        body.append(char(0x5A ^ i)); // the bytes nobody reads are not zero
    return frame(body);
}

QByteArray float_bytes(float f)
{
    // bit_cast copies the bit pattern unchanged, so subnormals and the special patterns survive
    // exactly. The loop then emits it little-endian, so 50.0f becomes 00 00 48 42, the same bytes
    // as `fifty` in mode2_data.
    const auto bits = std::bit_cast<quint32>(f);
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((bits >> (8 * i)) & 0xFF));
    return b;
}

// An empty optional: the row expects an ordinary number, and its measured value is compared.
const std::optional<LiveMarker> NUMBER;
const std::optional<LiveMarker> CHANGED = LiveMarker::ParameterChange;
const std::optional<LiveMarker> OVER = LiveMarker::OverRange;

} // namespace

class TestLiveFrame : public QObject {
    Q_OBJECT
private slots:
    void constants();
    void mode1_data();
    void mode1();
    void mode2_data();
    void mode2();
    void failures_data();
    void failures();
};

void TestLiveFrame::constants()
{
    // Each special pattern is the float nearest to its nominal value.
    const struct {
        QByteArrayView bytes;
        float nominal;
    } specials[] = {{PARAM_CHANGE, 1.4e28f}, {INF_NEGATIVE, 1.5e28f}, {INF_POSITIVE, 1.6e28f}, {OVER_RANGE, 1.7e28f}};
    for (const auto& s : specials)
        QCOMPARE(s.bytes.toByteArray(), float_bytes(s.nominal));
    QCOMPARE(SPECIAL_VALUES.size(), std::size_t(4));
    QCOMPARE(LIVE_MODE1_PREFIX.toByteArray(), QByteArray::fromHex("AB44000000000500"));
    QCOMPARE(LIVE_MODE2_PREFIX.toByteArray(), QByteArray::fromHex("AB4400000000F000"));
    // Frame size is the little-endian length at offset 6 plus 10. That gives 0x0005 + 10 = 15 for
    // mode 1 and 0x00F0 + 10 = 250 for mode 2.
    QCOMPARE(LIVE_MODE1_FRAME_SIZE, qsizetype(le16(LIVE_MODE1_PREFIX.toByteArray(), 6) + 10));
    QCOMPARE(LIVE_MODE2_FRAME_SIZE, qsizetype(le16(LIVE_MODE2_PREFIX.toByteArray(), 6) + 10));
    QCOMPARE(live_marker_text(LiveMarker::ParameterChange), "parameter-change");
    QCOMPARE(live_marker_text(LiveMarker::OverRange), "over-range");
}

void TestLiveFrame::mode1_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<std::optional<LiveMarker>>("marker");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<int>("extra");

    // Written out in full, CRC included, so the parser is checked against fixed bytes rather than
    // against frame(). The value bytes 2C 01 00 00 read little-endian as 300, and the substrate
    // byte is 01.
    QTest::newRow("30.0 um on Fe") << QByteArray::fromHex("AB 44 00 00 00 00 05 00 2C 01 00 00 01 6D CB") << NUMBER
                                   << 300 << 1;
    // E7 FF FF FF gives -25, so the value is read as a signed two's-complement number.
    QTest::newRow("-2.5 um on NFe") << QByteArray::fromHex("AB 44 00 00 00 00 05 00 E7 FF FF FF 02 C8 32")
                                    << NUMBER << -25 << 2;
    QTest::newRow("parameter change") << QByteArray::fromHex("AB 44 00 00 00 00 05 00 1D F2 34 6E 00 8F 25")
                                      << CHANGED << 0 << 0;
    // Marker rows expect extra 0 even when the substrate byte is 2 or 0x7F, so the parsed extra is
    // cleared whenever a special pattern is found.
    QTest::newRow("parameter change, substrate set") << coating_frame(PARAM_CHANGE, 2) << CHANGED << 0 << 0;
    QTest::newRow("over range") << coating_frame(OVER_RANGE, 1) << OVER << 0 << 0;
    // Both infinities report OverRange, the same marker as the over-range pattern.
    QTest::newRow("negative infinity") << coating_frame(INF_NEGATIVE, 2) << OVER << 0 << 0;
    QTest::newRow("positive infinity") << coating_frame(INF_POSITIVE, 0x7F) << OVER << 0 << 0;
    // One byte away from a pattern is an ordinary number.
    QTest::newRow("near a pattern") << coating_frame(QByteArray::fromHex("1DF2346F"), 1) << NUMBER
                                    << qint32(0x6F34F21D) << 1;
    QTest::newRow("pattern bytes reversed") << coating_frame(QByteArray::fromHex("6E5BB848"), 2) << NUMBER
                                            << qint32(0x48B85B6E) << 2;
    // The two qint32 extremes decode as plain numbers, not as markers.
    QTest::newRow("largest") << coating_frame(QByteArray::fromHex("FFFFFF7F"), 1) << NUMBER << qint32(0x7FFFFFFF) << 1;
    QTest::newRow("smallest") << coating_frame(QByteArray::fromHex("00000080"), 2) << NUMBER
                              << qint32(-0x7FFFFFFF - 1) << 2;
    // A zero value with substrate 0xFF decodes as it stands; the substrate byte is passed through,
    // not range-checked.
    QTest::newRow("zero, unknown substrate") << coating_frame(QByteArray(4, '\0'), 0xFF) << NUMBER << 0 << 0xFF;
    // The prefix still declares a 5-byte payload, yet this frame carries two spare 7A bytes before
    // its CRC. It is accepted because value and substrate are read at fixed offsets and the CRC
    // sits at the frame's real end.
    QTest::newRow("longer frame read by its fields")
        << frame(LIVE_MODE1_PREFIX.toByteArray() + QByteArray::fromHex("0A000000 02 7A7A")) << NUMBER << 10
        << 2;
}

void TestLiveFrame::mode1()
{
    QFETCH(QByteArray, frame);
    QFETCH(std::optional<LiveMarker>, marker);
    QFETCH(qint32, value);
    QFETCH(int, extra);
    const Mode1Live got = parse_mode1_live(frame);
    // measured is read only for plain numbers, because std::get throws when the variant holds a
    // different alternative.
    QCOMPARE(got.marker(), marker);
    if (!marker)
        QCOMPARE(std::get<std::int32_t>(got.measured), value);
    QCOMPARE(got.extra, extra);
}

void TestLiveFrame::mode2_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<std::optional<LiveMarker>>("marker");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("extra");

    const QByteArray fifty = QByteArray::fromHex("00004842");
    QTest::newRow("50.0, scale 3 + 0") << hardness_frame(fifty, 3, 0) << NUMBER << 50.0 << 3;
    // The two scale bytes are added, not combined into one 16-bit number. 1 + 2 gives 3 rather
    // than 0x0201, and 255 + 255 gives 510.
    QTest::newRow("50.0, scale 1 + 2, not 0x0201") << hardness_frame(fifty, 1, 2) << NUMBER << 50.0 << 3;
    QTest::newRow("scale 255 + 255") << hardness_frame(fifty, 0xFF, 0xFF) << NUMBER << 50.0 << 510;
    // The float's exact value widened to double is 45.29999923706055, not 45.3. The exact
    // comparison in mode2() shows that no rounding is applied on the way.
    QTest::newRow("45.3 as the float holds it") << hardness_frame(QByteArray::fromHex("33333542"), 7, 0) << NUMBER
                                                << 45.29999923706055 << 7;
    QTest::newRow("negative") << hardness_frame(float_bytes(-0.125f), 0, 4) << NUMBER << -0.125 << 4;
    // The smallest subnormal must come back unchanged, so the conversion keeps denormals rather
    // than flushing them to zero.
    QTest::newRow("smallest subnormal") << hardness_frame(QByteArray::fromHex("01000000"), 1, 0) << NUMBER
                                        << double(std::numeric_limits<float>::denorm_min()) << 1;
    // As in mode 1, marker rows expect extra 0 whatever the scale bytes hold.
    QTest::newRow("parameter change") << hardness_frame(PARAM_CHANGE, 3, 4) << CHANGED << 0.0 << 0;
    QTest::newRow("over range") << hardness_frame(OVER_RANGE, 3, 4) << OVER << 0.0 << 0;
    QTest::newRow("negative infinity") << hardness_frame(INF_NEGATIVE, 1, 0) << OVER << 0.0 << 0;
    QTest::newRow("positive infinity") << hardness_frame(INF_POSITIVE, 0, 1) << OVER << 0.0 << 0;
    QTest::newRow("near a pattern") << hardness_frame(QByteArray::fromHex("48B85B6F"), 2, 0) << NUMBER
                                    << double(std::bit_cast<float>(quint32(0x6F5BB848))) << 2;
}

void TestLiveFrame::mode2()
{
    QFETCH(QByteArray, frame);
    QFETCH(std::optional<LiveMarker>, marker);
    QFETCH(double, value);
    QFETCH(int, extra);
    // Guards the helper: every row must be exactly one full mode-2 frame before the parser sees
    // it.
    QCOMPARE(frame.size(), LIVE_MODE2_FRAME_SIZE);
    const Mode2Live got = parse_mode2_live(frame);
    QCOMPARE(got.marker(), marker);
    if (!marker) {
        // Exactly, not within QCOMPARE's tolerance for doubles.
        const double measured = std::get<double>(got.measured);
        QVERIFY2(measured == value, qPrintable(QString::number(measured, 'g', 17)));
    }
    QCOMPARE(got.extra, extra);
}

void TestLiveFrame::failures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");

    const QByteArray good1 = QByteArray::fromHex("AB 44 00 00 00 00 05 00 2C 01 00 00 01 6D CB");
    const QByteArray good2 = hardness_frame(QByteArray::fromHex("00004842"), 3, 0);
    const struct {
        int mode;
        QByteArray good;
    } goods[] = {{1, good1}, {2, good2}};
    for (const auto& g : goods) {
        QByteArray bad_crc = g.good;
        // Byte 9 lies inside the value field, past the header, so only the CRC can catch this
        // change.
        bad_crc[9] = char(bad_crc[9] ^ 0x01);
        QTest::addRow("mode %d: value bit flipped", g.mode) << g.mode << bad_crc << "CRC mismatch";
        const qsizetype n = g.good.size();
        // Exchanging the two CRC bytes keeps their values but not their order, so the CRC's byte
        // order is checked.
        QTest::addRow("mode %d: CRC swapped", g.mode)
            << g.mode << g.good.chopped(2) + g.good.right(1) + g.good.sliced(n - 2, 1) << "CRC mismatch";
        // A missing or extra byte changes what sits in the last two positions, so both cases fail
        // the CRC check rather than a length check.
        QTest::addRow("mode %d: one byte missing", g.mode) << g.mode << g.good.chopped(1) << "CRC mismatch";
        QTest::addRow("mode %d: trailing byte", g.mode)
            << g.mode << g.good + QByteArray::fromHex("01") << "CRC mismatch";
        QByteArray start = g.good;
        start[0] = char(0xAA);
        // The start byte becomes 0xAA while frame() recomputes the CRC, so only the header check
        // can refuse it. The 3-byte and empty inputs below are reported as header faults too.
        QTest::addRow("mode %d: start byte", g.mode) << g.mode << frame(start.chopped(2)) << "invalid frame header";
        QTest::addRow("mode %d: 3 bytes", g.mode) << g.mode << g.good.first(3) << "invalid frame header";
        QTest::addRow("mode %d: empty", g.mode) << g.mode << QByteArray() << "invalid frame header";
        // A special pattern does not excuse a bad CRC.
        QByteArray special = g.mode == 1 ? coating_frame(OVER_RANGE, 1) : hardness_frame(OVER_RANGE, 1, 1);
        // XOR 0x10 flips one bit of the final CRC byte, leaving the special pattern itself intact.
        special[special.size() - 1] = char(special.back() ^ 0x10);
        QTest::addRow("mode %d: over range, bad CRC", g.mode) << g.mode << special << "CRC mismatch";
    }
    // Well-formed frames too short for their fields.
    QTest::newRow("mode 1: 12 bytes") << 1 << frame(LIVE_MODE1_PREFIX.toByteArray() + "\x01\x02")
                                      << "live frame length 12; expected at least 13";
    // These frames have valid CRCs but are too short, so the length check reports them. The
    // required minima, 13 and 14, equal the end of the last field read: 8 + 4 + 1 substrate byte,
    // or 8 + 4 + 2 scale bytes. A bare AB 44 plus its CRC, 4 bytes, gets past the header and CRC
    // checks and reaches the same length check.
    QTest::newRow("mode 1: 4 bytes") << 1 << frame(QByteArray::fromHex("AB44"))
                                     << "live frame length 4; expected at least 13";
    QTest::newRow("mode 2: 13 bytes") << 2 << frame(LIVE_MODE2_PREFIX.toByteArray() + "\x01\x02\x03")
                                      << "live frame length 13; expected at least 14";
}

void TestLiveFrame::failures()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    // Any ProtocolError lands in the catch and its message is matched exactly; any other exception
    // type escapes and fails the row.
    try {
        if (mode == 1)
            parse_mode1_live(frame);
        else
            parse_mode2_live(frame);
        QFAIL("a bad frame was accepted");
    } catch (const ProtocolError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

// Runs without an application object, since the parsers need no event loop.
QTEST_APPLESS_MAIN(TestLiveFrame)
#include "tst_live_frame.moc"
