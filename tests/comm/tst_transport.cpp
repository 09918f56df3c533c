#include "comm/communication_error.h"
#include "comm/io_error.h"
#include "comm/transport.h"
#include "protocol/frame.h"

#include <QTest>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

using namespace orvalis;

namespace {

const QByteArray VERSION_REPLY = QByteArray::fromHex("AB200C00020083004A46");

// A link whose every step is recorded and can be made to fail; it checks at every step
// that no other thread could take the lock meanwhile.
class StepTransport : public Transport {
public:
    QStringList calls;
    QString failing;
    // Returned by every read, whatever size is asked for.
    QByteArray reply = VERSION_REPLY;
    QByteArray written;
    qsizetype read_size = -1;
    int read_timeout = -1;
    // Stays false once any step ran while another thread could take the lock.
    bool locked_at_every_step = true;
    std::function<void()> while_polling;

    bool connected() const override { return true; }
    // Empties pending through the base class without taking the lock itself.
    // closeEmptiesPendingWithoutWaitingForHolder depends on this.
    void close() override { _discard_pending(); }
    void drain() override
    {
        step("drain");
        pending.clear();
    }
    void write(const QByteArray& data) override
    {
        written = data;
        step("write");
    }
    QByteArray read(qsizetype size, int timeout_ms) override
    {
        read_size = size;
        read_timeout = timeout_ms;
        step("read");
        return reply;
    }
    QByteArray read_available(int) override
    {
        // The hook runs while the Hold object is alive. HeldPoll parks inside the hook to keep the
        // poll in progress.
        Hold hold(*this);
        if (while_polling)
            while_polling();
        return {};
    }

    // Tries from another thread because the lock is reentrant: a tryLock on the holding thread
    // would succeed and prove nothing.
    bool other_thread_can_lock()
    {
        bool taken = false;
        std::thread other([&] {
            taken = lock.tryLock();
            if (taken)
                lock.unlock();
        });
        other.join();
        return taken;
    }

private:
    void step(const QString& name)
    {
        calls << name;
        locked_at_every_step = locked_at_every_step && !other_thread_can_lock();
        // Drain failures are IoError, write and read failures CommunicationError, so tests can see
        // each kind passed on unchanged.
        if (failing != name)
            return;
        if (name == "drain")
            throw IoError("port vanished");
        if (name == "write")
            throw CommunicationError("serial write failed");
        throw CommunicationError("serial read timeout");
    }
};

// A live poll on another thread that holds the link's lock until finish().
class HeldPoll {
public:
    explicit HeldPoll(StepTransport& link)
    {
        // The hook is installed before the reader thread starts, so the thread always sees it. It
        // captures `this`, so a HeldPoll must stay where it was built.
        std::shared_future<void> may_finish = finish_.get_future().share();
        link.while_polling = [this, may_finish] {
            polling_.set_value();
            may_finish.wait();
        };
        reader_ = std::thread([&link] { link.read_available(50); });
        // Returns only once the poll is inside read_available.
        polling_.get_future().wait();
    }
    ~HeldPoll() { finish(); }
    void finish()
    {
        // finish() can run twice, once by hand and again from the destructor. After the join the
        // thread is no longer joinable, so finish_ is set only once.
        if (!reader_.joinable())
            return;
        finish_.set_value();
        reader_.join();
    }

private:
    std::promise<void> polling_;
    std::promise<void> finish_;
    std::thread reader_;
};

} // namespace

class TestTransport : public QObject {
    Q_OBJECT
private slots:
    void align_data();
    void align();
    void shortReply_data();
    void shortReply();
    void exchangeRunsDrainWriteReadUnderLock();
    void exchangeChecksCrcOnlyWhenAsked_data();
    void exchangeChecksCrcOnlyWhenAsked();
    void failedExchangeReleasesLockAndRetriesNothing_data();
    void failedExchangeReleasesLockAndRetriesNothing();
    void exchangeWaitsForLivePoll();
    void lockIsReentrant();
    void closeEmptiesPendingWithoutWaitingForHolder();
    void errorKeepsItsCause();
};

