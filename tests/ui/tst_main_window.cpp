/*
 * Each test function gets a fresh temporary program folder and a main window built with no
 * instrument, and `cleanup` tears them down window first. The tests cover five areas: the window's
 * starting wiring to its page, book and session; its window flags; the link LED picture; the style
 * sheet and palette put on the application; and language switching, both for the window's own
 * texts and for Qt's standard dialogs. Two more tests check that every way of closing runs the
 * shutdown exactly once, and that keys reaching the window neither close it nor click any button.
 * Data-driven tests pair an `X_data` function that adds named rows with `X`, which fetches them by
 * column name.
 */
#include "temp_app_dir.h"
#include "window_fixture.h"

#include "config/paths.h"
#include "comm/transport.h"
#include "app/instrument_session.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvalis;

namespace {

// Loads a picture through `resource_path` and converts it to ARGB32, so that comparing it with
// `shown()` compares pixels and not image formats.
QImage picture(const QString& relative)
{
    return QImage(resource_path(relative)).convertToFormat(QImage::Format_ARGB32);
}

// The label's current pixmap, converted to the same format as `picture()` so the two compare equal
// when the same file is shown.
QImage shown(const QLabel* label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every text the operator can read on the window, keyed by object name.
QMap<QString, QString> visible_texts(const QWidget& window)
{
    // Each later loop overwrites an entry of the same object name. Widgets without an object name
    // all share the empty key, so only the last one found stays in the map.
    QMap<QString, QString> texts;
    for (const auto* label : window.findChildren<QLabel*>())
        texts[label->objectName()] = label->text();
    for (const auto* button : window.findChildren<QAbstractButton*>())
        texts[button->objectName()] = button->text();
    for (const auto* box : window.findChildren<QGroupBox*>())
        texts[box->objectName()] = box->title();
    for (const auto* edit : window.findChildren<QLineEdit*>())
        texts[edit->objectName()] = edit->text();
    return texts;
}

} // namespace

// QTest runs the private slots in declaration order, calling `init` before and `cleanup` after
// each one, and once per data row for data-driven tests.
class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initial_state();
    void window_flags_replace_the_dialogs();
    void led_follows_link_data();
    void led_follows_link();
    void picture_dir_rewrite_data();
    void picture_dir_rewrite();
    void application_style();
    void window_style_sheet();
    void language_buttons_data();
    void language_buttons();
    void qt_texts_follow_the_language();
    void closing_shuts_down_once_data();
    void closing_shuts_down_once();
    void keys_neither_close_nor_click_data();
    void keys_neither_close_nor_click();

private:
    // The page has its own "stackedWidget" besides the window's. Searching from the page finds the
    // inner one, which starts hidden and is hidden again whenever the page is cleared.
    QStackedWidget* page_stack() const { return window->page->findChild<QStackedWidget*>("stackedWidget"); }

    // The window must not outlive the temporary folder; `cleanup` resets `window` before
    // `app_dir`.
    std::unique_ptr<test::TempAppDir> app_dir;
    std::unique_ptr<MainWindow> window;
};

void TstMainWindow::init()
{
    // A new folder for every test, so nothing one test writes is seen by the next.
    app_dir = std::make_unique<test::TempAppDir>();
    QVERIFY(app_dir->isValid());
    test::use_no_instrument();
    window = std::make_unique<MainWindow>();
}

void TstMainWindow::cleanup()
{
    // Window first, then the folder, the reverse of the order in `init`.
    window.reset();
    app_dir.reset();
}

