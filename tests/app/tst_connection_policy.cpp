// The connection policy, event by event: what each poll, hot-plug notification, attempt's end and
// initialisation asks the window to do, and what the policy remembers between them.
#include "app/connection_policy.h"

#include <QTest>

#include <functional>

using namespace orvalis;

namespace {

// One event and what it must ask for.
struct Step {
    // Names the step in a failure message.
    const char* what;
    // Drives one event on the shared policy and returns what the policy asks the window to do.
    std::function<ConnectionSteps(ConnectionPolicy&)> event;
    ConnectionSteps expected;
};
using Script = QList<Step>;

// What the policy holds after the script.
struct Held {
    int init_failures = 0;
    bool failure_notified = false;
    // Meter code of the unsupported instrument the policy still remembers, or empty.
    std::optional<std::uint32_t> unsupported;
    bool usb_present = false;
};

// No request at all: every flag false and no notice.
ConnectionSteps none()
{
    return {};
}
ConnectionSteps try_now()
{
    ConnectionSteps s;
    s.try_now = true;
    return s;
}
ConnectionSteps close()
{
    ConnectionSteps s;
    s.close = true;
    return s;
}
ConnectionSteps tell()
{
    ConnectionSteps s;
    s.tell_unsupported = true;
    return s;
}
// Helpers nest, so `also_close(with(tell(), mismatch))` gives close, tell_unsupported and the
// mismatch notice together.
ConnectionSteps with(ConnectionSteps s, ConnectionNotice notice)
{
    s.notice = notice;
    return s;
}
ConnectionSteps also_try(ConnectionSteps s)
{
    s.try_now = true;
    return s;
}
ConnectionSteps also_close(ConnectionSteps s)
{
    s.close = true;
    return s;
}

// Events, named as the window meets them.
auto poll_idle(bool usb)
{
    // poll's arguments, as these helpers use them: USB present, linked, the link's kind, and a
    // task running (true only in `poll_busy`).
    return [usb](ConnectionPolicy& p) { return p.poll(usb, false, LinkKind::None, false); };
}
auto poll_busy(bool usb)
{
    return [usb](ConnectionPolicy& p) { return p.poll(usb, false, LinkKind::None, true); };
}
auto poll_linked(bool usb, LinkKind link)
{
    return [usb, link](ConnectionPolicy& p) { return p.poll(usb, true, link, false); };
}
auto init_failed()
{
    return [](ConnectionPolicy& p) { return p.initialization_failed(); };
}
auto init_ok()
{
    return [](ConnectionPolicy& p) { return p.initialized(); };
}
auto no_identity()
{
    return [](ConnectionPolicy& p) { return p.identity_missing(); };
}
auto unsupported(std::uint32_t meter)
{
    return [meter](ConnectionPolicy& p) { return p.unsupported_found(meter); };
}
auto found_nothing(bool nothing)
{
    return [nothing](ConnectionPolicy& p) { return p.attempt_failed(nothing); };
}
auto arrived()
{
    return [](ConnectionPolicy& p) { return p.usb_arrived(); };
}
auto left(LinkKind link)
{
    return [link](ConnectionPolicy& p) { return p.usb_left(link); };
}
// Nothing that `message_open` might return is checked; the step always expects no request.
auto message(bool open)
{
    return [open](ConnectionPolicy& p) {
        p.message_open(open);
        return ConnectionSteps{};
    };
}
auto closing()
{
    // As with `message`, the step checks only that `closing` itself requests nothing.
    return [](ConnectionPolicy& p) {
        p.closing();
        return ConnectionSteps{};
    };
}

} // namespace

// Lets QTest keep a Script and a Held in its data columns.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Held)

class TestConnectionPolicy : public QObject {
    Q_OBJECT
private slots:
    void script_data();
    void script();
    void pageToldOnlyOnTheAttemptAfterTheSecondFailure();
};