void TestTransport::align_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("aligned");
    QTest::newRow("noise before start") << QByteArray::fromHex("0012AB20") << QByteArray::fromHex("AB20");
    // _align drops everything before the first start byte and empties a buffer that has none.
    QTest::newRow("no start byte") << QByteArray::fromHex("0102") << QByteArray();
    QTest::newRow("already aligned") << QByteArray::fromHex("AB00AB") << QByteArray::fromHex("AB00AB");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("start byte last") << QByteArray::fromHex("0102AB") << QByteArray::fromHex("AB");
    QTest::newRow("first of several") << QByteArray::fromHex("44AB44AB") << QByteArray::fromHex("AB44AB");
}

void TestTransport::align()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, aligned);
    Transport::_align(buffer);
    QCOMPARE(buffer, aligned);
}

void TestTransport::shortReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("isShort");
    // A reply counts as short only if it is a whole valid frame with a start byte, a matching CRC
    // and at least four bytes, and is shorter than the size asked.
    QTest::newRow("valid frame shorter than asked") << VERSION_REPLY << 26 << true;
    QTest::newRow("smallest valid frame") << frame(QByteArray::fromHex("AB20")) << 26 << true;
    QTest::newRow("valid frame of the asked size") << VERSION_REPLY << 10 << false;
    QTest::newRow("valid frame longer than asked") << VERSION_REPLY << 8 << false;
    // A one-byte body framed gives 3 bytes, too few to count.
    QTest::newRow("fewer than four bytes") << frame(QByteArray::fromHex("AB")) << 26 << false;
    QTest::newRow("wrong CRC") << QByteArray::fromHex("AB200C00020083004A47") << 26 << false;
    QTest::newRow("no start byte") << frame(QByteArray::fromHex("AC200C0002008300")) << 26 << false;
    QTest::newRow("frame with a byte after it") << VERSION_REPLY + QByteArray(1, '\x01') << 26 << false;
    // A CRC-16 property: a valid frame followed by one zero byte ends in its own CRC again.
    QTest::newRow("frame with a zero byte after it") << VERSION_REPLY + QByteArray(1, '\0') << 26 << true;
    QTest::newRow("empty") << QByteArray() << 26 << false;
}

void TestTransport::shortReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);
    QFETCH(bool, isShort);
    QCOMPARE(Transport::_is_short_reply(bytes, size), isShort);
}

void TestTransport::exchangeRunsDrainWriteReadUnderLock()
{
    StepTransport link;
    link.pending = "left over";
    const QByteArray command = dynamic_read(12, 2);
    // The size and timeout reach read unchanged, and pending has been dropped by the drain before
    // the write.
    QCOMPARE(link.exchange(command, 10, 1234), VERSION_REPLY);
    QCOMPARE(link.calls, QStringList({"drain", "write", "read"}));
    QVERIFY(link.locked_at_every_step);
    QCOMPARE(link.written, command);
    QCOMPARE(link.read_size, qsizetype(10));
    QCOMPARE(link.read_timeout, 1234);
    // The lock is free again once the exchange returns.
    QVERIFY(link.other_thread_can_lock());

    link.exchange(command, 10);
    // With no timeout given, the read waits 6000 ms.
    QCOMPARE(link.read_timeout, 6000);
}

void TestTransport::exchangeChecksCrcOnlyWhenAsked_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("checkCrc");
    QTest::addColumn<QString>("failure");
    const QByteArray bad = QByteArray::fromHex("AB200C00020083004A47");
    QTest::newRow("good CRC checked") << VERSION_REPLY << true << QString();
    QTest::newRow("bad CRC checked") << bad << true << QString("CRC mismatch");
    QTest::newRow("bad CRC not checked") << bad << false << QString();
    // Without the check, even a reply with the wrong first byte comes back unchanged.
    QTest::newRow("bad header not checked") << QByteArray::fromHex("00200C00020083004A46") << false << QString();
}

