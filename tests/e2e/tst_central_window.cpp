// The real window mirroring to a real PostgreSQL server: live values arrive there once with
// every field; with the server stopped the window says since when it is offline and how many
// changes wait, and nothing is lost when it comes back; a login with a password is asked for
// it once.
#include "central_station.h"
#include "instrument_page.h"
#include "pg_server.h"

#include "app/central_link.h"
#include "app/window_environment.h"
#include "central/central_schema.h"
#include "ui/data_browser.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int ARRIVE_MS = 15000;

// The window on the virtual instrument with named set "A", mirroring as `user`.
struct MirroredPage : InstrumentPage {
    MirroredPage(const PgServer& server, const QString& user)
        : InstrumentPage(Attach::Usb, Workflow::Coating, {{QStringLiteral("A"), {}}})
    {
        WindowEnvironment environment = window_environment();
        environment.central = server.settings(user);
        set_window_environment(environment);
    }
    CentralState state() const { return w->central()->state(); }
    QString line() const { return w->findChild<QLabel*>(QStringLiteral("label_central"))->text(); }
};

// The server's rows of one station's instrument's values: set name, identifier, value, substrate.
QList<QStringList> server_values(const PgServer& server, const InstrumentPage& page)
{
    QList<QStringList> rows;
    QSqlDatabase db = server.admin(QStringLiteral("look"));
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT set_name, identifier, measured_value, extra FROM value_rows "
                                     "WHERE serial_number = ? AND station_id = ?::uuid ORDER BY seq"));
        query.addBindValue(page.serial);
        query.addBindValue(page.w->central()->station());
        if (query.exec()) {
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                    query.value(3).toString()};
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return rows;
}

// The file's values as the server must hold them.
QList<QStringList> file_values(const InstrumentPage& page)
{
    RecordDatabase db(page.serial, Workflow::Coating);
    QList<QStringList> rows;
    for (const DataRow& row : db.values(Workflow::Coating, QStringLiteral("A")))
        rows << QStringList{row.name, row.id, row.measured_value, row.extra};
    return rows;
}

} // namespace

class TestCentralWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ORVALIS_START_PG_SERVER(server);
        QString problem;
        QVERIFY2(server.migrate(QStringLiteral("orvalis"), &problem), qPrintable(problem));
        QVERIFY2(server.create_login(QStringLiteral("station"), QStringLiteral("orvalis_station"), QString(), &problem),
                 qPrintable(problem));
        QVERIFY2(server.create_login(QStringLiteral("guarded"), QStringLiteral("orvalis_station"),
                                     QStringLiteral("s3cret'pw"), &problem),
                 qPrintable(problem));
    }

    void liveValuesArriveOnceWithEveryField()
    {
        MirroredPage page(server, QStringLiteral("station"));
        QVERIFY(page.open());
        for (int i = 0; i < 3; ++i)
            page.measure(i, QStringLiteral("A"));
        const QList<QStringList> stored = file_values(page);
        QCOMPARE(stored.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(server_values(server, page), stored, ARRIVE_MS);
        QTRY_COMPARE_WITH_TIMEOUT(page.state().phase, CentralState::Online, ARRIVE_MS);
        QTRY_COMPARE_WITH_TIMEOUT(page.state().queued, qint64(0), ARRIVE_MS);
        QCOMPARE(page.line(), central_state_text(page.state(), true));
        page.w->set_language(false);
        QCOMPARE(page.line(), central_state_text(page.state(), false));
    }

    // Values taken while the server is down wait in the outbox; the window says so; when the
    // server is back every one arrives, once.
    void serverStoppedWhileValuesAreTaken()
    {
        MirroredPage page(server, QStringLiteral("station"));
        QVERIFY(page.open());
        QTRY_COMPARE_WITH_TIMEOUT(page.state().phase, CentralState::Online, ARRIVE_MS);
        QTRY_COMPARE_WITH_TIMEOUT(page.state().queued, qint64(0), ARRIVE_MS);
        const qsizetype before = server_values(server, page).size();

        server.stop();
        for (int i = 10; i < 15; ++i)
            page.measure(i, QStringLiteral("A"));
        // The sender says so at the latest when it next tries the server (its back-off is at
        // most 30 s).
        QTRY_VERIFY2_WITH_TIMEOUT(page.state().phase == CentralState::Offline && page.state().queued == 5,
                                  qPrintable(page.line()), 45000);
        QVERIFY(page.state().offline_since.isValid());
        QVERIFY(!page.state().error.isEmpty());
        QCOMPARE(page.line(), central_state_text(page.state(), true));
        QVERIFY2(page.line().contains(QStringLiteral("5")), qPrintable(page.line()));

        QString problem;
        QVERIFY2(server.start(&problem), qPrintable(problem));
        const QList<QStringList> stored = file_values(page);
        QTRY_COMPARE_WITH_TIMEOUT(server_values(server, page).size(), stored.size(), 45000);
        QCOMPARE(server_values(server, page).mid(before), stored.mid(before));
        QTRY_VERIFY_WITH_TIMEOUT(page.state().phase == CentralState::Online && page.state().queued == 0, ARRIVE_MS);
    }

    // A login that needs a password is asked for it once; the password typed is used for the run.
    void passwordAskedForOnce()
    {
        MirroredPage page(server, QStringLiteral("guarded"));
        QVERIFY(page.open());
        QInputDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = page.w->findChild<QInputDialog*>(QStringLiteral("centralPasswordDialog"))),
                                 ARRIVE_MS);
        QCOMPARE(page.state().phase, CentralState::PasswordNeeded);
        dialog->setTextValue(QStringLiteral("s3cret'pw"));
        dialog->accept();
        QTRY_COMPARE_WITH_TIMEOUT(page.state().phase, CentralState::Online, ARRIVE_MS);
        page.measure(20, QStringLiteral("A"));
        QTRY_COMPARE_WITH_TIMEOUT(server_values(server, page).size(), file_values(page).size(), ARRIVE_MS);
        QCOMPARE(page.w->findChildren<QInputDialog*>(QStringLiteral("centralPasswordDialog")).size(), 0);
    }

    // The office's window: another station's instrument is listed from the central database,
    // opens on the page like a file of the folder, and a value that station sends later shows
    // without the operator doing anything.
    void browserFollowsAnotherStation()
    {
        const QString serial = QStringLiteral("86420");
        CentralStation other(serial);
        other.set(QStringLiteral("Deck"));
        other.value(QStringLiteral("Deck"), QStringLiteral("1200"));
        other.value(QStringLiteral("Deck"), QStringLiteral("1300"));
        QVERIFY(other.send(server.settings(QStringLiteral("station"))));

        MirroredPage page(server, QStringLiteral("station"));
        QVERIFY(page.open());
        page.w->open_data_browser();
        DataBrowser* browser = page.w->data_browser;
        QVERIFY(browser);
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<CentralInstrument>& central = browser->central_instruments();
                for (int i = 0; i < central.size(); ++i)
                    if (central[i].serial_number == serial)
                        row = int(browser->instruments().size()) + i;
                return row >= 0;
            }(),
            ARRIVE_MS);
        QCOMPARE(browser->list()->item(row, DataBrowser::SERIAL_COLUMN)->text(), serial);
        QCOMPARE(browser->list()->item(row, DataBrowser::VALUES_COLUMN)->text(), QStringLiteral("2"));
        browser->list()->setCurrentCell(row, DataBrowser::KIND_COLUMN);
        auto* data = browser->page()->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
        QTRY_COMPARE_WITH_TIMEOUT(data->rowCount(), 2, ARRIVE_MS);
        QCOMPARE(browser->shown(), row);

        other.value(QStringLiteral("Deck"), QStringLiteral("1400"));
        QVERIFY(other.send(server.settings(QStringLiteral("station"))));
        QTRY_COMPARE_WITH_TIMEOUT(data->rowCount(), 3, ARRIVE_MS);
        QTRY_COMPARE_WITH_TIMEOUT(browser->list()->item(row, DataBrowser::VALUES_COLUMN)->text(), QStringLiteral("3"),
                                  ARRIVE_MS);
    }

private:
    PgServer server;
};

QTEST_MAIN(TestCentralWindow)
#include "tst_central_window.moc"
