// Live frames cut out of the reader's chunks as they come: noise, splits, bursts, bad CRCs,
// lost bytes, and a handler that takes frames again from inside its own handling.
#include "core/live_buffer.h"
#include "live_frames.h"

#include <QTest>

#include <cstring>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// A byte of the value lost on the way: the frame is one byte short.
QByteArray byte_lost(QByteArray frame)
{
    return frame.remove(9, 1);
}

// Takes the chunks one at a time. After each chunk, it takes out every complete frame with the
// workflow's prefix before the next chunk arrives, and returns the described events in order.
QStringList feed(LiveBuffer& buffer, Workflow workflow, const QList<QByteArray>& chunks)
{
    QStringList events;
    for (const QByteArray& chunk : chunks) {
        buffer.append(chunk);
        while (const auto frame = buffer.take_frame(live_prefix(workflow))) {
            const LiveEvent event = decode_live_frame(workflow, *frame);
            // An invalid frame goes back through return_unchecked. The byte-lost rows expect the
            // frame behind it to be found, so the bytes it swallowed are examined again.
            if (event.kind == LiveEvent::Kind::Invalid)
                buffer.return_unchecked(*frame); // as the page does
            events << describe_live(event);
        }
    }
    return events;
}

// Makes one chunk per byte, the finest split a link can deliver.
QList<QByteArray> bytewise(const QByteArray& bytes)
{
    QList<QByteArray> out;
    for (char c : bytes)
        out << QByteArray(1, c);
    return out;
}

} // namespace

class TestLiveBuffer : public QObject {
    Q_OBJECT
private slots:
    void chunks_data();
    void chunks();
    void typedValues_data();
    void typedValues();
    void aBurstOfAHundredFrames();
    void aHandlerTakingFramesInsideItsOwnHandlingSeesEachFrameOnce();
};

