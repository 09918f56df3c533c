// Values stored before the instrument connects: the real window finds the virtual instrument,
// the page shows the last group with its values, verdicts and statistics, and a value deleted
// or the group cleared changes the group's count on its very row.
#include "data_table.h"
#include "window_fixture.h"

#include "core/record_database.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;
constexpr quint32 SERIAL = 20261216;

// Two groups of one name would be one group to the data rows; these carry their own names.
// The second group's first two values share an identifier (made in the same second).
void store_groups()
{
    RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
    db.insert_groups({{"Group1240611101010", "first", "2"}, {"Group2240611101011", "second", "3"}});
    db.insert_data1_many({{"Data1240611101010", "first", "500", "1"},
                          {"Data2240611101010", "first", "510", "1"},
                          {"Data3240611101011", "second", "987", "1"},
                          {"Data3240611101011", "second", "-25", "2"},
                          {"Data5240611101012", "second", "1200", "1"}});
}

QString stored_count(const QString& path, const QString& group)
{
    const QString name = QStringLiteral("stored-data-probe");
    QString count = QStringLiteral("<none>");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT datacount FROM Groups WHERE groupname = ?"));
            query.addBindValue(group);
            if (query.exec() && query.next())
                count = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

class TestStoredData : public QObject {
    Q_OBJECT
private slots:
    void shownWhenConnectedThenDeletedAndCleared();
};

void TestStoredData::shownWhenConnectedThenDeletedAndCleared()
{
    WindowFixture f(Attach::Usb);
    f.use_coating(SERIAL, 130); // display unit 0: μm with 1 decimal
    store_groups();
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);

    FirstPage& page = *w.page;
    auto& data = *page.findChild<QTableWidget*>("tableWidget_data");
    auto& groups = *page.findChild<QTableWidget*>("tableWidget_group");
    QCOMPARE(page.findChild<QLabel*>("label_currentName1")->text(), QString("second"));
    QCOMPARE(column_texts(data, 2), QStringList({"98.7", "-2.5", "120.0"}));
    QCOMPARE(column_texts(data, 3), QStringList({"铁", "非铁", "铁"}));
    QCOMPARE(column_texts(data, 4), QStringList({"不合格", "不合格", "不合格"})); // both limits empty
    QCOMPARE(page.findChild<QLineEdit*>("lineEdit_countValue1")->text(), QString("3"));
    QCOMPARE(page.findChild<QLineEdit*>("lineEdit_maxValue1")->text(), QString("120.0"));
    QCOMPARE(column_texts(groups, 2), QStringList({"2", "3"}));

    page.findChild<QLineEdit*>("lineEdit_upper1")->setText("100");
    QCOMPARE(column_texts(data, 4), QStringList({"合格", "不合格", "不合格"}));
    QCOMPARE(page.findChild<QLineEdit*>("lineEdit_passValue1")->text(), QString("1"));

    // The second of two values sharing an identifier goes, the first stays.
    f.answerer.queue(QMessageBox::Yes);
    click_data_delete(data, 1);
    QCOMPARE(column_texts(data, 2), QStringList({"98.7", "120.0"}));
    const QString db = f.app_dir.file(QStringLiteral("DB/%1.db").arg(SERIAL));
    QCOMPARE(column_texts(groups, 2), QStringList({"2", "2"}));
    QCOMPARE(stored_count(db, "second"), QString("2"));
    QCOMPARE(stored_count(db, "first"), QString("2"));
    QCOMPARE(page.database()->data_mode1("second").size(), 2);
    QCOMPARE(page.database()->data_mode1("second").first().measured_value, QString("987"));

    f.answerer.queue(QMessageBox::Yes);
    page.clear_data();
    QCOMPARE(data.rowCount(), 0);
    QCOMPARE(column_texts(groups, 2), QStringList({"2", "0"}));
    QCOMPARE(stored_count(db, "second"), QString("0"));
    QCOMPARE(page.database()->data_mode1("first").size(), 2);
}

QTEST_MAIN(TestStoredData)
#include "tst_stored_data.moc"
