/*
 * Checks the reply decoders for identity, production information, version, unit list, group and
 * record counts, and memory reads. Fixed reply constants and builder functions produce well-formed
 * frames. patched rewrites chosen body bytes and recomputes the frame CRC, so one field can be
 * made wrong without tripping the CRC. run_decoder maps a decoder name to its call, so pairTests
 * and failures can walk one table across all decoders. Accepted replies are compared field by
 * field, and refused ones must throw ProtocolError with an exact message. The length is checked
 * before the header, and the header before the frame CRC.
 */
#include "protocol/frame.h"
#include "protocol/identity.h"
#include "protocol/replies.h"

#include <QHash>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <utility>

using namespace orvalis;

namespace {

const QByteArray IDENTITY =
    QByteArray::fromHex("AB 20 05 00 12 00 A5 00 00 00 00 00 4E 61 BC 00 65 00 00 00 05 01 82 00 23 59");
// Serial 87654321, meter 202; the object's own CRC is 39 11.
const QByteArray PRODUCTION_INFO =
    QByteArray::fromHex("AB41000000001400 010203040506 B17F3905 CA000000 0A0B0C0D 3911 E933");
const QByteArray VERSION = QByteArray::fromHex("AB200C000200 8300 4A46");
const QByteArray COUNTS = QByteArray::fromHex("AB200F000800 03000000 78000000 B341");

// `reply` with some bytes replaced and its frame CRC made right again.
QByteArray patched(const QByteArray& reply, std::initializer_list<std::pair<int, int>> changes)
{
    // Indices count into the body without its 2 CRC bytes, and a later change to the same index
    // overwrites an earlier one.
    QByteArray body = reply.chopped(2);
    for (const auto& [at, value] : changes)
        body[at] = char(value);
    return frame(body);
}

QByteArray units_reply()
{
    // Six header bytes, then UNIT_COUNT little-endian 16-bit unit numbers, then the CRC that
    // frame() adds.
    QByteArray body = QByteArray::fromHex("AB2061007800");
    for (int i = 0; i < UNIT_COUNT; ++i) {
        // For i = 2 the unit is 0x0201, stored as 01 02. Every i with i % 7 == 3 (3, 10, 17, …)
        // gives 0, so the decoder must keep zero entries.
        const int unit = (i % 7 == 3) ? 0 : 0x0100 * i + 1; // zeros among them on purpose
        body.append(char(unit & 0xFF));
        body.append(char(unit >> 8));
    }
    return frame(body);
}

QByteArray memory_reply(quint32 address, int count)
{
    // Reply layout is AB 41, a 4-byte address, a 2-byte count and then the data, all
    // little-endian. The data therefore starts at offset 8, which memoryPayload checks with
    // reply.mid(8, count).
    QByteArray body = QByteArray::fromHex("AB41");
    for (int i = 0; i < 4; ++i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body.append(char(count & 0xFF));
    body.append(char(count >> 8));
    // Since 37 is odd, the 256 positions of a full packet get 256 different bytes, so a payload
    // cut at the wrong offset shows in its first or last byte. Byte 0 is 11, and byte 35 is (35 *
    // 37 + 11) & 0xFF = 26.
    for (int i = 0; i < count; ++i)
        body.append(char((i * 37 + 11) & 0xFF));
    return frame(body);
}

// Runs one decoder by name so that the failure tables can cover them all.
void run_decoder(const QString& decoder, const QByteArray& reply)
{
    // Built once, on the first call. The memory decoder is fixed at 36 bytes to match
    // memory_reply(…, 36) in the tables.
    static const QHash<QString, std::function<void(const QByteArray&)>> decoders = {
        {"identity", [](const QByteArray& r) { parse_identity(r); }},
        {"legacy", [](const QByteArray& r) { parse_legacy_identity(r); }},
        {"version", [](const QByteArray& r) { parse_version(r); }},
        {"units", [](const QByteArray& r) { parse_units(r); }},
        {"counts", [](const QByteArray& r) { parse_group_record_counts(r); }},
        {"memory 36", [](const QByteArray& r) { parse_memory_payload(r, 36); }},
    };
    // An unknown name yields an empty std::function. Calling it throws std::bad_function_call
    // rather than ProtocolError, so the row fails outright.
    decoders.value(decoder)(reply);
}

} // namespace

class TestReplies : public QObject {
    Q_OBJECT
private slots:
    void identity_data();
    void identity();
    void legacyIdentity();
    void version();
    void counts_data();
    void counts();
    void units();
    void memoryPayload_data();
    void memoryPayload();
    void memoryPayloadRefusesCountsThatDoNotFit();
    void pairTests_data();
    void pairTests();
    void failures_data();
    void failures();
};

void TestReplies::identity_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<quint32>("meter");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("firmware");
    QTest::newRow("example") << IDENTITY << 12345678u << 101u << 5 << 1 << 130;
    // Trailing bytes after the CRC are ignored, because the decoder checks only its expected
    // length and the CRC at that length.
    QTest::newRow("longer reply, tail ignored") << IDENTITY + QByteArray::fromHex("FFFFFF") << 12345678u << 101u
                                                << 5 << 1 << 130;
    // Each field at its top value checks widths and signedness: 32-bit serial and meter numbers,
    // 8-bit category and function code, and a 16-bit firmware number.
    QTest::newRow("all fields at their maximum")
        << frame(QByteArray::fromHex("AB2005001200A5 0102030405 FFFFFFFF FEFFFFFF FF FE FFFF")) << 0xFFFFFFFFu
        << 0xFFFFFFFEu << 0xFF << 0xFE << 0xFFFF;
    // Bytes 20 and 21 hold the category and the function code. A value of 0 must still come back
    // as a present optional, not a missing one.
    QTest::newRow("category and function zero")
        << patched(IDENTITY, {{20, 0}, {21, 0}}) << 12345678u << 101u << 0 << 0 << 130;
}