void TestConnectionPolicy::script_data()
{
    // Each row is a script of events and the state the policy must hold when the script ends.
    QTest::addColumn<Script>("steps");
    QTest::addColumn<Held>("held");
    const ConnectionNotice mismatch = ConnectionNotice::InstrumentMismatch;
    const ConnectionNotice key_failed = ConnectionNotice::KeyInformationFailed;

    QTest::newRow("nothing anywhere: every idle poll tries")
        << Script{{"first poll", poll_idle(false), try_now()}, {"next poll", poll_idle(false), try_now()}} << Held{};
    QTest::newRow("a running task: the poll waits")
        << Script{{"busy", poll_busy(true), none()}, {"idle", poll_idle(true), try_now()}}
        << Held{0, false, {}, true};
    QTest::newRow("USB link, instrument pulled: closed at the next poll")
        << Script{{"linked", poll_linked(true, LinkKind::Usb), none()},
                  {"gone", poll_linked(false, LinkKind::Usb), close()}}
        << Held{};
    QTest::newRow("serial link: never closed by the poll")
        << Script{{"linked", poll_linked(false, LinkKind::Serial), none()},
                  {"USB comes and goes", poll_linked(true, LinkKind::Serial), none()},
                  {"gone again", poll_linked(false, LinkKind::Serial), none()}}
        << Held{};
    // The first two failures only close; the missing identity on the third attempt carries the
    // key-information notice. The fourth stays quiet, and the count keeps rising to 4.
    QTest::newRow("third failure told once, then quiet")
        << Script{{"1st", init_failed(), close()},
                  {"2nd", init_failed(), close()},
                  {"3rd attempt tells", no_identity(), with(none(), key_failed)},
                  {"3rd", init_failed(), close()},
                  {"4th attempt quiet", no_identity(), none()},
                  {"4th", init_failed(), close()}}
        << Held{4, true, {}, false};
    // `initialized` resets the count to 0, so one more failure leaves it at 1 and the next missing
    // identity says nothing.
    QTest::newRow("a success forgets the failures")
        << Script{{"1st", init_failed(), close()}, {"2nd", init_failed(), close()}, {"ok", init_ok(), none()},
                  {"one more", init_failed(), close()}, {"quiet", no_identity(), none()}}
        << Held{1, false, {}, false};
    // The poll that finds USB gone after it was seen resets the count, so two more failures make
    // the next missing identity tell again; the count ends at 2.
    QTest::newRow("unplugged: failures and the notice start over")
        << Script{{"seen", poll_idle(true), try_now()}, {"1st", init_failed(), close()},
                  {"2nd", init_failed(), close()}, {"3rd", init_failed(), close()},
                  {"pulled", poll_idle(false), try_now()}, {"1st again", init_failed(), close()},
                  {"2nd again", init_failed(), close()}, {"told again", no_identity(), with(none(), key_failed)}}
        << Held{2, false, {}, false};
    // While the unsupported instrument stays plugged in, USB polls ask for nothing; the poll that
    // finds USB gone both tries and sets tell_unsupported.
    QTest::newRow("unsupported on USB: no attempt until it is pulled")
        << Script{{"seen", poll_idle(true), try_now()},
                  {"found", unsupported(424), also_close(with(tell(), mismatch))},
                  {"still there", poll_idle(true), none()},
                  {"still there", poll_idle(true), none()},
                  {"pulled", poll_idle(false), also_try(tell())}}
        << Held{};
    // The same meter code found again repeats the notice without tell_unsupported; a different
    // code (425) tells again and is the one remembered.
    QTest::newRow("unsupported found twice: the page is told once")
        << Script{{"found", unsupported(424), also_close(with(tell(), mismatch))},
                  {"again", unsupported(424), also_close(with(none(), mismatch))},
                  {"another", unsupported(425), also_close(with(tell(), mismatch))}}
        << Held{0, true, 425u, false};
    // A failed attempt that still found something keeps the remembered meter; one that found
    // nothing tells and forgets it, and a second such attempt asks for nothing.
    QTest::newRow("unsupported on a serial port: forgotten when nothing answers")
        << Script{{"found", unsupported(7), also_close(with(tell(), mismatch))},
                  {"no USB: tries", poll_idle(false), try_now()},
                  {"other failure", found_nothing(false), none()},
                  {"nothing anywhere", found_nothing(true), tell()},
                  {"already forgotten", found_nothing(true), none()}}
        << Held{0, true, {}, false};
    // An arrival asks only for an early poll. A removal with a USB link open closes and tells; a
    // removal with a serial link or no link asks for nothing, and the state ends at its defaults.
    QTest::newRow("removal notice: resets, closes a USB link only")
        << Script{{"arrived", arrived(), [] { ConnectionSteps s; s.poll_soon = true; return s; }()},
                  {"1st", init_failed(), close()},
                  {"found", unsupported(9), also_close(with(tell(), mismatch))},
                  {"left, USB link", left(LinkKind::Usb), also_close(tell())},
                  {"left, serial link", left(LinkKind::Serial), none()},
                  {"left, no link", left(LinkKind::None), none()}}
        << Held{};
    // While a message box is open an idle poll does not try; the next poll after it closes does.
    QTest::newRow("an open box holds the attempts")
        << Script{{"open", message(true), none()}, {"poll", poll_idle(false), none()},
                  {"closed", message(false), none()}, {"poll", poll_idle(false), try_now()}}
        << Held{};
    // After `closing`, neither a poll nor an attempt's end asks for anything, and meter 3 stays
    // remembered.
    QTest::newRow("closing: nothing starts or changes")
        << Script{{"found", unsupported(3), also_close(with(tell(), mismatch))},
                  {"closing", closing(), none()},
                  {"poll", poll_idle(false), none()},
                  {"attempt ends", found_nothing(true), none()}}
        << Held{0, true, 3u, false};
}

