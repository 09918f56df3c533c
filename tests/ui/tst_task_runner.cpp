// The window's task runner: one task at a time, progress shown from the first report, the
// task finished before its callback, failures carried with their own type and logged.
#include "comm/communication_error.h"
#include "core/device_operation_error.h"
#include "stderr_capture.h"
#include "ui/main_window.h"
#include "window_fixture.h"

#include <QProgressDialog>
#include <QSemaphore>
#include <QTimer>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

// Each slot runs against a window built fresh in init() and torn down in cleanup(), so a task
// started by one test cannot reach into the next.
class TestTaskRunner : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resultArrivesAfterTheTaskIsFinished();
    void requestWhileBusyIsDropped();
    void progressDialogFromFirstReportUntilTheEnd();
    void noReportNoDialog();
    void failuresKeepTheirTypeAndAreLogged_data();
    void failuresKeepTheirTypeAndAreLogged();
    void resultCallbackMayStartTheNextTask();

private:
    // Owns the window under test; it is reset in cleanup() only after the session is idle, so no
    // task outlives the window it reports to.
    std::unique_ptr<WindowFixture> fixture;
    // Points into the fixture's window, so it is valid only between init() and cleanup().
    MainWindow* w = nullptr;
};

void TestTaskRunner::init()
{
    fixture = std::make_unique<WindowFixture>(Attach::Nothing);
    w = &fixture->open_window();
    // No connection attempts in the way: the runner alone is under test.
    w->session().poll_timer()->stop();
    // Waits out any task started while the window opened; otherwise the first run_task of a test
    // could be dropped as a request while busy.
    QTRY_VERIFY(!w->session().busy());
}

void TestTaskRunner::cleanup()
{
    // A test that fails midway may leave a task running, and waiting here keeps the fixture from
    // being destroyed under it.
    QTRY_VERIFY(!w->session().busy());
    fixture.reset();
}

void TestTaskRunner::resultArrivesAfterTheTaskIsFinished()
{
    // Both flags start true, so the checks below pass only if the callback ran and overwrote them
    // with what it saw.
    bool seen_busy = true;
    bool seen_task = true;
    int value = 0;
    w->run_task([](const ProgressReporter&) { return 42; },
                [&](const int& v) {
                    seen_busy = w->session().busy();
                    seen_task = bool(w->session().task());
                    value = v;
                });
    // run_task returns at once with the session busy, and the result is delivered later while the
    // event loop turns.
    QVERIFY(w->session().busy());
    QTRY_COMPARE(value, 42);
    // The callback saw neither a busy session nor a current task, so the runner clears both before
    // it hands over the result.
    QVERIFY(!seen_busy);
    QVERIFY(!seen_task);
}

void TestTaskRunner::requestWhileBusyIsDropped()
{
    // Holds the first task inside its body until the second request has been made.
    QSemaphore release;
    int results = 0;
    bool second_ran = false;
    // This task blocks on the semaphore, which also shows that it runs off the test's thread: the
    // test goes on to release it.
    w->run_task([&](const ProgressReporter&) { release.acquire(); }, [&] { ++results; });
    // Both callbacks of this request count into results, so a result or a failure from it would
    // show up as a count of 2.
    w->run_task([&](const ProgressReporter&) { second_ran = true; }, [&] { ++results; },
                [&](const std::exception_ptr&) { ++results; });
    // Released only after the second request, so that request is sure to have arrived while busy.
    release.release();
    QTRY_VERIFY(!w->session().busy());
    // Gives a late second task or callback time to run before the count is checked.
    QTest::qWait(50);
    QCOMPARE(results, 1);
    QVERIFY(!second_ran);
}

