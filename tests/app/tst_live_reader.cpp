#include "app/live_reader.h"
#include "comm/transport.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace orvalis;

namespace {

const QByteArray VERSION_REPLY = QByteArray::fromHex("AB200C00020083004A46");
const QByteArray LIVE_CHUNK = QByteArray::fromHex("AB440000000005006400000000");

// A link whose replies take a few milliseconds and whose polls are counted; a live chunk
// put in `live` is what the next poll finds.
class CountingLink : public Transport {
public:
    std::atomic_int polls = 0;

    void put_live(const QByteArray& bytes)
    {
        std::lock_guard guard(_live_mutex);
        _live = bytes;
    }

    bool connected() const override { return true; }
    void close() override { _discard_pending(); }
    void drain() override { pending.clear(); }
    void write(const QByteArray&) override {}
    QByteArray read(qsizetype, int) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return VERSION_REPLY;
    }
    QByteArray read_available(int timeout_ms) override
    {
        ++polls;
        return _poll(timeout_ms, [this](int wait_ms) {
            {
                std::lock_guard guard(_live_mutex);
                if (!_live.isEmpty())
                    return std::exchange(_live, QByteArray());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            return QByteArray();
        });
    }

private:
    std::mutex _live_mutex;
    QByteArray _live;
};

// Exchanges one after the other on their own thread until `stop`.
class ExchangeRun {
public:
    explicit ExchangeRun(Transport& link)
        : _thread([this, &link] {
              while (!stop) {
                  link.exchange(QByteArrayLiteral("request"), VERSION_REPLY.size(), 1000);
                  ++done;
              }
          })
    {
    }
    ~ExchangeRun() { finish(); }
    void finish()
    {
        stop = true;
        if (_thread.joinable())
            _thread.join();
    }

    std::atomic_bool stop = false;
    std::atomic_int done = 0;

private:
    std::thread _thread;
};

} // namespace

class TstLiveReader : public QObject {
    Q_OBJECT
private slots:
    void leavesCloseExchangesAloneAndPollsAfterThem();
};

// An import's exchanges follow each other closely; a poll between them would only hold the
// next one up. Once they are over, a live chunk reaches the page as before.
void TstLiveReader::leavesCloseExchangesAloneAndPollsAfterThem()
{
    auto link = std::make_shared<CountingLink>();
    LiveReader reader(link);
    // Delivered on this thread: a spy would record on the reader's thread while this one reads.
    QList<QByteArray> received;
    connect(&reader, &LiveReader::received, this, [&](const QByteArray& bytes) { received.append(bytes); },
            Qt::QueuedConnection);
    reader.start();
    QTRY_VERIFY(link->polls > 0);

    {
        ExchangeRun run(*link);
        // Past a poll that was already under way when the exchanges began.
        QTRY_VERIFY(run.done >= 20);
        QTest::qWait(LiveReader::READ_TIMEOUT_MS + LiveReader::PAUSE_MS);
        const int polls_before = link->polls;
        const int done_before = run.done;
        QTest::qWait(400);
        QVERIFY(run.done > done_before);
        QCOMPARE(int(link->polls), polls_before);
    }

    link->put_live(LIVE_CHUNK);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0), LIVE_CHUNK);

    reader.stop();
    QVERIFY(reader.wait(2000));
}

QTEST_GUILESS_MAIN(TstLiveReader)
#include "tst_live_reader.moc"