void TstMainWindow::initial_state()
{
    QCOMPARE(window->windowTitle(), QString("Orvalis V1.31"));
    QVERIFY(!window->windowIcon().isNull());
    QVERIFY(!window->windowIcon().availableSizes().isEmpty());

    // `findChild` searches recursively. The page is the current widget of this stack, which is how
    // the window shows it.
    auto* stack = window->findChild<QStackedWidget*>("stackedWidget");
    QVERIFY(stack);
    QVERIFY(window->page);
    QCOMPARE(stack->currentWidget(), window->page);
    // Address comparisons: the page refers to the window's own book and session, not to copies of
    // them.
    QCOMPARE(&window->page->book, &window->book);
    QCOMPARE(window->page->session, &window->session());

    auto* led = window->findChild<QLabel*>("LinkStatusLabel");
    QVERIFY(led);
    QVERIFY(!picture("image/led_off.png").isNull());
    // The LED starts dark and centred; the null check keeps an unloadable picture from making the
    // comparison pass as null against null.
    QCOMPARE(shown(led), picture("image/led_off.png"));
    QCOMPARE(led->alignment(), Qt::AlignCenter);

    // The starting state is Chinese, workflow 0, and the inner stack hidden.
    QVERIFY(window->page->chinese());
    QCOMPARE(workflow_number(window->page->ui_index), 0);
    QCOMPARE(window->findChild<QLabel*>("label_serialNo")->text(), QString("SN号："));
    QVERIFY(page_stack()->isHidden());

    // With no link, the session has no transport, device, reader or task and is not busy. It is
    // parented to the window and uses the global thread pool, and its poll timer already runs.
    const InstrumentSession& session = window->session();
    QCOMPARE(session.parent(), window.get());
    QVERIFY(!session.transport());
    QVERIFY(!session.device());
    QCOMPARE(session.link_type(), LinkKind::None);
    QVERIFY(!session.reader());
    QVERIFY(!session.busy());
    QVERIFY(!window->_closing());
    QVERIFY(!session.task());
    QVERIFY(!window->progress);
    QCOMPARE(session.pool(), QThreadPool::globalInstance());
    QVERIFY(session.poll_timer());
    QVERIFY(session.poll_timer()->isActive());
    // With no link the window reports itself as not connected.
    QVERIFY(!window->is_connected());
}

