#pragma once
// The data browser: every instrument whose file lies in the data folder, and any one of them
// shown on the page as it would be with the instrument plugged in, read-only. It is the list
// beside the page; everything shown of a file is the page's. GUI thread only.

#include "app/language.h"
#include "app/measurement_book.h"
#include "app/stored_instruments.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QTableWidget;

namespace orvalis {

class FirstPage;

class DataBrowser : public QWidget {
    Q_OBJECT
public:
    // How often the open file and the folder are looked at for what others wrote.
    static constexpr int POLL_MS = 500;
    // The list's columns.
    static constexpr int KIND_COLUMN = 0; // the workflow, or why the file cannot be read
    static constexpr int SERIAL_COLUMN = 1;
    static constexpr int NAMED_COLUMN = 2;
    static constexpr int VALUES_COLUMN = 3;
    static constexpr int NEWEST_COLUMN = 4;

    // A window of its own over `folder`, speaking `language` until told otherwise.
    DataBrowser(const QString& folder, Language language, QWidget* parent = nullptr);
    ~DataBrowser() override;

    void set_language(bool chinese);
    // Reads the folder again; the instrument shown stays chosen while its file is there.
    void reload_list();
    // Shows the instrument of the list's row on the page; false when its file cannot be read.
    bool open_instrument(int row);
    // One look for what others wrote: the open file by its data version, the others and the
    // folder by their files' sizes and times. The timer calls it every POLL_MS.
    void poll();

    QTableWidget* list() const { return list_; }
    FirstPage* page() const { return page_; }
    const QList<StoredInstrument>& instruments() const { return instruments_; }
    // The list's row the page shows, -1 for none.
    int shown() const { return shown_; }

private:
    bool chinese() const { return language_ == Language::Chinese; }
    void apply_texts();
    void fill_line(int row);
    // What the files of an instrument look like from outside: changes when anyone commits.
    static QString file_signature(const QString& path);
    QStringList folder_files() const;

    QString folder_;
    Language language_;
    // What the page draws; it must outlive the page.
    MeasurementBook book_;
    QList<StoredInstrument> instruments_;
    QHash<QString, QString> signatures_; // by path
    QStringList files_;
    int shown_ = -1;
    QTableWidget* list_ = nullptr;
    FirstPage* page_ = nullptr;
    QTimer poll_timer_;
};

} // namespace orvalis