// Workflow is an int, 1 for coating and 2 for hardness. Events are describe_live texts,
// value/extra for values, and left holds the bytes still buffered once every chunk is in.
void TestLiveBuffer::chunks_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("left");

    const QByteArray a = coating_frame(300, 1);
    const QByteArray b = coating_frame(-25, 2);
    const QByteArray noise = QByteArray::fromHex("0012AB4400FF");
    constexpr int C = 1;
    constexpr int H = 2;

    QTest::newRow("one frame") << C << QList<QByteArray>{a} << QStringList{"300/1"} << QByteArray();
    QTest::newRow("noise in front") << C << QList<QByteArray>{noise + a} << QStringList{"300/1"} << QByteArray();
    QTest::newRow("two frames in one chunk, in order")
        << C << QList<QByteArray>{a + b} << QStringList{"300/1", "-25/2"} << QByteArray();
    QTest::newRow("split after the prefix") << C << QList<QByteArray>{a.first(8), a.sliced(8)} << QStringList{"300/1"}
                                            << QByteArray();
    // The noise is dropped, and the frame's first 12 bytes wait at the front for the rest.
    QTest::newRow("incomplete frame waits at the front")
        << C << QList<QByteArray>{noise + a.first(12)} << QStringList{} << a.first(12);
    // A serial link hands over a frame's first byte on its own more often than not.
    QTest::newRow("split inside the prefix") << C << QList<QByteArray>{a.first(1), a.sliced(1)}
                                             << QStringList{"300/1"} << QByteArray();
    QTest::newRow("byte by byte") << C << bytewise(a + b) << QStringList{"300/1", "-25/2"} << QByteArray();
    QTest::newRow("start bytes repeated before a frame")
        << C << QList<QByteArray>{QByteArray::fromHex("ABABAB"), a} << QStringList{"300/1"} << QByteArray();
    QTest::newRow("noise without a prefix start is dropped")
        << C << QList<QByteArray>{QByteArray::fromHex("01020304")} << QStringList{} << QByteArray();
    // Bytes that cannot start a prefix are dropped, while the trailing run that could still become
    // one is kept.
    QTest::newRow("a tail that may grow into a prefix stays")
        << C << QList<QByteArray>{QByteArray::fromHex("0102AB4400")} << QStringList{}
        << QByteArray::fromHex("AB4400");
    QTest::newRow("bad CRC between two good frames")
        << C << QList<QByteArray>{a + with_bad_crc(b) + a} << QStringList{"300/1", "invalid", "300/1"} << QByteArray();
    // Cut at its full length, the short frame takes the next frame's first byte with it.
    QTest::newRow("a byte lost: the frame behind it is kept")
        << C << QList<QByteArray>{a + byte_lost(b) + a} << QStringList{"300/1", "invalid", "300/1"} << QByteArray();
    // The short frame is cut only once the next chunk brings it to full length. It is reported
    // invalid, and the frame after it still decodes.
    QTest::newRow("a byte lost: the frame behind it in the next chunk")
        << C << QList<QByteArray>{byte_lost(b), a} << QStringList{"invalid", "300/1"} << QByteArray();
    QTest::newRow("a byte lost in a hardness frame")
        << H << QList<QByteArray>{byte_lost(hardness_frame(50.0f, 3)) + hardness_frame(45.3f, 16)}
        << QStringList{"invalid", "45.29999923706055/16"} << QByteArray();
    // OverRange and InfNegative both come out as over-range.
    QTest::newRow("coating markers") << C
                                     << QList<QByteArray>{special_frame(SimWorkflow::Coating, LiveSpecial::OverRange),
                                                          special_frame(SimWorkflow::Coating, LiveSpecial::InfNegative),
                                                          special_frame(SimWorkflow::Coating, LiveSpecial::ParamChange)}
                                     << QStringList{"over-range", "over-range", "parameter-change"} << QByteArray();
    QTest::newRow("hardness values") << H << QList<QByteArray>{hardness_frame(50.0f, 3) + hardness_frame(45.3f, 16)}
                                     << QStringList{"50.0/3", "45.29999923706055/16"} << QByteArray();
    // The middle piece is 100 bytes, so the cuts fall at bytes 5 and 105 of one frame.
    QTest::newRow("hardness frame split in three")
        << H << QList<QByteArray>{hardness_frame(50.0f, 3).first(5), hardness_frame(50.0f, 3).sliced(5, 100),
                                  hardness_frame(50.0f, 3).sliced(105)}
        << QStringList{"50.0/3"} << QByteArray();
    QTest::newRow("hardness marker") << H << QList<QByteArray>{special_frame(SimWorkflow::Hardness, LiveSpecial::InfPositive)}
                                     << QStringList{"over-range"} << QByteArray();
    // Each workflow has its own prefix, so a frame of the other workflow is never matched and none
    // of its bytes stay.
    QTest::newRow("coating frame in the hardness workflow is dropped")
        << H << QList<QByteArray>{a} << QStringList{} << QByteArray();
    QTest::newRow("hardness frame in the coating workflow is dropped")
        << C << QList<QByteArray>{hardness_frame(50.0f, 3)} << QStringList{} << QByteArray();
}

void TestLiveBuffer::chunks()
{
    QFETCH(int, workflow);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, left);

    LiveBuffer buffer;
    QCOMPARE(feed(buffer, Workflow(workflow), chunks), events);
    QCOMPARE(buffer.bytes(), left);
}

// A value leaves the decoder as the protocol's own type; its stored text is made apart.
void TestLiveBuffer::typedValues_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("thickness");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("text");

    QTest::newRow("coating") << 1 << coating_frame(300, 1) << true << 300.0 << 1 << "300";
    QTest::newRow("negative coating") << 1 << coating_frame(-25, 3) << true << -25.0 << 3 << "-25";
    QTest::newRow("hardness, exactly the float") << 2 << hardness_frame(45.3f, 16) << false << double(45.3f) << 16
                                                 << "45.29999923706055";
    QTest::newRow("whole hardness") << 2 << hardness_frame(50.0f, 3) << false << 50.0 << 3 << "50.0";
}