void TstMainWindow::window_flags_replace_the_dialogs()
{
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType(), Qt::Window);
    QVERIFY(window->isWindow());
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    // No context-help button: only minimise, maximise and close are asked for.
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Qt itself adds a title bar and system menu to a window that asks for title-bar buttons;
    // nothing else is there.
    QCOMPARE(flags, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

void TstMainWindow::led_follows_link_data()
{
    // `states` are applied in order through `_set_link`; `expected` is the picture after the last
    // one. "lit twice" checks that repeating a state keeps it.
    QTest::addColumn<QList<bool>>("states");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lit") << QList<bool>{true} << "image/led_on.png";
    QTest::newRow("lit, then dark") << QList<bool>{true, false} << "image/led_off.png";
    QTest::newRow("lit twice") << QList<bool>{true, true} << "image/led_on.png";
}

void TstMainWindow::led_follows_link()
{
    QFETCH(QList<bool>, states);
    QFETCH(QString, expected);
    // If both pictures were the same, every row would pass whatever `_set_link` showed.
    QVERIFY(picture("image/led_on.png") != picture("image/led_off.png"));

    auto* led = window->findChild<QLabel*>("LinkStatusLabel");
    // Moving the alignment away first proves that `_set_link` itself restores the centring, not
    // only the constructor.
    led->setAlignment(Qt::AlignLeft);
    for (bool state : states)
        window->_set_link(state);
    QCOMPARE(shown(led), picture(expected));
    QCOMPARE(led->alignment(), Qt::AlignCenter);
}

void TstMainWindow::picture_dir_rewrite_data()
{
    // `with_picture_dir` is expected to replace each ":/qss/psblack/" prefix with `dir` plus a
    // slash. For example, "/opt/o/ui/psblack" plus "/" plus "x.png" gives
    // "/opt/o/ui/psblack/x.png".
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one reference") << "a{image:url(\":/qss/psblack/x.png\");}" << "/opt/o/ui/psblack"
                                   << "a{image:url(\"/opt/o/ui/psblack/x.png\");}";
    // Every occurrence is replaced, not only the first.
    QTest::newRow("every reference") << ":/qss/psblack/a.png :/qss/psblack/b.png" << "/d"
                                     << "/d/a.png /d/b.png";
#ifdef Q_OS_WIN
    // Only on Windows, where such a folder arises; its backslashes turn into forward slashes in
    // the sheet.
    QTest::newRow("backslashes become slashes")
        << "url(:/qss/psblack/c.png)" << "C:\\Program Files\\O\\ui\\psblack"
        << "url(C:/Program Files/O/ui/psblack/c.png)";
#endif
    QTest::newRow("spaces kept") << "url(\":/qss/psblack/c.png\")" << "/home/a b/ui/psblack"
                                 << "url(\"/home/a b/ui/psblack/c.png\")";
    // Only the exact ":/qss/psblack/" prefix is rewritten: neither another theme's folder nor a
    // path without the leading ":/" changes.
    QTest::newRow("other prefixes stay") << "url(:/qss/psblue/a.png) url(qss/psblack/b.png)" << "/d"
                                         << "url(:/qss/psblue/a.png) url(qss/psblack/b.png)";
    QTest::newRow("no references") << "QWidget{color:red;}" << "/d" << "QWidget{color:red;}";
}

void TstMainWindow::picture_dir_rewrite()
{
    QFETCH(QString, sheet);
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QCOMPARE(with_picture_dir(sheet, dir), expected);
}

void TstMainWindow::application_style()
{
    QFile file(resource_path("ui/psblue.css"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(file.readAll());
    // The source must actually refer to the resource prefix, or the replacement check below would
    // hold trivially.
    QVERIFY(source.contains(":/qss/psblack/"));

    // The program folder's psblack directory as an absolute path, which is what the sheet is
    // expected to name.
    const QString dir = QFileInfo(resource_path("ui/psblack")).absoluteFilePath();
    QVERIFY(QFileInfo(dir).isAbsolute());
    const QString sheet = qApp->styleSheet();
    // The application's sheet is the source with each prefix replaced by that directory and a
    // slash, and no other change.
    QCOMPARE(sheet, QString(source).replace(":/qss/psblack/", dir + "/"));
    QVERIFY(!sheet.contains(":/qss/"));

    // Every picture the sheet refers to is there.
    const QRegularExpression url(R"re(url\("([^"]+)"\))re");
    int references = 0;
    // Each quoted `url("...")` must name an existing file inside the directory. The match message
    // gives the failing path.
    for (const auto& match : url.globalMatch(sheet)) {
        QVERIFY2(QFileInfo::exists(match.captured(1)), qPrintable(match.captured(1)));
        QVERIFY(match.captured(1).startsWith(dir + "/"));
        ++references;
    }
    // Quoted, so that a folder with spaces in its path still works.
    QCOMPARE(references, source.count("url(\":/qss/psblack/"));
    // Every `url(` in the source is quoted. Otherwise an unquoted reference would be missed by
    // both the pattern and the count above.
    QCOMPARE(source.count("url("), source.count("url(\""));

    // A palette built from one colour sets only some roles. Only those are compared, in every
    // colour group.
    const QPalette expected(QColor("#FFFFFF"));
    const QPalette actual = QApplication::palette();
    QCOMPARE(actual.color(QPalette::Button), QColor("#FFFFFF"));
    QCOMPARE(actual.color(QPalette::Window), QColor("#FFFFFF"));
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            // Roles that the one-colour palette leaves open are the platform's.
            if (expected.isBrushSet(g, r))
                QCOMPARE(actual.color(g, r), expected.color(g, r));
        }
    }
}

void TstMainWindow::window_style_sheet()
{
    // The exact sheet, as adjacent literals joined without separators: any change of spacing,
    // order or value fails the comparison.
    const QString expected =
        "QComboBox::drop-down,QDateEdit::drop-down,QTimeEdit::drop-down,QDateTimeEdit::drop-down{width:20px;}"
        "QComboBox::down-arrow,QDateEdit[calendarPopup=\"true\"]::down-arrow,QTimeEdit[calendarPopup=\"true\"]"
        "::down-arrow,QDateTimeEdit[calendarPopup=\"true\"]::down-arrow{width:10px;height:10px;right:2px;}"
        "QRadioButton::indicator{width:15px;height:15px;}"
        "QCheckBox::indicator,QGroupBox::indicator,QTreeWidget::indicator,QListWidget::indicator{width:13px;"
        "height:13px;}"
        "QScrollBar:horizontal{min-height:12px;border-radius:6px;}"
        "QScrollBar::handle:horizontal{border-radius:6px;}"
        "QScrollBar:vertical{min-width:12px;border-radius:6px;}"
        "QScrollBar::handle:vertical{border-radius:6px;}"
        "QWidget#widget_top>QToolButton:pressed,QWidget#widget_top>QToolButton:hover,QWidget#widget_top>"
        "QToolButton:checked,QWidget#widget_top>QLabel:hover{border-width:0px 0px 3px 0px;}"
        "QWidget#widgetleft>QPushButton:checked,QWidget#widgetleft>QToolButton:checked,QWidget#widgetleft>"
        "QPushButton:pressed,QWidget#widgetleft>QToolButton:pressed{border-width:0px 0px 0px 3px;}";
    QCOMPARE(window->styleSheet(), expected);
}

void TstMainWindow::language_buttons_data()
{
    // Buttons are clicked in the order listed; the last two columns give the expected final
    // language and serial-number caption.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("serial_caption");
    QTest::newRow("English") << QStringList{"btnLanguageEn"} << false << "SN:";
    QTest::newRow("Chinese at start") << QStringList{"btnLanguageZh"} << true << "SN号：";
    QTest::newRow("English, then Chinese") << QStringList{"btnLanguageEn", "btnLanguageZh"} << true << "SN号：";
    QTest::newRow("Chinese, then English") << QStringList{"btnLanguageZh", "btnLanguageEn"} << false << "SN:";
}

void TstMainWindow::language_buttons()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, chinese);
    QFETCH(QString, serial_caption);

    // Each button is clicked twice. The second click must leave every visible text and the
    // language as the first click left them.
    for (const QString& name : clicks) {
        auto* button = window->findChild<QPushButton*>(name);
        QVERIFY(button);
        button->click();
        const auto once = visible_texts(*window);
        const bool language = window->page->chinese();
        button->click();
        QCOMPARE(visible_texts(*window), once);
        QCOMPARE(window->page->chinese(), language);
    }
    QCOMPARE(window->page->chinese(), chinese);
    QCOMPARE(window->findChild<QLabel*>("label_serialNo")->text(), serial_caption);
    QCOMPARE(window->findChild<QGroupBox*>("groupBox_deviceInformation")->title(),
             QString(chinese ? "仪器信息" : "Device information"));
    QCOMPARE(window->findChild<QLabel*>("label_firmwareVersion")->text(),
             QString(chinese ? "版本号：" : "Firmware Version:"));
    // The title does not follow the language.
    QCOMPARE(window->windowTitle(), QString("Orvalis V1.31"));
}

// Qt's own texts, the standard buttons and the file dialog's, speak the window's language and
// switch with it: a Chinese window has no English "Cancel".
void TstMainWindow::qt_texts_follow_the_language()
{
    // Chinese, then English, then Chinese again, so that switching back is checked as well as the
    // starting language.
    for (const bool chinese : {true, false, true}) {
        window->findChild<QPushButton*>(chinese ? "btnLanguageZh" : "btnLanguageEn")->click();
        // A new box in each round, parented to the window, so its standard button texts are taken
        // in the language just chosen.
        QMessageBox box(QMessageBox::Question, "t", "x",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel, window.get());
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QString(chinese ? "确定" : "OK"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString(chinese ? "取消" : "Cancel"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QString(chinese ? "是(&Y)" : "&Yes"));
        QFileDialog dialog(window.get());
        // The non-native dialog is made of Qt widgets, so its file-type label can be found by
        // object name.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* types = dialog.findChild<QLabel*>("fileTypeLabel");
        QVERIFY(types);
        QCOMPARE(types->text(), QString(chinese ? "文件类型：" : "Files of type:"));
        // Its tool buttons (back, forward, parent, new folder, views) draw their icons: the
        // program's button padding once left them no room for one.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QToolButton*> tools = dialog.findChildren<QToolButton*>();
        // At least five tool buttons: back, forward, parent, new folder and the view buttons.
        QVERIFY(tools.size() >= 5);
        for (QToolButton* tool : tools) {
            // Hidden buttons and buttons without an icon have nothing to draw and are skipped.
            if (!tool->isVisible() || tool->icon().isNull())
                continue;
            // The button is grabbed with its icon and again without it, and the icon is put back.
            // If the two images match, no icon was drawn.
            const QImage with_icon = tool->grab().toImage();
            const QIcon icon = tool->icon();
            tool->setIcon(QIcon());
            const QImage without_icon = tool->grab().toImage();
            tool->setIcon(icon);
            QVERIFY2(with_icon != without_icon, qPrintable(tool->objectName()));
        }
        dialog.hide();

        // The print dialog's Cancel also follows the language.
        QPrinter printer;
        QPrintDialog print(&printer, window.get());
        const auto* buttons = print.findChild<QDialogButtonBox*>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Cancel));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString(chinese ? "取消" : "Cancel"));
    }
}

