/*
 * Shows one line per instrument database file in a folder, then lines for the instruments a
 * central database reader lists, beside a page that displays one instrument's values. Rows share
 * one numbering: rows below instruments_.size() are local files, the rest index
 * central_instruments_, and shown_ holds the row the page shows, or -1. A timer compares the
 * folder's file list and each file's size and time, refilling the lines that changed and rereading
 * the shown book. The central reader answers over queued connections: it lists instruments, and it
 * writes local copies that open_central asks it to follow; the page opens a copy once
 * central_copied sees it written.
 */
#include "ui/data_browser.h"

#include "ui/first_page.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace orvalis {

namespace {

// One column heading in both languages, stored as UTF-8 literals that text() converts.
struct Caption {
    const char* chinese;
    const char* english;
};
// The texts arrays in fill_line and fill_central_line fill one cell per heading, in this order.
constexpr Caption HEADERS[] = {
    {"仪器", "Instrument"}, {"SN号", "SN"}, {"组/样品", "Groups/Samples"}, {"数据数", "Values"}, {"最新数据", "Newest value"}};

QString text(const Caption& caption, bool chinese)
{
    return QString::fromUtf8(chinese ? caption.chinese : caption.english);
}

} // namespace

// Local lines are filled here first; central lines are appended after them whenever the reader's
// list arrives.
DataBrowser::DataBrowser(const QString& folder, Language language, QWidget* parent, const CentralSettings& central)
    : QWidget(parent, Qt::Window)
    , folder_(folder)
    , language_(language)
{
    setObjectName(QStringLiteral("DataBrowser"));
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    auto* side = new QWidget(splitter);
    list_ = new QTableWidget(0, int(std::size(HEADERS)), side);
    list_->setObjectName(QStringLiteral("tableWidget_instruments"));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->horizontalHeader()->setStretchLastSection(true);
    central_line_ = new QLabel(side);
    central_line_->setObjectName(QStringLiteral("label_central"));
    central_line_->setWordWrap(true);
    central_line_->hide();
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->addWidget(list_);
    side_layout->addWidget(central_line_);
    // The page works on book_, a member of this browser, which is why the destructor deletes the
    // page explicitly.
    page_ = new FirstPage(book_, language_, nullptr, splitter);
    splitter->addWidget(side);
    splitter->addWidget(page_);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(1500, 760);
    // The list shows its columns whole; the page takes the rest.
    splitter->setSizes({520, 980});

    // The first argument is the new current row. Choosing the row already shown does nothing, and
    // refills block this signal, so only the operator's choices open instruments.
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row != shown_)
            open_instrument(row);
    });
    poll_timer_.setInterval(POLL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &DataBrowser::poll);

    page_->set_language(chinese());
    apply_texts();
    reload_list();
    poll_timer_.start();
    // Without configured settings no reader is made and central_ stays empty; the password slot
    // checks for that.
    if (central.configured())
        start_central(central);
}

DataBrowser::~DataBrowser()
{
    poll_timer_.stop();
    // Its reports would reach a browser half gone.
    central_.reset();
    // The page draws the book, a member that goes before the children do.
    delete page_;
}

// Every line is rebuilt, not just the headers, because kind texts and tooltips are written in the
// language that is current when a line is filled.
void DataBrowser::set_language(bool chinese_now)
{
    language_ = language_of(chinese_now);
    page_->set_language(chinese_now);
    apply_texts();
    for (int row = 0; row < instruments_.size(); ++row)
        fill_line(row);
    for (int index = 0; index < central_instruments_.size(); ++index)
        fill_central_line(index);
}

void DataBrowser::apply_texts()
{
    setWindowTitle(chinese() ? QStringLiteral("数据浏览") : QStringLiteral("Data Browser"));
    QStringList labels;
    for (const Caption& caption : HEADERS)
        labels << text(caption, chinese());
    list_->setHorizontalHeaderLabels(labels);
}

