// An inspector's plan in the real window, over the virtual instrument: set in the dialog from
// the group's row, the verdict "incomplete" until the count is taken and then named, a
// failing condition with its figures, a reading left out and taken back, in both languages.
#include "data_table.h"
#include "instrument_page.h"

#include "core/record_database.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/plan_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Fills the plan dialog when it shows: ISO 19840 at this NDFT over 2 m² (10 readings).
ModalAnswerer::DialogHandler iso_plan(const QString& ndft, const QString& inspector)
{
    return [ndft, inspector](QWidget* modal) {
        auto* dialog = qobject_cast<PlanDialog*>(modal);
        if (!dialog)
            return false;
        auto* rule = dialog->findChild<QComboBox*>("comboBox_rule");
        rule->setCurrentIndex(rule->findData(int(AcceptanceRule::Iso19840)));
        dialog->findChild<QLineEdit*>("lineEdit_ndft")->setText(ndft);
        dialog->findChild<QLineEdit*>("lineEdit_area")->setText("2");
        dialog->findChild<QLineEdit*>("lineEdit_inspector")->setText(inspector);
        dialog->findChild<QPushButton*>("pushButton_save")->click();
        return true;
    };
}

// Answers the question of Exclude with this reason.
ModalAnswerer::DialogHandler reason(const QString& text)
{
    return [text](QWidget* modal) {
        auto* ask = qobject_cast<QInputDialog*>(modal);
        if (!ask)
            return false;
        ask->setTextValue(text);
        ask->accept();
        return true;
    };
}

// Saves the plan dialog with the rule None: the group goes without a plan.
bool no_plan(QWidget* modal)
{
    auto* dialog = qobject_cast<PlanDialog*>(modal);
    if (!dialog)
        return false;
    auto* rule = dialog->findChild<QComboBox*>("comboBox_rule");
    rule->setCurrentIndex(rule->findData(int(AcceptanceRule::None)));
    dialog->findChild<QPushButton*>("pushButton_save")->click();
    return true;
}

QString label(MainWindow& window, const char* name)
{
    return window.page->findChild<QLabel*>(name)->text();
}

} // namespace

class TestPlanWindow : public QObject {
    Q_OBJECT

private slots:
    void aPlanJudgesTheGroupReadingByReading_data();
    void aPlanJudgesTheGroupReadingByReading();
    void aPlanThatCannotBeUsedIsRefusedInTheDialog();
    void sspcShowsSpotsAndAreas();
};

void TestPlanWindow::aPlanJudgesTheGroupReadingByReading_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