void TstMainWindow::closing_shuts_down_once_data()
{
    // Three ways to end the window; each must shut down once.
    QTest::addColumn<QString>("how");
    QTest::newRow("close()") << "close";
    QTest::newRow("reject()") << "reject";
    QTest::newRow("accept()") << "accept";
}

void TstMainWindow::closing_shuts_down_once()
{
    QFETCH(QString, how);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The window is put in a state that differs from a cleared page: English, link lit, a serial
    // typed, inner stack shown and workflow Coating. The clearing can then be seen.
    window->page->set_language(false);
    window->_set_link(true);
    auto* serial = window->findChild<QLineEdit*>("lineEdit_serialNo");
    auto* led = window->findChild<QLabel*>("LinkStatusLabel");
    serial->setText("123456");
    page_stack()->show();
    window->page->ui_index = Workflow::Coating;

    // What the window looked like when the page was cleared, i.e. during close_link.
    struct Seen {
        // A snapshot taken when the serial edit changes, which is the moment the page is cleared.
        bool visible, closing, polling;
        QImage led;
    };
    QList<Seen> seen;
    const QObject scope; // ends the watch with this test, also when it fails
    // The lambda captures `seen`, `led` and the window by reference. Tying the connection to
    // `scope` removes it when the function returns.
    connect(serial, &QLineEdit::textChanged, &scope, [&] {
        seen.append({window->isVisible(), window->_closing(), window->session().poll_timer()->isActive(), shown(led)});
    });

    if (how == "close")
        window->close();
    else if (how == "reject")
        window->reject();
    else
        window->accept();

    QVERIFY(!window->isVisible());
    // The edit went from "123456" to empty once, so exactly one snapshot. At that moment the
    // window was still visible, the closing flag was already set, polling had stopped and the LED
    // was dark.
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].visible);
    QVERIFY(seen[0].closing);
    QVERIFY(!seen[0].polling);
    QCOMPARE(seen[0].led, picture("image/led_off.png"));
    QVERIFY(serial->text().isEmpty());
    QVERIFY(window->_closing());
    QVERIFY(!window->session().poll_timer()->isActive());
    QCOMPARE(window->session().link_type(), LinkKind::None);
    QVERIFY(page_stack()->isHidden());
    // The workflow is back to 0 and the inner stack hidden.
    QCOMPARE(workflow_number(window->page->ui_index), 0);
    // The language survives clearing the page.
    QVERIFY(!window->page->chinese());

    // Closing again (or destroying the window) runs nothing a second time.
    serial->setText("654321");
    // The `setText` above adds a snapshot of its own, hence the clear. A second shutdown would
    // empty the edit again and add another.
    seen.clear();
    window->close();
    window->reject();
    // Destroying the window must not run the shutdown either.
    window.reset();
    QVERIFY(seen.isEmpty());
}

