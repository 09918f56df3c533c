// What a newcomer meets: the page says how to connect an instrument while none is, and why a
// serial port cannot be opened; the window shows where the data lives; at its minimum size no
// caption, header or button text is cut, in either language and workflow.
#include "stderr_capture.h"
#include "window_fixture.h"

#include "config/paths.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;
// A 1366×768 screen less a task bar and the window's title bar and frame.
constexpr QSize SMALL_SCREEN_CLIENT{1366 - 16, 768 - 40 - 40};

QLabel* guidance(MainWindow& w)
{
    return w.page->findChild<QLabel*>("label_noInstrument");
}

bool instrument_shown(MainWindow& w)
{
    return w.page->findChild<QStackedWidget*>("stackedWidget")->isVisibleTo(w.page)
        && w.page->findChild<QTableWidget*>("tableWidget_data")->isVisibleTo(w.page);
}

// Width left for text inside a line edit of its current size, by the style in force.
int line_edit_text_room(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    constexpr int LINE_EDIT_MARGIN = 2; // QLineEdit's own space on either side of the text
    return contents.width() - margins.left() - margins.right() - 2 * LINE_EDIT_MARGIN;
}

// Every visible text of the window that is narrower than it needs: buttons, one-line labels,
// group box titles, the read-only captions and the tables' header sections.
QStringList cut_texts(MainWindow& w)
{
    QStringList cut;
    const auto visible = [&w](const QWidget* widget) { return widget->isVisibleTo(&w); };
    for (const auto* button : w.findChildren<QPushButton*>()) {
        if (visible(button) && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            cut << QStringLiteral("button %1 \"%2\": %3 < %4")
                       .arg(button->objectName(), button->text())
                       .arg(button->width())
                       .arg(button->sizeHint().width());
    }
    for (const auto* label : w.findChildren<QLabel*>()) {
        // The data folder's line may lose the end of a long path; the guidance wraps.
        if (!visible(label) || label->wordWrap() || label->objectName() == "label_dataFolder" || label->text().isEmpty())
            continue;
        if (label->width() < label->sizeHint().width())
            cut << QStringLiteral("label %1 \"%2\": %3 < %4")
                       .arg(label->objectName(), label->text())
                       .arg(label->width())
                       .arg(label->sizeHint().width());
    }
    for (const auto* box : w.findChildren<QGroupBox*>()) {
        const int needed = box->fontMetrics().horizontalAdvance(box->title()) + 2 * 10 + 2 * 4; // indent and padding
        if (visible(box) && !box->title().isEmpty() && box->width() < needed)
            cut << QStringLiteral("group box %1 \"%2\": %3 < %4").arg(box->objectName(), box->title()).arg(box->width()).arg(needed);
    }
    for (const auto* edit : w.findChildren<QLineEdit*>()) {
        if (!visible(edit) || !edit->isReadOnly() || edit->text().isEmpty())
            continue;
        const int needed = edit->fontMetrics().horizontalAdvance(edit->text());
        if (line_edit_text_room(edit) < needed)
            cut << QStringLiteral("field %1 \"%2\": %3 < %4")
                       .arg(edit->objectName(), edit->text())
                       .arg(line_edit_text_room(edit))
                       .arg(needed);
    }
    for (const auto* table : w.findChildren<QTableWidget*>()) {
        if (!visible(table))
            continue;
        const QHeaderView* header = table->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QTableWidgetItem* item = table->horizontalHeaderItem(column);
            if (item && header->sectionSize(column) < header->sectionSizeHint(column))
                cut << QStringLiteral("header %1 \"%2\": %3 < %4")
                           .arg(table->objectName(), item->text())
                           .arg(header->sectionSize(column))
                           .arg(header->sectionSizeHint(column));
        }
    }
    return cut;
}

// Takes what QDesktopServices would hand to the system.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void guidanceWhileNoInstrument_data();
    void guidanceWhileNoInstrument();
    void refusedSerialPortIsExplained();
    void dataFolderIsShownAndOpens_data();
    void dataFolderIsShownAndOpens();
    void minimumSizeCutsNothing_data();
    void minimumSizeCutsNothing();
};

void TestFirstRun::guidanceWhileNoInstrument_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("Chinese") << true << QStringList{"未连接仪器", "USB", "串口", "19200"};
    QTest::newRow("English") << false << QStringList{"No instrument connected", "USB", "serial port", "19200 baud"};
}

void TestFirstRun::guidanceWhileNoInstrument()
{
    QFETCH(bool, chinese);
    QFETCH(QStringList, says);
    WindowFixture f(Attach::Usb);
    f.instrument->unplug();
    MainWindow& w = f.open_window();
    w.set_language(chinese);

    QVERIFY(guidance(w)->isVisible());
    QVERIFY(!instrument_shown(w));
    for (const QString& part : says)
        QVERIFY2(guidance(w)->text().contains(part), qPrintable(guidance(w)->text()));
    QVERIFY(!guidance(w)->text().contains("dialout")); // nothing was refused

    // Found: the instrument's tables take its place; gone again: it comes back.
    f.instrument->plug();
    w._usb_hotplug(HotplugEvent::Arrival);
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QVERIFY(!guidance(w)->isVisible());
    QVERIFY(instrument_shown(w));
    f.instrument->unplug();
    w._usb_hotplug(HotplugEvent::Removal);
    QVERIFY(guidance(w)->isVisible());
    QVERIFY(!instrument_shown(w));
    QVERIFY(guidance(w)->text().contains(says.first()));
    QVERIFY(f.answerer.seen().isEmpty());
}