void TestReplies::identity()
{
    QFETCH(QByteArray, reply);
    QFETCH(quint32, serial);
    QFETCH(quint32, meter);
    QFETCH(int, category);
    QFETCH(int, function);
    QFETCH(int, firmware);
    const Identity id = parse_identity(reply);
    QCOMPARE(id.serial_number, serial);
    QCOMPARE(id.meter_number, meter);
    QCOMPARE(id.firmware, std::uint16_t(firmware));
    QVERIFY(id.software_category.has_value());
    QVERIFY(id.function_code.has_value());
    QCOMPARE(int(*id.software_category), category);
    QCOMPARE(int(*id.function_code), function);
}

void TestReplies::legacyIdentity()
{
    // The production-information reply has no firmware, category or function code, so the legacy
    // identity leaves firmware at 0 and both optionals empty.
    const Identity id = parse_legacy_identity(PRODUCTION_INFO);
    QCOMPARE(id.serial_number, 87654321u);
    QCOMPARE(id.meter_number, 202u);
    QCOMPARE(id.firmware, std::uint16_t(0));
    QVERIFY(!id.function_code.has_value());
    QVERIFY(!id.software_category.has_value());
    // Five extra bytes do not change the result; comparing whole Identity values covers every
    // field at once.
    QCOMPARE(parse_legacy_identity(PRODUCTION_INFO + QByteArray(5, '\x01')), id);
}

void TestReplies::version()
{
    QCOMPARE(parse_version(VERSION), std::uint16_t(131));
    // Bytes 6 and 7 form the version as an unsigned 16-bit number, so FF FF reads as 65535.
    QCOMPARE(parse_version(patched(VERSION, {{6, 0xFF}, {7, 0xFF}})), std::uint16_t(65535));
}

void TestReplies::counts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<quint32>("named");
    QTest::addColumn<quint32>("records");
    QTest::newRow("example") << COUNTS << 3u << 120u;
    // Only bytes 6 and 10 need patching, because the upper bytes of both counts are already zero
    // in COUNTS.
    QTest::newRow("none") << patched(COUNTS, {{6, 0}, {10, 0}}) << 0u << 0u;
    // Named sets are at bytes 6–9 and records at 10–13, little-endian. 0xFFFFFFFF and 0x80000000
    // show that both are read unsigned.
    QTest::newRow("unsigned maximum")
        << patched(COUNTS, {{6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0xFF}, {10, 0x00}, {11, 0x00}, {12, 0x00}, {13, 0x80}})
        << 0xFFFFFFFFu << 0x80000000u;
}

void TestReplies::counts()
{
    QFETCH(QByteArray, reply);
    QFETCH(quint32, named);
    QFETCH(quint32, records);
    const GroupRecordCounts c = parse_group_record_counts(reply);
    QCOMPARE(c.named_sets, named);
    QCOMPARE(c.records, records);
}