void TstMainWindow::keys_neither_close_nor_click_data()
{
    QTest::addColumn<QString>("target"); // object name of the focused widget; empty: the window
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // An empty target sends the key to the window itself, which would close a dialog on Escape.
    QTest::newRow("Escape on the window") << "" << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Escape in a limit edit") << "lineEdit_lower1" << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Return in a limit edit") << "lineEdit_lower1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter in a limit edit")
        << "lineEdit_upper1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Return on the data table") << "tableWidget_data" << int(Qt::Key_Return) << int(Qt::NoModifier);
}

void TstMainWindow::keys_neither_close_nor_click()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->page->set_language(false);
    page_stack()->show();
    // `QSignalSpy` cannot be copied, so shared pointers hold one spy per button found on the
    // window.
    QList<std::shared_ptr<QSignalSpy>> clicks;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        clicks << std::make_shared<QSignalSpy>(button, &QAbstractButton::clicked);
    QVERIFY(clicks.size() >= 7); // the page's five and the two language buttons

    QWidget* focused = window.get();
    if (!target.isEmpty()) {
        focused = window->findChild<QWidget*>(target);
        QVERIFY(focused);
        focused->setFocus();
    }
    // A short wait lets any queued reaction to the key run before the checks.
    QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(20);

    QVERIFY(window->isVisible());
    QVERIFY(!window->_closing());
    // Still open, not closing and still polling: the key changed nothing.
    QVERIFY(window->session().poll_timer()->isActive());
    QVERIFY(!window->page->chinese()); // the Chinese language button was not clicked either
    for (const auto& spy : clicks)
        QCOMPARE(spy->count(), 0);

    // Every real way out still shuts down.
    window->close();
    // A real close right after the keys still hides the window and sets the closing flag.
    QVERIFY(!window->isVisible());
    QVERIFY(window->_closing());
}


QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