void TestPlanWindow::aPlanJudgesTheGroupReadingByReading()
{
    QFETCH(bool, chinese);
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{QStringLiteral("A"), {}}});
    QVERIFY(page.open());
    MainWindow& w = *page.w;
    w.page->set_language(chinese);
    const auto zh_en = [chinese](const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); };
    QLineEdit* lower = w.page->findChild<QLineEdit*>("lineEdit_lower1");
    lower->setText("0");

    // Live values are 30.0, 30.7, 31.4, ... μm (tenths 300 + 7 i).
    page.f.answerer.set_dialog_handler(iso_plan("30", "L. Wang"));
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    // 80 % of 30 = 24.0 μm is the floor for one reading, shown where the limits were.
    QCOMPARE(lower->text(), QString("24.0"));
    QVERIFY(lower->isReadOnly());
    QVERIFY(label(w, "label_planSummary").startsWith("ISO 19840"));

    for (int i = 0; i < 9; ++i)
        page.measure(i, QStringLiteral("A"));
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("未完成", "Incomplete")));
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("9 / 10 个读数", "9 of 10 readings")));
    page.measure(9, QStringLiteral("A"));
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("合格（ISO 19840）", "Pass by ISO 19840")));
    QVERIFY(label(w, "label_planConditions").isEmpty());

    // At NDFT 33 the floor is 26.4; 30.0 to 32.8 (five of ten) lie in [26.4, 33): 50 %.
    page.f.answerer.set_dialog_handler(iso_plan("33", "L. Wang"));
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("不合格（ISO 19840）", "Fail by ISO 19840")));
    QVERIFY2(label(w, "label_planConditions")
                 .contains(zh_en("50 % 的读数在 NDFT 的 80 %～100 % 之间，超过 20 %",
                                 "50 % of the readings lie between 80 % and 100 % of the NDFT, above 20 %")),
             qPrintable(label(w, "label_planConditions")));

    // Left out, the second reading is struck through and the set is one short again.
    QTableWidget& table = *w.page->findChild<QTableWidget*>("tableWidget_data");
    page.f.answerer.set_dialog_handler(reason("probe slipped"));
    table.selectRow(1);
    w.page->findChild<QAction*>("action_excludeRows")->trigger();
    QCOMPARE(column_texts(table, FirstPage::DATA_VERDICT_COLUMN)[1], zh_en("已排除", "Excluded"));
    QVERIFY(table.item(1, FirstPage::DATA_VALUE_COLUMN)->font().strikeOut());
    QCOMPARE(table.item(1, FirstPage::DATA_VALUE_COLUMN)->toolTip(), QString("probe slipped"));
    // The other language draws it the same way, the substrate struck through as well.
    w.page->set_language(!chinese);
    QVERIFY(table.item(1, FirstPage::DATA_EXTRA_COLUMN)->font().strikeOut());
    QCOMPARE(column_texts(table, FirstPage::DATA_VERDICT_COLUMN)[1], chinese ? QString("Excluded") : QString("已排除"));
    w.page->set_language(chinese);
    QCOMPARE(w.page->findChild<QLineEdit*>("lineEdit_countValue1")->text(), QString("9"));
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("9 / 10 个读数", "9 of 10 readings")));
    // Undo is one click.
    w.page->findChild<QAction*>("action_includeRows")->trigger();
    QVERIFY(!table.item(1, FirstPage::DATA_VALUE_COLUMN)->font().strikeOut());
    QCOMPARE(w.page->findChild<QLineEdit*>("lineEdit_countValue1")->text(), QString("10"));
    QVERIFY(label(w, "label_planVerdict").contains(zh_en("不合格（ISO 19840）", "Fail by ISO 19840")));

    // Without a plan the typed limit comes back, and the file keeps the values as measured.
    page.f.answerer.set_dialog_handler(no_plan);
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    QCOMPARE(lower->text(), QString("0"));
    QVERIFY(!lower->isReadOnly());
    QCOMPARE(measured_of(page.values(), "A").first(), QString("300"));
    QVERIFY(page.message_texts().isEmpty());
}

void TestPlanWindow::aPlanThatCannotBeUsedIsRefusedInTheDialog()
{
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{QStringLiteral("A"), {}}});
    QVERIFY(page.open());
    MainWindow& w = *page.w;
    w.page->set_language(false);
    QString problem;
    page.f.answerer.set_dialog_handler([&](QWidget* modal) {
        auto* dialog = qobject_cast<PlanDialog*>(modal);
        if (!dialog)
            return false;
        auto* rule = dialog->findChild<QComboBox*>("comboBox_rule");
        rule->setCurrentIndex(rule->findData(int(AcceptanceRule::Iso19840)));
        dialog->findChild<QLineEdit*>("lineEdit_ndft")->setText("250");
        dialog->findChild<QLineEdit*>("lineEdit_area")->setText("0.5"); // under 1 m²: a count is typed
        // 500 m² would need 70 readings; under 1 m² the dialog cannot say until one is typed.
        dialog->findChild<QPushButton*>("pushButton_save")->click();
        problem = dialog->findChild<QLabel*>("label_problem")->text();
        if (!dialog->isVisible())
            problem += " | closed";
        dialog->findChild<QLineEdit*>("lineEdit_area")->setText("500");
        if (!dialog->findChild<QLabel*>("label_needed")->text().endsWith("70"))
            problem += " | needed: " + dialog->findChild<QLabel*>("label_needed")->text();
        dialog->reject();
        return true;
    });
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    QCOMPARE(problem, QString("Type the number of readings needed."));
    QVERIFY(w.page->book.plan() == std::nullopt);
}

