#include "ui/data_browser.h"

#include "ui/first_page.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>

#include <iterator>

namespace orvalis {

namespace {

struct Caption {
    const char* chinese;
    const char* english;
};
constexpr Caption HEADERS[] = {
    {"仪器", "Instrument"}, {"SN号", "SN"}, {"组/样品", "Groups/Samples"}, {"数据数", "Values"}, {"最新数据", "Newest value"}};

QString text(const Caption& caption, bool chinese)
{
    return QString::fromUtf8(chinese ? caption.chinese : caption.english);
}

} // namespace

DataBrowser::DataBrowser(const QString& folder, Language language, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , folder_(folder)
    , language_(language)
{
    setObjectName(QStringLiteral("DataBrowser"));
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    list_ = new QTableWidget(0, int(std::size(HEADERS)), splitter);
    list_->setObjectName(QStringLiteral("tableWidget_instruments"));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->horizontalHeader()->setStretchLastSection(true);
    page_ = new FirstPage(book_, language_, nullptr, splitter);
    splitter->addWidget(list_);
    splitter->addWidget(page_);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(1500, 760);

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
}

DataBrowser::~DataBrowser()
{
    poll_timer_.stop();
    // The page draws the book, a member that goes before the children do.
    delete page_;
}

void DataBrowser::set_language(bool chinese_now)
{
    language_ = language_of(chinese_now);
    page_->set_language(chinese_now);
    apply_texts();
    for (int row = 0; row < instruments_.size(); ++row)
        fill_line(row);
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
    return QDir(folder_).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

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
    const QString shown_path = shown_ >= 0 ? instruments_[shown_].path : QString();
    files_ = folder_files();
    instruments_ = stored_instruments(folder_);
    signatures_.clear();
    for (const StoredInstrument& instrument : instruments_)
        signatures_.insert(instrument.path, file_signature(instrument.path));
    int keep = -1;
    {
        // Refilling is not the operator choosing another instrument.
        const QSignalBlocker quiet(list_);
        list_->setRowCount(int(instruments_.size()));
        for (int row = 0; row < instruments_.size(); ++row) {
            fill_line(row);
            if (instruments_[row].path == shown_path)
                keep = row;
        }
        list_->setCurrentCell(keep, KIND_COLUMN);
    }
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
        if (column == KIND_COLUMN)
            item->setToolTip(texts[column]);
        list_->setItem(row, column, item);
    }
}

bool DataBrowser::open_instrument(int row)
{
    shown_ = -1;
    if (row < 0 || row >= instruments_.size() || !instruments_[row].problem.isEmpty()) {
        page_->clear_page();
        return false;
    }
    const StoredInstrument& instrument = instruments_[row];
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
        const QString signature = file_signature(instrument.path);
        changed = changed || signature != signatures_.value(instrument.path);
        signatures_.insert(instrument.path, signature);
        if (!changed)
            continue;
        instrument = stored_instrument(instrument.path);
        fill_line(row);
    }
}

} // namespace orvalis