void TestReplies::units()
{
    const QList<std::uint16_t> units = parse_units(units_reply());
    QCOMPARE(units.size(), UNIT_COUNT);
    for (int i = 0; i < UNIT_COUNT; ++i)
        QCOMPARE(units[i], std::uint16_t((i % 7 == 3) ? 0 : 0x0100 * i + 1));

    // 120 zero bytes fill exactly the UNIT_COUNT two-byte entries, and all of them come back as 0
    // rather than being dropped.
    QByteArray zeros = QByteArray::fromHex("AB2061007800") + QByteArray(120, '\0');
    const QList<std::uint16_t> none = parse_units(frame(zeros));
    QCOMPARE(none, QList<std::uint16_t>(UNIT_COUNT, 0));
}

void TestReplies::memoryPayload_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("count");
    const QByteArray packet = memory_reply(0x80000000u, 256);
    QTest::newRow("256-byte packet") << packet << qint64(256);
    QTest::newRow("36-byte block") << memory_reply(0x10000u, 36) << qint64(36);
    QTest::newRow("longer reply, tail ignored") << memory_reply(0x10000u, 36) + "xyz" << qint64(36);
    // A count of 0 yields an empty payload; memoryPayload skips its first and last byte checks for
    // this row.
    QTest::newRow("nothing asked") << memory_reply(0, 0) << qint64(0);
    // The reply code, the address and the count field, set to 0x0200 = 512, are all changed, yet
    // the payload is still 256 bytes. Only the count passed by the caller decides what is
    // returned.
    QTest::newRow("echoed fields not checked") << patched(packet, {{1, 0x20}, {2, 0x55}, {6, 0x00}, {7, 0x02}})
                                               << qint64(256);
}

void TestReplies::memoryPayload()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, count);
    const QByteArray payload = parse_memory_payload(reply, count);
    QCOMPARE(payload.size(), count);
    QCOMPARE(payload, reply.mid(8, count));
    if (count > 0) {
        QCOMPARE(payload.front(), char(11));
        // For count 36 the last byte is 26, which shows the slice ends where the caller's count
        // says.
        QCOMPARE(payload.back(), char(((count - 1) * 37 + 11) & 0xFF));
    }
}

void TestReplies::memoryPayloadRefusesCountsThatDoNotFit()
{
    const QByteArray reply = memory_reply(0, 36);
    // Negative counts and 65536, far beyond the 36 bytes present, throw std::out_of_range rather
    // than ProtocolError, so they stay out of the failures table.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_memory_payload(reply, -1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_memory_payload(reply, -8));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, parse_memory_payload(reply, 65536));
}

// Each pair test refuses a reply only when both of its bytes are wrong.
void TestReplies::pairTests_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text"); // empty: accepted

    struct Case {
        const char* decoder;
        QByteArray reply;
        int first_at, first_wrong, second_at, second_wrong;
        const char* text;
    };
    // Each case gives two body offsets and a wrong value for each. Its four rows check that either
    // byte alone is tolerated and that only both together raise the decoder's message.
    const Case cases[] = {
        {"identity", IDENTITY, 2, 6, 6, 0x00, "key information selector mismatch"},
        {"legacy", PRODUCTION_INFO, 2, 1, 6, 21, "production information mismatch"},
        {"version", VERSION, 1, 0x21, 4, 3, "version response mismatch"},
        {"units", units_reply(), 2, 98, 4, 119, "unit response mismatch"},
        {"counts", COUNTS, 2, 14, 4, 9, "count response mismatch"},
    };
    for (const Case& c : cases) {
        const QString d = c.decoder;
        // An empty text means the reply must be accepted.
        QTest::addRow("%s: as sent", c.decoder) << d << c.reply << QString();
        QTest::addRow("%s: first byte wrong", c.decoder) << d << patched(c.reply, {{c.first_at, c.first_wrong}})
                                                         << QString();
        QTest::addRow("%s: second byte wrong", c.decoder)
            << d << patched(c.reply, {{c.second_at, c.second_wrong}}) << QString();
        QTest::addRow("%s: both wrong", c.decoder)
            << d << patched(c.reply, {{c.first_at, c.first_wrong}, {c.second_at, c.second_wrong}})
            << QString(c.text);
    }
    // Only the low bytes of the echoed fields count.
    QTest::newRow("identity: selector 0x0105, no marker")
        << "identity" << patched(IDENTITY, {{3, 0x01}, {6, 0x00}}) << QString();
    // Bytes 3 and 5 are the high bytes of the count and selector fields, and only the low bytes 2
    // and 4 are compared, so this reply is accepted. The identity row above works the same way
    // with byte 3.
    QTest::newRow("counts: count 0x0108, selector 0x010F") << "counts" << patched(COUNTS, {{3, 1}, {5, 1}})
                                                           << QString();
    // The expected values move into the high bytes and zeros go into the low bytes. Both compared
    // bytes are now wrong, so the reply is refused.
    QTest::newRow("units: selector 0x6100 and count 0x7800")
        << "units" << patched(units_reply(), {{2, 0}, {3, 0x61}, {4, 0}, {5, 0x78}}) << "unit response mismatch";
}