void TestConnectionPolicy::script()
{
    QFETCH(Script, steps);
    QFETCH(Held, held);
    ConnectionPolicy policy;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const ConnectionSteps got = steps[i].event(policy);
        const ConnectionSteps& want = steps[i].expected;
        // Steps count from 1 in messages, e.g. "3 (3rd attempt tells): notice".
        const QByteArray where = QByteArray::number(i + 1) + " (" + steps[i].what + ")";
        // Each flag is checked separately so a failure names the field that differs.
        QVERIFY2(got.close == want.close, where + ": close");
        QVERIFY2(got.tell_unsupported == want.tell_unsupported, where + ": tell_unsupported");
        QVERIFY2(got.notice == want.notice, where + ": notice");
        QVERIFY2(got.try_now == want.try_now, where + ": try_now");
        QVERIFY2(got.poll_soon == want.poll_soon, where + ": poll_soon");
    }
    // The final state is checked only after every step has matched.
    QCOMPARE(policy.init_failures(), held.init_failures);
    QCOMPARE(policy.failure_notified(), held.failure_notified);
    QCOMPARE(policy.unsupported_meter(), held.unsupported);
    QCOMPARE(policy.usb_present(), held.usb_present);
}

void TestConnectionPolicy::pageToldOnlyOnTheAttemptAfterTheSecondFailure()
{
    // The page's own initialisation failures follow the same count as the missing identity.
    ConnectionPolicy policy;
    QList<bool> told;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Asked before each attempt's failure is recorded: with two failures counted it answers
        // true, and the count keeps rising, so the fourth and fifth attempts stay quiet.
        told << policy.notify_failure();
        policy.initialization_failed();
    }
    QCOMPARE(told, (QList<bool>{false, false, true, false, false}));
}

// No widgets or event loop are needed for the policy.
QTEST_GUILESS_MAIN(TestConnectionPolicy)
#include "tst_connection_policy.moc"
