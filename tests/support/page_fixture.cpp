/*
 * Sets up a main window against a test catalogue and no instrument, then opens its first page
 * directly with a made-up identity. Without any connection, it drives the page's own methods to
 * add named sets, store values and switch the current set. Reads go through the page's database
 * object, and raw queries go through a separate SQLite connection opened on the same file. The
 * catalogue is installed before the window is built and emptied after the window is destroyed.
 */
#include "page_fixture.h"

#include "config/catalogue.h"
#include "core/page_rules.h"
#include "protocol/identity.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "named_set_ui.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>

namespace orvalis::test {

namespace {

constexpr std::uint32_t COATING_MODEL = 1001;
constexpr std::uint32_t HARDNESS_MODEL = 2002;

// Two device models, one per workflow, plus the units with their decimal counts.
Catalogue page_catalogue()
{
    Catalogue catalogue;
    catalogue.devices = {{COATING_MODEL, DeviceModel{COATING_MODEL, Workflow::Coating, 100}},
                         {HARDNESS_MODEL, DeviceModel{HARDNESS_MODEL, Workflow::Hardness, 100}}};
    const auto unit = [&](std::uint16_t number, const QString& name, int decimals) {
        catalogue.units[number] = Unit{number, name, decimals};
    };
    unit(MICROMETRE, QStringLiteral("μm"), 1);
    unit(MIL, QStringLiteral("mil"), 2);
    unit(MILLIMETRE, QStringLiteral("mm"), 3);
    unit(GRAMS, QStringLiteral("g/m²"), 1);
    unit(INCH, QStringLiteral("inch"), 2);
    unit(HRC, QStringLiteral("HRC"), 1);
    unit(HV, QStringLiteral("HV"), 0);
    return catalogue;
}

// Only the serial and the model vary; the firmware number is the same for every page.
Identity identity(std::uint32_t serial, std::uint32_t model)
{
    Identity id;
    id.serial_number = serial;
    id.meter_number = model;
    id.firmware = 130;
    return id;
}

// A connection of the test's own to the page's file.
class Probe {
public:
    // The connection stays registered under its name until the destructor removes it; db() fetches
    // it by that name.
    explicit Probe(const QString& path) : name_(QStringLiteral("page-fixture-probe"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~Probe() { QSqlDatabase::removeDatabase(name_); }
    QSqlDatabase db() const { return QSqlDatabase::database(name_); }

private:
    QString name_;
};

} // namespace

PageFixture::PageFixture()
{
    install_catalogue(page_catalogue());
    use_no_instrument();
    window = std::make_unique<MainWindow>();
    page = window->page;
    // Message boxes with no queued answer get Ok pressed.
    answerer.set_default_button(QMessageBox::Ok);
}

PageFixture::~PageFixture()
{
    window.reset();
    install_catalogue(Catalogue{});
}

bool PageFixture::open_coating(std::uint16_t unit, std::uint32_t serial)
{
    return page->initialize(identity(serial, COATING_MODEL), {unit});
}

bool PageFixture::open_hardness(std::uint32_t serial)
{
    return page->initialize(identity(serial, HARDNESS_MODEL));
}

int PageFixture::add_named_row(const QString& name, const QString& count, bool checked)
{
    const Workflow workflow = page->ui_index;
    const bool coating = workflow == Workflow::Coating;
    QTableWidget& table = named_table();
    // Example: on a coating page with two rows, the new identifier is "Group3" followed by a fixed
    // digit string, so identifiers differ by the row's position.
    NamedSetRow row{QString(coating ? "Group" : "Sample") + QString::number(table.rowCount() + 1) + "240611101010",
                    name, count};
    // The database insert comes first, so the book row carries the database key.
    row.key = page->database()->insert_named(workflow, row);
    // The page's own append makes the new row current; unchecked, the earlier current stays.
    const int earlier = page->book.current();
    // Appending at the end of the book's list matches the table row the page appends.
    page->book.insert_named_at(int(page->book.named_sets().size()), row);
    page->_insert_named(workflow);
    if (!checked) {
        page->book.set_current(earlier);
        page->_show_current_named(workflow);
    }
    return table.rowCount() - 1;
}

QList<DataRow> PageFixture::store(const QList<DataRow>& rows)
{
    QList<DataRow> kept = rows;
    // Each copy gets the key the database assigns, so the caller can address the stored rows
    // later; the input list is left unchanged.
    for (DataRow& row : kept)
        row.key = page->database()->insert_value(page->ui_index, row);
    return kept;
}

bool PageFixture::show(const QString& name)
{
    // The named set of that name becomes current, as the operator's choice would make it; one
    // is made for a name that has none. The empty name: no named set is current.
    const Workflow workflow = page->ui_index;
    const QStringList names = page->book.named_names();
    if (name.isEmpty())
        page->book.set_current(-1);
    else if (page->book.current_name() == name)
        ; // already current
    else if (names.contains(name))
        page->book.set_current(int(names.indexOf(name)));
    else
        add_named_row(name, QStringLiteral("0"), true);
    // In every case the table marks the current set and the data table is emptied before the
    // current set's values load, so no earlier rows linger.
    page->_show_current_named(workflow);
    page->_clear_data_rows(workflow);
    return page->_load_current_data();
}

QTableWidget& PageFixture::data_table() const
{
    return *page->findChild<QTableWidget*>("tableWidget_data");
}

QTableWidget& PageFixture::named_table() const
{
    return *page->findChild<QTableWidget*>(page->ui_index == Workflow::Coating ? "tableWidget_group"
                                                                                : "tableWidget_sample");
}

QLineEdit& PageFixture::limit(bool lower) const
{
    // Example: the lower limit on a hardness page is lineEdit_lower2, and the upper limit on a
    // coating page is lineEdit_upper1.
    const int n = page->ui_index == Workflow::Coating ? 1 : 2;
    return *page->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1%2").arg(lower ? "lower" : "upper").arg(n));
}

QStringList PageFixture::statistics() const
{
    QStringList texts;
    // The texts come in the order statistics_keys gives.
    for (const StatisticsKey& key : statistics_keys())
        texts << page->_statistics_value(key.key, page->ui_index)->text();
    return texts;
}

QList<DataRow> PageFixture::stored(const QString& name) const
{
    return page->database()->values(page->ui_index, name);
}

QString PageFixture::stored_count(RowKey key) const
{
    const bool coating = page->ui_index == Workflow::Coating;
    // The count is read through the test's own connection, straight from the file rather than from
    // the page's objects.
    Probe probe(page->database()->path());
    QSqlQuery query(probe.db());
    query.prepare(coating ? QStringLiteral("SELECT datacount FROM Groups WHERE id = ?")
                          : QStringLiteral("SELECT datacount FROM Samples WHERE id = ?"));
    query.addBindValue(key);
    // "<no row>" marks a missing key, so it reads differently from any stored number.
    if (!query.exec() || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0).toString();
}

bool PageFixture::run_sql(const QString& statement) const
{
    Probe probe(page->database()->path());
    QSqlQuery query(probe.db());
    // Only success or failure is returned; any result rows are dropped.
    return query.exec(statement);
}

} // namespace orvalis::test