void TestLiveBuffer::typedValues()
{
    QFETCH(int, workflow);
    QFETCH(QByteArray, frame);
    QFETCH(bool, thickness);
    QFETCH(double, value);
    QFETCH(int, extra);
    QFETCH(QString, text);

    const LiveEvent event = decode_live_frame(Workflow(workflow), frame);
    QCOMPARE(event.kind, LiveEvent::Kind::Value);
    // A coating value comes out as std::int32_t. A hardness value is the variant's other
    // alternative, so both are compared as double.
    QCOMPARE(std::holds_alternative<std::int32_t>(event.measured), thickness);
    QCOMPARE(std::visit([](auto v) { return double(v); }, event.measured), value);
    QCOMPARE(event.extra, extra);
    // 45.3f is written through its double value, 45.29999923706055. A whole hardness value keeps
    // its .0, and coating values stay integers.
    QCOMPARE(live_value_text(event.measured), text);
}

void TestLiveBuffer::aBurstOfAHundredFrames()
{
    // Builds values from -50 up to 1039 in steps of 11, with extra alternating 1 and 2, all in a
    // single chunk. The buffer must end empty.
    QByteArray burst;
    QStringList expected;
    for (int i = 0; i < 100; ++i) {
        burst += coating_frame(i * 11 - 50, std::uint8_t(1 + i % 2));
        expected << QStringLiteral("%1/%2").arg(i * 11 - 50).arg(1 + i % 2);
    }
    LiveBuffer buffer;
    QCOMPARE(feed(buffer, Workflow::Coating, {burst}), expected);
    QVERIFY(buffer.isEmpty());
}

// A message box opened for one frame runs the event loop, and the next chunk arrives in
// there: the nested handling must see the frames after the one being handled, and the
// outer handling must not see them again.
void TestLiveBuffer::aHandlerTakingFramesInsideItsOwnHandlingSeesEachFrameOnce()
{
    // Trace: the first chunk yields 1/1 and then the bad frame. Handling the bad frame feeds 3/1
    // and the first 9 bytes of 4/1, and that nested pass takes 5/2 and 3/1 before stopping at the
    // incomplete 4/1. Only then is invalid recorded, and the outer loop finds nothing more. The
    // second chunk completes 4/1.
    const QByteArray prefix = live_prefix(Workflow::Coating).toByteArray();
    LiveBuffer buffer;
    QStringList handled;
    // Allows only the first invalid frame to trigger nested delivery, so the recursion stops after
    // one level.
    bool nested_once = false;
    // Uses std::function so the lambda can call itself through the captured reference.
    std::function<void(const QByteArray&)> receive = [&](const QByteArray& chunk) {
        buffer.append(chunk);
        while (const auto frame = buffer.take_frame(prefix)) {
            const LiveEvent event = decode_live_frame(Workflow::Coating, *frame);
            if (event.kind == LiveEvent::Kind::Invalid)
                buffer.return_unchecked(*frame);
            if (event.kind == LiveEvent::Kind::Invalid && !nested_once) {
                nested_once = true;
                receive(coating_frame(3, 1) + coating_frame(4, 1).first(9)); // arrives while the box is open
            }
            handled << describe_live(event);
        }
    };
    receive(coating_frame(1, 1) + with_bad_crc(coating_frame(2, 1)) + coating_frame(5, 2));
    receive(coating_frame(4, 1).sliced(9));
    QCOMPARE(handled, (QStringList{"1/1", "5/2", "3/1", "invalid", "4/1"}));
    QVERIFY(buffer.isEmpty());
}

QTEST_APPLESS_MAIN(TestLiveBuffer)
#include "tst_live_buffer.moc"