void TestReplies::pairTests()
{
    QFETCH(QString, decoder);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    try {
        run_decoder(decoder, reply);
        // If a row that expects acceptance throws, the catch compares the message with an empty
        // text and the row fails.
        QVERIFY2(text.isEmpty(), "a reply with both bytes wrong was accepted");
    } catch (const ProtocolError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

void TestReplies::failures_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    const QByteArray wrong_legacy_object = patched(PRODUCTION_INFO, {{14, 0x4F}}); // serial changed, object CRC kept
    QTest::newRow("legacy: object CRC") << "legacy" << wrong_legacy_object << "production information CRC mismatch";
    // Storing the object CRC's two bytes in reverse order is refused, so its byte order is
    // checked.
    QTest::newRow("legacy: object CRC swapped") << "legacy" << patched(PRODUCTION_INFO, {{26, 0x11}, {27, 0x39}})
                                                << "production information CRC mismatch";
    // The pair bytes and the object CRC are both wrong here, and the pair error is reported. The
    // pair test therefore runs before the object CRC check.
    QTest::newRow("legacy: pair test before object CRC")
        << "legacy" << patched(wrong_legacy_object, {{2, 1}, {6, 21}}) << "production information mismatch";

    const struct {
        const char* decoder;
        QByteArray reply;
    } good[] = {
        {"identity", IDENTITY}, {"legacy", PRODUCTION_INFO}, {"version", VERSION},
        {"units", units_reply()}, {"counts", COUNTS}, {"memory 36", memory_reply(0x10000u, 36)},
    };
    for (const auto& g : good) {
        const QString d = g.decoder;
        // Each decoder needs at least the length n of its good reply. The messages quote n - 1, 0
        // and n - 2 against that n.
        const qsizetype n = g.reply.size();
        QTest::addRow("%s: one byte short", g.decoder)
            << d << g.reply.chopped(1) << QString("reply length %1; expected %2").arg(n - 1).arg(n);
        QTest::addRow("%s: empty", g.decoder) << d << QByteArray() << QString("reply length 0; expected %1").arg(n);
        // Length comes first: a short reply that also fails every other test reports its length.
        QByteArray garbage(n - 2, '\x00');
        QTest::addRow("%s: short and all wrong", g.decoder)
            << d << garbage << QString("reply length %1; expected %2").arg(n - 2).arg(n);
        QByteArray start = g.reply;
        // The CRC is not recomputed, yet the header message is expected, so the header is checked
        // before the CRC.
        start[0] = char(0xAC);
        QTest::addRow("%s: start byte", g.decoder) << d << start << "invalid frame header";
        QByteArray flipped = g.reply;
        // n - 3 is the last byte before the two CRC bytes.
        flipped[n - 3] = char(flipped[n - 3] ^ 0x40);
        QTest::addRow("%s: data bit flipped", g.decoder) << d << flipped << "CRC mismatch";
        QTest::addRow("%s: CRC swapped", g.decoder)
            << d << g.reply.chopped(2) + g.reply.right(1) + g.reply.sliced(n - 2, 1) << "CRC mismatch";
        // The CRC check covers exactly the expected length, not the longer reply.
        QTest::addRow("%s: CRC at the end of a longer reply", g.decoder)
            << d << frame(g.reply.chopped(2) + "ab") << "CRC mismatch";
    }
}

void TestReplies::failures()
{
    QFETCH(QString, decoder);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    try {
        run_decoder(decoder, reply);
        QFAIL("the decoder accepted a bad reply");
    } catch (const ProtocolError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

// Runs without an application object; the decoders need no event loop.
QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
