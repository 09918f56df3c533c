#pragma once
// The real page inside the real window, with no instrument attached, a temporary program
// folder and a catalogue of every display unit and a few scales; its database is opened by
// `initialize` as a connection would. Message boxes are answered and recorded.

#include "modal_answerer.h"
#include "temp_app_dir.h"

#include "core/record_database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QLineEdit;
class QTableWidget;

namespace orvalis {
class FirstPage;
class MainWindow;
} // namespace orvalis

namespace orvalis::test {

// Unit numbers of the page catalogue.
enum PageUnit : std::uint16_t {
    MICROMETRE = 0, // "μm", 1 decimal
    MIL = 1,        // "mil", 2
    MILLIMETRE = 2, // "mm", 3
    GRAMS = 3,      // "g/m²", 1
    INCH = 4,       // "inch", 2: no conversion
    HRC = 16,       // 1 decimal
    HV = 21,        // 0 decimals
};

struct PageFixture {
    PageFixture();
    ~PageFixture();
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    // A coating instrument whose first unit number is `unit`, or a hardness tester.
    bool open_coating(std::uint16_t unit = MICROMETRE, std::uint32_t serial = 5001);
    bool open_hardness(std::uint32_t serial = 5002);

    // A named-set row of the current workflow, stored and shown as the named-set table keeps
    // it: the identifier in column 0 with the row's key, name, count, and the check box in
    // column 4. Returns the table row.
    int add_named_row(const QString& name, const QString& count, bool checked);
    // Stores the rows (coating or hardness columns by the current workflow); returns them
    // with their keys.
    QList<DataRow> store(const QList<DataRow>& rows);
    // Makes `name` current, empties the table and loads it as a selection would.
    bool show(const QString& name);

    QTableWidget& data_table() const;
    QTableWidget& named_table() const;
    QLineEdit& limit(bool lower) const;
    // The seven statistics values of the current workflow: max, min, avg, stdev, pass, ng, count.
    QStringList statistics() const;
    // What the file holds now, read on a connection of its own.
    QList<DataRow> stored(const QString& name) const;
    QString stored_count(RowKey key) const;
    // Runs a statement on a connection of its own (to break the file under the page).
    bool run_sql(const QString& statement) const;

    TempAppDir app_dir;
    ModalAnswerer answerer;
    std::unique_ptr<MainWindow> window;
    FirstPage* page = nullptr;
};

} // namespace orvalis::test