QStringList DataBrowser::folder_files() const
{
    // The list is sorted by name, so comparing two lists tells files added, removed or renamed
    // apart from no change, but says nothing about changes inside the files.
    return QDir(folder_).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

// Joins size@time for the file and for its -wal companion, so a change to either one's size or
// modification time changes the string; a 4096-byte file written at 1000 ms starts with
// 4096@1000;.
QString DataBrowser::file_signature(const QString& path)
{
    // A commit in the write-ahead log changes the log; one in the rollback journal the file.
    QString signature;
    for (const QString& file : {path, path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        signature += QStringLiteral("%1@%2;").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    return signature;
}

void DataBrowser::reload_list()
{
    // The shown row is remembered by path for local files and by index for central ones. With 3
    // local rows and row 4 shown, shown_central is 1; if a file is added, the same central line
    // becomes row 5.
    const QString shown_path = shown_ >= 0 && !is_central_row(shown_) ? instruments_[shown_].path : QString();
    const int shown_central = shown_ >= 0 && is_central_row(shown_) ? shown_ - int(instruments_.size()) : -1;
    files_ = folder_files();
    instruments_ = stored_instruments(folder_);
    // The signatures are reset to the files just read, so the next poll compares against this
    // state.
    signatures_.clear();
    for (const StoredInstrument& instrument : instruments_)
        signatures_.insert(instrument.path, file_signature(instrument.path));
    int keep = -1;
    {
        // Refilling is not the operator choosing another instrument.
        const QSignalBlocker quiet(list_);
        list_->setRowCount(int(instruments_.size() + central_instruments_.size()));
        for (int row = 0; row < instruments_.size(); ++row) {
            fill_line(row);
            if (instruments_[row].path == shown_path)
                keep = row;
        }
        for (int index = 0; index < central_instruments_.size(); ++index)
            fill_central_line(index);
        if (shown_central >= 0)
            keep = int(instruments_.size()) + shown_central;
        // A keep of -1 leaves no current row.
        list_->setCurrentCell(keep, KIND_COLUMN);
    }
    // The shown file has gone, so the page is cleared rather than left showing a book that no line
    // stands for.
    if (keep < 0 && shown_ >= 0) {
        page_->clear_page();
        shown_ = -1;
    } else {
        shown_ = keep;
    }
}

void DataBrowser::fill_line(int row)
{
    const StoredInstrument& instrument = instruments_[row];
    const bool zh = chinese();
    QString kind;
    QString named;
    QString values;
    QString newest;
    // An unreadable file shows only its reason, in the kind column, and its count columns stay
    // empty.
    if (!instrument.problem.isEmpty()) {
        kind = (zh ? QStringLiteral("无法读取：") : QStringLiteral("Cannot read: ")) + instrument.problem;
    } else {
        // The file keeps no model: the workflow its tables hold says what kind of instrument wrote it.
        kind = instrument.workflow == Workflow::Coating ? (zh ? QStringLiteral("涂层测厚仪") : QStringLiteral("Coating gauge"))
                                                        : (zh ? QStringLiteral("硬度计") : QStringLiteral("Hardness tester"));
        named = QString::number(instrument.named_sets.size());
        values = QString::number(instrument.values);
        if (instrument.last_value)
            newest = instrument.last_value->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const QString texts[] = {kind, instrument.serial_number, named, values, newest};
    for (int column = 0; column < int(std::size(texts)); ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        // The tooltip carries the whole kind text, so a long reason can still be read when the
        // column is narrow.
        if (column == KIND_COLUMN)
            item->setToolTip(texts[column]);
        list_->setItem(row, column, item);
    }
}

// shown_ and following_ are reset first, so every failure below leaves nothing shown and a pending
// central copy no longer opens. For a central row it returns true at once, while shown_ stays -1
// until central_copied opens the copy.
bool DataBrowser::open_instrument(int row)
{
    shown_ = -1;
    following_.clear();
    // The index is also checked against the central list, so a row past both lists falls through
    // to the failure below.
    if (row >= 0 && is_central_row(row) && row - instruments_.size() < central_instruments_.size()) {
        open_central(row - int(instruments_.size()));
        return true;
    }
    if (row < 0 || row >= instruments_.size() || !instruments_[row].problem.isEmpty()) {
        page_->clear_page();
        return false;
    }
    const StoredInstrument& instrument = instruments_[row];
    // If opening fails, shown_ stays -1 and the line stays selected.
    if (!page_->open_stored(instrument.path, instrument.serial_number, instrument.workflow))
        return false;
    shown_ = row;
    return true;
}

void DataBrowser::poll()
{
    // A dialog's nested loop (an export reading the rows, a fill's progress) must not see the
    // table drawn anew under it; the next look after it closes catches up.
    if (QApplication::activeModalWidget())
        return;
    if (folder_files() != files_) {
        reload_list();
        return;
    }
    for (int row = 0; row < instruments_.size(); ++row) {
        StoredInstrument& instrument = instruments_[row];
        bool changed = false;
        // Only the shown local book, when it is open read-only, is asked directly; a true answer
        // and an exception both count as a change.
        if (row == shown_ && book_.is_read_only()) {
            // The open connection tells for itself, whatever the files' times say.
            try {
                changed = book_.stored_changed();
            } catch (const std::exception&) {
                changed = true;
            }
            // A file that cannot be read any more leaves the page empty; its line says why.
            if (changed && !page_->reread_stored()) {
                shown_ = -1;
                const QSignalBlocker quiet(list_);
                list_->setCurrentCell(-1, KIND_COLUMN);
            }
        }
        // The files are still compared for the shown row, so a change found either by the book or
        // by the files triggers a refill.
        const QString signature = file_signature(instrument.path);
        changed = changed || signature != signatures_.value(instrument.path);
        signatures_.insert(instrument.path, signature);
        if (!changed)
            continue;
        // Reading the summary anew also picks up a problem text if the file can no longer be read.
        instrument = stored_instrument(instrument.path);
        fill_line(row);
    }
    // A central instrument's copy is written anew when its changes arrive.
    if (shown_ >= 0 && is_central_row(shown_) && book_.is_read_only()) {
        bool changed = false;
        try {
            changed = book_.stored_changed();
        } catch (const std::exception&) {
            changed = true;
        }
        if (changed)
            page_->reread_stored();
    }
}

// --- the central database ---------------------------------------------------------------------

void DataBrowser::start_central(const CentralSettings& settings)
{
    // Its signals reach this browser through queued connections, so the slots run from this
    // object's event loop, one at a time.
    central_ = std::make_unique<CentralViewThread>(settings);
    CentralViewer* viewer = central_->viewer();
    connect(viewer, &CentralViewer::listed, this, &DataBrowser::take_central_list, Qt::QueuedConnection);
    connect(
        viewer, &CentralViewer::copied, this, [this](const QString&, const QString& path) { central_copied(path); },
        Qt::QueuedConnection);
    connect(viewer, &CentralViewer::failed, this, &DataBrowser::central_failed, Qt::QueuedConnection);
    central_->start();
    // The list is asked for once here; its answer goes to take_central_list.
    central_->list();
}

void DataBrowser::take_central_list(const QList<CentralInstrument>& instruments)
{
    central_line_->hide();
    // Any list that arrives hides the error line, even one that is identical to the current list
    // and so changes nothing else.
    if (instruments == central_instruments_)
        return;
    // Lines are kept by instrument, so the one shown stays chosen when others arrive.
    const bool was_central = shown_ >= 0 && is_central_row(shown_);
    // value() gives a default instrument if the index is out of range.
    const CentralInstrument shown = was_central ? central_instruments_.value(shown_ - instruments_.size()) : CentralInstrument{};
    central_instruments_ = instruments;
    int keep = -1;
    {
        const QSignalBlocker quiet(list_);
        list_->setRowCount(int(instruments_.size() + central_instruments_.size()));
        for (int index = 0; index < central_instruments_.size(); ++index) {
            fill_central_line(index);
            // Lines are matched by serial number and workflow. With 3 local rows and row 4 shown
            // (index 1), a new instrument listed before it makes keep 2, so row 5 stays selected.
            if (was_central && central_instruments_[index].serial_number == shown.serial_number &&
                central_instruments_[index].workflow == shown.workflow)
                keep = index;
        }
        if (was_central)
            list_->setCurrentCell(keep < 0 ? -1 : int(instruments_.size()) + keep, KIND_COLUMN);
    }
    if (was_central) {
        shown_ = keep < 0 ? -1 : int(instruments_.size()) + keep;
        if (keep < 0)
            page_->clear_page();
    }
}

void DataBrowser::fill_central_line(int index)
{
    const CentralInstrument& instrument = central_instruments_[index];
    const bool zh = chinese();
    const QString model = instrument.workflow == Workflow::Coating ? (zh ? QStringLiteral("涂层测厚仪") : QStringLiteral("Coating gauge"))
                                                                   : (zh ? QStringLiteral("硬度计") : QStringLiteral("Hardness tester"));
    const QString kind = (zh ? QStringLiteral("中央 · ") : QStringLiteral("Central · ")) + model;
    // In English the s is added for every count but one, giving 1 station and 2 stations.
    const QString stations = zh ? QStringLiteral("中央数据库，来自 %1 个工作站").arg(instrument.stations)
                                : QStringLiteral("Central database, from %1 station%2")
                                      .arg(instrument.stations)
                                      .arg(instrument.stations == 1 ? QString() : QStringLiteral("s"));
    const QString texts[] = {kind, instrument.serial_number, QString::number(instrument.named_sets),
                             QString::number(instrument.values),
                             instrument.last_value ? instrument.last_value->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                   : QString()};
    const int row = int(instruments_.size()) + index;
    for (int column = 0; column < int(std::size(texts)); ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        if (column == KIND_COLUMN)
            item->setToolTip(stations);
        list_->setItem(row, column, item);
    }
}

void DataBrowser::open_central(int index)
{
    // The page shows the copy once the reader has written it; until then it stays empty.
    page_->clear_page();
    const CentralInstrument& instrument = central_instruments_[index];
    following_index_ = index;
    // Copies are named by workflow and serial number, for example hardness-A7.db, so following the
    // same instrument again uses the same file.
    following_ = copies_.filePath(QStringLiteral("%1-%2.db")
                                      .arg(instrument.workflow == Workflow::Coating ? QStringLiteral("coating")
                                                                                    : QStringLiteral("hardness"),
                                           instrument.serial_number));
    // The reader writes the copy to following_ and reports the path through copied, which reaches
    // central_copied.
    central_->follow(instrument.serial_number, instrument.workflow, following_);
}

void DataBrowser::central_copied(const QString& path)
{
    // Later copies of the one shown are seen by the page's own look at the file.
    if (path != following_ || following_index_ >= central_instruments_.size())
        return;
    const CentralInstrument& instrument = central_instruments_[following_index_];
    const int row = int(instruments_.size()) + following_index_;
    following_.clear();
    // The operator may have chosen another row while the copy was being written; then nothing
    // opens.
    if (list_->currentRow() != row)
        return;
    if (page_->open_stored(path, instrument.serial_number, instrument.workflow))
        shown_ = row;
}

void DataBrowser::central_failed(const QString& error, bool password)
{
    central_line_->setText((chinese() ? QStringLiteral("中央数据库：") : QStringLiteral("Central database: ")) + error);
    central_line_->show();
    // Each error is shown in the line, but the password dialog opens only for a password error,
    // and only once per browser.
    if (!password || central_password_asked_)
        return;
    central_password_asked_ = true;
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("centralPasswordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(chinese() ? QStringLiteral("中央数据库") : QStringLiteral("Central Database"));
    dialog->setLabelText(chinese() ? QStringLiteral("中央数据库的密码（只在本次运行中使用）：")
                                   : QStringLiteral("Password of the central database (kept for this run only):"));
    dialog->setTextEchoMode(QLineEdit::Password);
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& typed) {
        // central_ is checked before use, since the dialog's answer comes later through this slot.
        if (central_)
            central_->set_password(typed);
    });
    dialog->open();
}

} // namespace orvalis
