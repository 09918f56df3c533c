#include "ui/main_window.h"

#include "config/paths.h"
#include "ui/data_browser.h"
#include "ui/first_page.h"
#include "ui/qt_language.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace orvalis {

namespace {

// The smallest window in which no caption, header or button text is cut, in either language and
// workflow; it fits a 1366×768 screen with a task bar.
constexpr QSize MINIMUM_SIZE{1240, 640};
const QString PICTURE_PREFIX = QStringLiteral(":/qss/psblack/");

QString read_utf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

const QString WINDOW_STYLE_SHEET = QStringLiteral(
    "QComboBox::drop-down,QDateEdit::drop-down,QTimeEdit::drop-down,QDateTimeEdit::drop-down{width:20px;}"
    "QComboBox::down-arrow,QDateEdit[calendarPopup=\"true\"]::down-arrow,"
    "QTimeEdit[calendarPopup=\"true\"]::down-arrow,QDateTimeEdit[calendarPopup=\"true\"]::down-arrow"
    "{width:10px;height:10px;right:2px;}"
    "QRadioButton::indicator{width:15px;height:15px;}"
    "QCheckBox::indicator,QGroupBox::indicator,QTreeWidget::indicator,QListWidget::indicator"
    "{width:13px;height:13px;}"
    "QScrollBar:horizontal{min-height:12px;border-radius:6px;}"
    "QScrollBar::handle:horizontal{border-radius:6px;}"
    "QScrollBar:vertical{min-width:12px;border-radius:6px;}"
    "QScrollBar::handle:vertical{border-radius:6px;}"
    "QWidget#widget_top>QToolButton:pressed,QWidget#widget_top>QToolButton:hover,"
    "QWidget#widget_top>QToolButton:checked,QWidget#widget_top>QLabel:hover"
    "{border-width:0px 0px 3px 0px;}"
    "QWidget#widgetleft>QPushButton:checked,QWidget#widgetleft>QToolButton:checked,"
    "QWidget#widgetleft>QPushButton:pressed,QWidget#widgetleft>QToolButton:pressed"
    "{border-width:0px 0px 0px 3px;}");

QString with_picture_dir(QString sheet, const QString& picture_dir)
{
    return sheet.replace(PICTURE_PREFIX, QDir::fromNativeSeparators(picture_dir) + "/");
}

MainWindow::MainWindow(PageBuild build)
    : QDialog(nullptr)
    , ui(std::make_unique<Ui::MainWindow>())
{
    // Flags and look first, while the window has no children: set later, each would walk and
    // restyle every widget of the page, a good part of the start-up time.
    // The flags replace the dialog's defaults (context help, dialog frame) by a normal window's buttons.
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    _setup_style();
    ui->setupUi(this);

    setWindowTitle("Orvalis V1.31");
    // The application's icon is this same file, already read at start-up (reading it decodes
    // every picture in it); a window made without it reads the file itself.
    const QIcon application_icon = QApplication::windowIcon();
    setWindowIcon(application_icon.isNull() ? QIcon(resource_path("image/app_icon_trimmed.ico")) : application_icon);
    setMinimumSize(MINIMUM_SIZE);

    const WindowEnvironment environment = window_environment();
    session_ = new InstrumentSession(environment, this);
    _follow_session();
    _start_central(*environment.central);

    _set_link(false);

    for (QPushButton* button : {ui->btnLanguageZh, ui->btnLanguageEn})
        button->setAutoDefault(false);
    connect(ui->label_dataFolder, &QLabel::linkActivated, this, [this] { open_data_folder(); });
    connect(ui->btnDataBrowser, &QAbstractButton::clicked, this, [this] { open_data_browser(); });
    connect(ui->btnLanguageEn, &QAbstractButton::clicked, this, [this] { set_language(false); });
    connect(ui->btnLanguageZh, &QAbstractButton::clicked, this, [this] { set_language(true); });
    set_language(true);

    if (build == PageBuild::Now)
        _build_page();
    else
        QTimer::singleShot(0, this, &MainWindow::_build_page);
}

void MainWindow::_build_page()
{
    // Closed before the event loop came round: nothing is left to start.
    if (_closing())
        return;
    page = new FirstPage(book, language, session_, ui->stackedWidget);
    ui->stackedWidget->addWidget(page);
    ui->stackedWidget->setCurrentWidget(page);
    page->set_language(chinese());
    connect(session_, &InstrumentSession::live_event, page, &FirstPage::_live_event);

    session_->start();
    // Asking for the native handle creates it.
    session_->watch_hotplug(winId());
}

MainWindow::~MainWindow()
{
    _shut_down();
}

bool MainWindow::is_connected() const
{
    return session_->is_connected();
}

void MainWindow::set_language(bool chinese)
{
    language = language_of(chinese);
    // Qt's own buttons and dialogs speak the window's language too.
    follow_qt_language(chinese);
    if (page)
        page->set_language(chinese);
    if (data_browser)
        data_browser->set_language(chinese);
    _show_data_folder();
    _show_central();
    ui->btnDataBrowser->setText(chinese ? QStringLiteral("数据浏览…") : QStringLiteral("Data Browser…"));
    ui->btnDataBrowser->setToolTip(chinese ? QStringLiteral("不连接仪器，查看数据文件夹中各仪器保存的数据")
                                           : QStringLiteral("See the values each instrument stored in the data folder, "
                                                            "without the instrument"));
}

void MainWindow::open_data_browser()
{
    if (!data_browser) {
        // A window of its own, owned here: it goes with the main window, and closing it ends it.
        data_browser = new DataBrowser(database_dir(), language, this);
        data_browser->setAttribute(Qt::WA_DeleteOnClose);
    }
    data_browser->show();
    data_browser->raise();
    data_browser->activateWindow();
}

void MainWindow::_show_data_folder()
{
    const QString folder = database_dir();
    const QString link = QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(QUrl::fromLocalFile(folder).toString().toHtmlEscaped(),
                                  QDir::toNativeSeparators(folder).toHtmlEscaped());
    ui->label_dataFolder->setText((chinese() ? QStringLiteral("数据文件夹：") : QStringLiteral("Data folder: ")) + link);
    ui->label_dataFolder->setToolTip(chinese() ? QStringLiteral("点击在文件管理器中打开")
                                             : QStringLiteral("Click to open it in the file manager"));
}

void MainWindow::open_data_folder()
{
    // Before the first instrument the folder may not exist yet; the file manager shows it empty.
    const QString folder = database_dir();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::_set_link(bool connected)
{
    ui->LinkStatusLabel->setPixmap(QPixmap(resource_path(connected ? "image/led_on.png" : "image/led_off.png")));
    ui->LinkStatusLabel->setAlignment(Qt::AlignCenter);
}

void MainWindow::_setup_style()
{
    const QString sheet = read_utf8(resource_path("ui/psblue.css"));
    const QString pictures = QFileInfo(resource_path("ui/psblack")).absoluteFilePath();
    QApplication::setPalette(QPalette(QColor("#FFFFFF")));
    qApp->setStyleSheet(with_picture_dir(sheet, pictures));
    setStyleSheet(WINDOW_STYLE_SHEET);
}

void MainWindow::_shut_down()
{
    // Left open, the browser would keep the program running without its window.
    if (data_browser)
        data_browser->close();
    // Before the window's parts go: the session's last reports still draw on them.
    session_->shut_down();
    _stop_central();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    _shut_down();
    QDialog::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // A dialog in form only: as a dialog, Escape (abandoning an edit, say) would reject it and end
    // the program, and Enter in a limit edit would click whichever button is the default.
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::done(int result)
{
    _shut_down();
    QDialog::done(result);
}

} // namespace orvalis