void TestTaskRunner::progressDialogFromFirstReportUntilTheEnd()
{
    // The task waits on step before each report and before it ends, so the test moves it forward
    // one stage at a time.
    QSemaphore step;
    QSemaphore reported;
    bool dialog_open_in_callback = true;
    w->run_task([&](const ProgressReporter& progress) {
        step.acquire();
        progress(0, 3);
        reported.release();
        step.acquire();
        progress(2, 3);
        reported.release();
        step.acquire();
    }, [&] { dialog_open_in_callback = w->progress != nullptr; }, {}, true);

    // The task is running but has not reported yet, and no dialog may appear from running alone.
    QTest::qWait(30);
    QVERIFY(!w->progress); // nothing before the first report
    // Lets the task make its first report, progress(0, 3).
    step.release();
    QTRY_VERIFY(w->progress);
    // QPointer so that the checks at the end still work if the dialog is deleted when the task
    // ends.
    QPointer<QProgressDialog> dialog = w->progress;
    QCOMPARE(dialog->windowTitle(), QStringLiteral(" "));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->labelText(), QStringLiteral("正在读取记录，请等待……"));
    // The maximum and the value come from the first report's total 3 and step 0.
    QCOMPARE(dialog->maximum(), 3);
    QCOMPARE(dialog->value(), 0);
    step.release();
    QTRY_COMPARE(dialog->value(), 2);
    // The second report updated the same dialog rather than opening another.
    QCOMPARE(w->progress, dialog.data()); // one dialog for the whole task
    step.release();
    QTRY_VERIFY(!w->session().busy());
    // The callback saw no dialog, so the dialog is closed before the result is delivered.
    QVERIFY(!dialog_open_in_callback);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
}

void TestTaskRunner::noReportNoDialog()
{
    bool done = false;
    // The task never calls its reporter.
    w->run_task([](const ProgressReporter&) {}, [&] { done = true; }, {}, true);
    QTRY_VERIFY(done);
    QVERIFY(!w->progress);
    QVERIFY(fixture->answerer.seen().isEmpty());
}

void TestTaskRunner::failuresKeepTheirTypeAndAreLogged_data()
{
    // kind picks what the task throws; logged is the expected start of the stderr text, and an
    // empty value means nothing may be written.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logged");
    QTest::newRow("bilingual") << 0 << "device task failed: 读取失败\n";
    QTest::newRow("plain") << 1 << "device task failed: HID read timeout\n";
    QTest::newRow("instrument not found") << 2 << "";
    // Only the attempt's own failure goes unlogged, not any failure with the same words.
    QTest::newRow("same text, other failure") << 3 << "device task failed: instrument not found\n";
}

void TestTaskRunner::failuresKeepTheirTypeAndAreLogged()
{
    QFETCH(int, kind);
    QFETCH(QString, logged);
    StderrCapture log;
    std::exception_ptr failure;
    // The return type is declared int so that the throwing lambda fits a task with an int result,
    // and no path returns.
    w->run_task([kind](const ProgressReporter&) -> int {
        if (kind == 0)
            throw DeviceOperationError(QStringLiteral("读取失败"), QStringLiteral("Read failed"));
        if (kind == 1)
            throw std::runtime_error("HID read timeout");
        if (kind == 2)
            throw InstrumentNotFound();
        throw std::runtime_error("instrument not found");
    }, {}, [&](const std::exception_ptr& e) { failure = e; });
    // Waits until the failure callback has stored the exception.
    QTRY_VERIFY(failure);
    // Rethrowing checks the dynamic type that arrives: kind 0 must come back as
    // DeviceOperationError with its English text intact, and every other kind must be caught as
    // std::runtime_error.
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceOperationError& e) {
        QCOMPARE(kind, 0);
        QCOMPARE(e.english, QStringLiteral("Read failed"));
    } catch (const std::runtime_error&) {
        QVERIFY(kind != 0);
    }
    const QString text = QString::fromUtf8(log.text());
    // With an expected line only the start is compared, so further stderr lines after it are
    // allowed.
    if (logged.isEmpty())
        QCOMPARE(text, QString());
    else
        QVERIFY2(text.startsWith(logged), qPrintable(text));
}

void TestTaskRunner::resultCallbackMayStartTheNextTask()
{
    int second = 0;
    // Starts a second task from inside the first result callback, which works because the session
    // is already idle by then.
    w->run_task([](const ProgressReporter&) { return 1; }, [&](const int&) {
        w->run_task([](const ProgressReporter&) { return 2; }, [&](const int& v) { second = v; });
    });
    QTRY_COMPARE(second, 2);
}

QTEST_MAIN(TestTaskRunner)
#include "tst_task_runner.moc"