void TestTransport::exchangeChecksCrcOnlyWhenAsked()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, checkCrc);
    QFETCH(QString, failure);
    StepTransport link;
    link.reply = reply;
    try {
        const QByteArray got = link.exchange(dynamic_read(12, 2), reply.size(), 1000, checkCrc);
        QVERIFY2(failure.isEmpty(), "the exchange should have failed");
        QCOMPARE(got, reply);
    } catch (const ProtocolError& error) {
        QCOMPARE(QString(error.what()), failure);
    }
    // The lock is released whether the CRC check passed or threw.
    QVERIFY(link.other_thread_can_lock());
}

void TestTransport::failedExchangeReleasesLockAndRetriesNothing_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("kind");
    // Each row fails at one step; the recorded calls show nothing ran after it.
    QTest::newRow("drain") << "drain" << QStringList{"drain"} << "port vanished" << "io";
    QTest::newRow("write") << "write" << QStringList{"drain", "write"} << "serial write failed" << "link";
    QTest::newRow("read") << "read" << QStringList{"drain", "write", "read"} << "serial read timeout" << "link";
}

void TestTransport::failedExchangeReleasesLockAndRetriesNothing()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, calls);
    QFETCH(QString, failure);
    QFETCH(QString, kind);
    StepTransport link;
    link.failing = failing;
    QString caught;
    QString caught_kind;
    try {
        link.exchange(dynamic_read(12, 2), 10, 1000);
    } catch (const CommunicationError& error) {
        caught = error.what();
        caught_kind = "link";
    } catch (const IoError& error) {
        caught = error.what();
        caught_kind = "io";
    }
    QCOMPARE(caught, failure);
    QCOMPARE(caught_kind, kind);
    QCOMPARE(link.calls, calls);
    QVERIFY(link.other_thread_can_lock());

    // The failure left no state behind: the next exchange runs the full sequence and succeeds.
    link.failing.clear();
    link.calls.clear();
    QCOMPARE(link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
    QCOMPARE(link.calls, QStringList({"drain", "write", "read"}));
}

void TestTransport::exchangeWaitsForLivePoll()
{
    StepTransport link;
    HeldPoll poll(link);

    std::atomic_bool exchanged = false;
    std::thread worker([&] {
        link.exchange(dynamic_read(12, 2), 10, 1000);
        exchanged = true;
    });
    // For 100 ms the exchange must stay blocked behind the held poll.
    QTest::qWait(100);
    QVERIFY2(!exchanged, "the exchange ran while the poll held the lock");
    poll.finish();
    worker.join();
    QVERIFY(exchanged);
    QCOMPARE(link.calls, QStringList({"drain", "write", "read"}));
}

void TestTransport::lockIsReentrant()
{
    StepTransport link;
    // The test thread holds the lock first; both exchanges still succeed because the same thread
    // may lock again.
    QMutexLocker held(&link.lock);
    QCOMPARE(link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
    QCOMPARE(link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
    QVERIFY(!link.other_thread_can_lock());
    held.unlock();
    QVERIFY(link.other_thread_can_lock());
}

void TestTransport::closeEmptiesPendingWithoutWaitingForHolder()
{
    StepTransport link;
    link.pending = "left by a failed read";
    link.close();
    QVERIFY(link.pending.isEmpty());

    // Refills pending and parks a poll holding the lock on another thread.
    link.pending = "left by a failed read";
    HeldPoll poll(link);
    link.close(); // must return although the poll still holds the lock
    poll.finish();
    QVERIFY(link.pending.isEmpty());
}

void TestTransport::errorKeepsItsCause()
{
    try {
        try {
            throw IoError("no such port");
        } catch (...) {
            // The IoError becomes the nested cause of the outer CommunicationError.
            std::throw_with_nested(CommunicationError("serial COM3 open failed"));
        }
    } catch (const CommunicationError& error) {
        QCOMPARE(QString(error.what()), QString("serial COM3 open failed"));
        const std::exception_ptr cause = cause_of(error);
        QVERIFY(cause);
        try {
            std::rethrow_exception(cause);
        } catch (const IoError& lower) {
            QCOMPARE(QString(lower.what()), QString("no such port"));
        }
        // failure_chain lists the outer message, then each cause after "\ncaused by: ".
        QCOMPARE(QString::fromStdString(failure_chain(error)),
                 QString("serial COM3 open failed\ncaused by: no such port"));
        return;
    }
    QFAIL("nothing was thrown");
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