void TestFirstRun::refusedSerialPortIsExplained()
{
    WindowFixture f(Attach::Serial, {"ttyS0", "ttyUSB0"});
    f.serial->set_absent("ttyS0"); // fails to open, but not for rights
    f.serial->set_denied("ttyUSB0");
    StderrCapture log;
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(guidance(w)->text().contains("dialout"), CONNECT_MS);
    QVERIFY(guidance(w)->text().contains("ttyUSB0"));
    QVERIFY(!guidance(w)->text().contains("ttyS0"));
    QVERIFY(guidance(w)->text().contains("无权打开串口"));
    w.set_language(false);
    QVERIFY(guidance(w)->text().contains("No permission to open the serial port ttyUSB0"));
    QVERIFY(guidance(w)->text().contains("dialout group"));

    // Attempts go on without a message box or a log line for it.
    QTest::qWait(2600);
    QVERIFY(f.answerer.seen().isEmpty());
    QCOMPARE(log.text(), QByteArray());

    // Rights given (the operator logged in again): the instrument is found there.
    f.serial->set_denied("ttyUSB0", false);
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), 3 * CONNECT_MS);
    QCOMPARE(w.session().link_type(), LinkKind::Serial);
    QVERIFY(!guidance(w)->isVisible());
    // Unplugged, the guidance returns without the stale hint once an attempt has run.
    f.instrument->unplug();
    w.close_link();
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().busy() && !guidance(w)->text().contains("dialout"), 3 * CONNECT_MS);
    QVERIFY(guidance(w)->isVisible());
}

void TestFirstRun::dataFolderIsShownAndOpens_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Chinese") << true << QStringLiteral("数据文件夹：");
    QTest::newRow("English") << false << QStringLiteral("Data folder: ");
}

void TestFirstRun::dataFolderIsShownAndOpens()
{
    QFETCH(bool, chinese);
    QFETCH(QString, caption);
    WindowFixture f(Attach::Nothing);
    MainWindow& w = f.open_window();
    w.set_language(chinese);
    auto* line = w.findChild<QLabel*>("label_dataFolder");
    QVERIFY(line && line->isVisible());
    QCOMPARE(database_dir(), f.app_dir.file("DB"));
    const QString shown = QDir::toNativeSeparators(database_dir());
    QVERIFY2(line->text().startsWith(caption), qPrintable(line->text()));
    QVERIFY2(line->text().contains(shown.toHtmlEscaped()), qPrintable(line->text()));

    // A click on the path opens the folder, made first if no instrument has been seen yet.
    QVERIFY(!QFileInfo::exists(database_dir()));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const int caption_width = line->fontMetrics().horizontalAdvance(caption);
    const int path_width = line->fontMetrics().horizontalAdvance(shown);
    const QPoint on_path(line->contentsRect().left() + caption_width + path_width / 2, line->height() / 2);
    QTest::mouseClick(line, Qt::LeftButton, {}, on_path);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(database_dir())});
    QVERIFY(QFileInfo(database_dir()).isDir());
}

void TestFirstRun::minimumSizeCutsNothing_data()
{
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<bool>("chinese");
    for (const char* instrument : {"none", "coating", "hardness"}) {
        QTest::addRow("%s, Chinese", instrument) << QString(instrument) << true;
        QTest::addRow("%s, English", instrument) << QString(instrument) << false;
    }
}

void TestFirstRun::minimumSizeCutsNothing()
{
    QFETCH(QString, instrument);
    QFETCH(bool, chinese);
    WindowFixture f(instrument == "none" ? Attach::Nothing : Attach::Usb);
    if (instrument == "hardness")
        f.use_hardness();
    MainWindow& w = f.open_window();
    if (instrument != "none")
        QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    w.set_language(chinese);

    const QSize minimum = w.minimumSize();
    QVERIFY2(minimum.width() <= SMALL_SCREEN_CLIENT.width() && minimum.height() <= SMALL_SCREEN_CLIENT.height(),
             qPrintable(QStringLiteral("%1×%2").arg(minimum.width()).arg(minimum.height())));
    // The layout asks for no more than the fixed minimum, so the window can be that small.
    QVERIFY(w.layout()->minimumSize().width() <= minimum.width());
    QVERIFY2(w.layout()->minimumSize().height() <= minimum.height(),
             qPrintable(QStringLiteral("the layout needs %1 px").arg(w.layout()->minimumSize().height())));
    w.resize(minimum);
    QTRY_COMPARE(w.size(), minimum);
    QCoreApplication::processEvents();
    const QStringList cut = cut_texts(w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