// SSPC-PA 2 numbers each reading's spot and area in the table and lists the spots beside the
// verdict; a reading left out moves the later ones up a place; without the rule the table has
// its usual columns.
void TestPlanWindow::sspcShowsSpotsAndAreas()
{
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{QStringLiteral("A"), {}}});
    QVERIFY(page.open());
    MainWindow& w = *page.w;
    w.page->set_language(false);
    QTableWidget& table = *w.page->findChild<QTableWidget*>("tableWidget_data");
    QTableWidget& spots = *w.page->findChild<QTableWidget*>("tableWidget_spots");
    QCOMPARE(table.columnCount(), FirstPage::DATA_SPOT_COLUMN);
    page.f.answerer.set_dialog_handler([](QWidget* modal) {
        auto* dialog = qobject_cast<PlanDialog*>(modal);
        if (!dialog)
            return false;
        auto* rule = dialog->findChild<QComboBox*>("comboBox_rule");
        rule->setCurrentIndex(rule->findData(int(AcceptanceRule::SspcPa2)));
        dialog->findChild<QLineEdit*>("lineEdit_minimum")->setText("30");
        dialog->findChild<QLineEdit*>("lineEdit_maximum")->setText("40");
        dialog->findChild<QLineEdit*>("lineEdit_area")->setText("10"); // one area: 5 spots of 3
        dialog->findChild<QPushButton*>("pushButton_save")->click();
        return true;
    });
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    // 30.0, 30.7, 31.4, 32.1, 32.8, 33.5, 34.2 μm.
    for (int i = 0; i < 7; ++i)
        page.measure(i, QStringLiteral("A"));
    QCOMPARE(table.horizontalHeaderItem(FirstPage::DATA_SPOT_COLUMN)->text(), QString("Spot / area"));
    QCOMPARE(column_texts(table, FirstPage::DATA_SPOT_COLUMN),
             (QStringList{"S1 / A1", "S1 / A1", "S1 / A1", "S2 / A1", "S2 / A1", "S2 / A1", "S3 / A1"}));
    // (30.0 + 30.7 + 31.4) / 3 = 30.7 and (32.1 + 32.8 + 33.5) / 3 = 32.8, within 24.0..48.0.
    QCOMPARE(column_texts(spots, 1), (QStringList{"30.7", "32.8"}));
    QCOMPARE(column_texts(spots, 3), (QStringList{"Pass", "Pass"}));
    QVERIFY(label(w, "label_planVerdict").contains("7 of 15 readings"));
    // The spots are the subgroups of Cp and Cpk: each spot's s is 0.7, over c4(3) = 0.8862 that
    // is σ 0.7899; Cp = (48.0 - 24.0) / (6 · 0.7899) = 5.06; with the mean 224.7 / 7 = 32.1,
    // Cpk = (32.1 - 24.0) / (3 · 0.7899) = 3.42.
    QCOMPARE(w.page->_statistics_value("cp", Workflow::Coating)->text(), QString("5.06"));
    QCOMPARE(w.page->_statistics_value("cpk", Workflow::Coating)->text(), QString("3.42"));

    page.f.answerer.set_dialog_handler(reason("slip"));
    table.selectRow(1);
    w.page->findChild<QAction*>("action_excludeRows")->trigger();
    QCOMPARE(column_texts(table, FirstPage::DATA_SPOT_COLUMN),
             (QStringList{"S1 / A1", "", "S1 / A1", "S1 / A1", "S2 / A1", "S2 / A1", "S2 / A1"}));
    // (30.0 + 31.4 + 32.1) / 3 = 31.17 and (32.8 + 33.5 + 34.2) / 3 = 33.5.
    QCOMPARE(column_texts(spots, 1), (QStringList{"31.2", "33.5"}));

    page.f.answerer.set_dialog_handler(no_plan);
    w.page->findChild<QPushButton*>("pushButton_plan")->click();
    QVERIFY(page.settle());
    QCOMPARE(table.columnCount(), FirstPage::DATA_SPOT_COLUMN);
    QVERIFY(!spots.isVisible());
}

QTEST_MAIN(TestPlanWindow)
#include "tst_plan_window.moc"
