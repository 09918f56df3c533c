/*
 * Checks the framing layer byte for byte: the CRC16 routine, each request builder against a fixed
 * hex frame, the range limits on memory reads, and verify's handling of short, malformed or
 * corrupted replies. Frames built by the builders are fed straight back into verify, so the
 * builder and the checker are exercised against each other.
 */
#include "protocol/frame.h"
#include "protocol/identity.h"
#include "protocol/replies.h"

#include <QTest>

using namespace orvalis;

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void crc();
    void requests_data();
    void requests();
    void refusesValuesThatDoNotFit_data();
    void refusesValuesThatDoNotFit();
    void verifyFailures_data();
    void verifyFailures();
    void verifyCutsToExpectedSize();
};

void TestFrame::crc()
{
    // The nine-digit check string "123456789" must give 0x4B37.
    QCOMPARE(crc16(QByteArray("123456789")), std::uint16_t(0x4B37));
    QCOMPARE(crc16(QByteArray()), std::uint16_t(0xFFFF));
    // frame appends two CRC bytes after the payload, so six bytes become eight; the result is the
    // identity request used below.
    QCOMPARE(frame(QByteArray::fromHex("AB2005001200")), QByteArray::fromHex("AB2005001200946B"));
}

void TestFrame::requests_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("identity") << identity_request() << QByteArray::fromHex("AB2005001200946B");
    QTest::newRow("units") << units_request() << QByteArray::fromHex("AB2061007800A5FB");
    QTest::newRow("counts") << counts_request() << QByteArray::fromHex("AB200F0008009CD3");
    QTest::newRow("version") << version_request() << QByteArray::fromHex("AB200C0002009A37");
    // QByteArray::fromHex skips the spaces, which only set the CRC apart from the rest of the
    // frame.
    QTest::newRow("production info") << legacy_identity_request() << QByteArray::fromHex("AB41000000001400 55C4");
    // The address 0x80000000 is laid out low byte first as 00 00 00 80, and the count 256 as 00
    // 01.
    QTest::newRow("record packet") << memory_read(0x80000000LL, 256) << QByteArray::fromHex("AB41000000800001 9AEC");
}

void TestFrame::requests()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
    // Each built request is itself a well-formed frame, so verify with its own length returns it
    // unchanged.
    QCOMPARE(verify(built, built.size()), built);
}

void TestFrame::refusesValuesThatDoNotFit_data()
{
    QTest::addColumn<qint64>("address");
    QTest::addColumn<qint64>("count");
    // Addresses must fit in 32 unsigned bits and counts in 16; one past either limit, or any
    // negative value, must throw.
    QTest::newRow("address 2^32") << (qint64(1) << 32) << qint64(1);
    QTest::newRow("count 65536") << qint64(0) << qint64(65536);
    QTest::newRow("negative address") << qint64(-1) << qint64(1);
    QTest::newRow("negative count") << qint64(0) << qint64(-1);
}

void TestFrame::refusesValuesThatDoNotFit()
{
    QFETCH(qint64, address);
    QFETCH(qint64, count);
    // Both read builders must enforce the same limits.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, memory_read(address, count));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, dynamic_read(address, count));
}

void TestFrame::verifyFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<QString>("text");
    // A valid reply of 2 header bytes, 22 payload bytes and 2 CRC bytes, 26 bytes in all.
    const QByteArray good = frame(QByteArray::fromHex("AB20") + QByteArray(22, '\x11'));
    // The length check comes first: this reply also has a bad start byte, but the expected message
    // is about its length.
    QTest::newRow("short, bad start byte too") << QByteArray(12, '\xAC') << qint64(26)
                                               << "reply length 12; expected 26";
    // An expected size of -1 selects the one-argument verify, which rejects three bytes as a
    // header.
    QTest::newRow("3 bytes, no size") << QByteArray::fromHex("AB2000") << qint64(-1) << "invalid frame header";
    QByteArray wrongStart = good;
    wrongStart[0] = char(0xAC);
    QTest::newRow("wrong start byte") << wrongStart << qint64(26) << "invalid frame header";
    QByteArray swapped = good;
    std::swap(swapped[24], swapped[25]);
    // Swapping two equal bytes would leave the frame valid, so this row is added only when the two
    // CRC bytes differ.
    if (swapped[24] != swapped[25])
        QTest::newRow("CRC high byte first") << swapped << qint64(26) << "CRC mismatch";
    QByteArray flipped = good;
    flipped[5] = char(flipped[5] ^ 0x01);
    QTest::newRow("payload bit flipped") << flipped << qint64(26) << "CRC mismatch";
}

void TestFrame::verifyFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, expected);
    QFETCH(QString, text);
    try {
        if (expected < 0)
            verify(reply);
        else
            verify(reply, expected);
        // Reached only when verify returned normally instead of throwing.
        QFAIL("verify accepted a bad reply");
    } catch (const ProtocolError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

void TestFrame::verifyCutsToExpectedSize()
{
    const QByteArray good = frame(QByteArray::fromHex("AB20") + QByteArray(22, '\x42'));
    const QByteArray longer = good + QByteArray::fromHex("01020304");
    // Bytes past the expected 26 are dropped, and an expected size of 0 behaves like passing no
    // size.
    QCOMPARE(verify(longer, 26), good);
    QCOMPARE(verify(good, 0), good);
    QCOMPARE(verify(good), good);
}

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
