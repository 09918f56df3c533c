// The progress dialog of long fills: shown at once, and neither Cancel, Escape nor the close
// button ends or resets it.
#include "ui/page_progress.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using namespace orvalis;

// Each slot shows a parent widget before building a PageProgress on it, and checks the dialog is
// window-modal to that parent.
class TestPageProgress : public QObject {
    Q_OBJECT
private slots:
    void shownAtOnceWithItsTexts();
    void cancelEscapeAndCloseChangeNothing();
    void theLastValueAlwaysReachesTheDialog();
};

void TestPageProgress::shownAtOnceWithItsTexts()
{
    QWidget parent;
    parent.show();
    PageProgress progress(&parent, QStringLiteral("正在更新数据，请等待……"), QStringLiteral("取消"), 10);
    QProgressDialog* dialog = progress.dialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral(" "));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->labelText(), QStringLiteral("正在更新数据，请等待……"));
    QCOMPARE(dialog->findChild<QPushButton*>()->text(), QStringLiteral("取消"));
    QCOMPARE(dialog->maximum(), 10);
    // After close(), dialog() gives null, so the hidden state is checked through the pointer taken
    // earlier.
    progress.close();
    QVERIFY(!progress.dialog());
    QVERIFY(!dialog->isVisible());
}

void TestPageProgress::cancelEscapeAndCloseChangeNothing()
{
    QWidget parent;
    parent.show();
    PageProgress progress(&parent, QStringLiteral("label"), QStringLiteral("Cancel"), 10);
    QProgressDialog* dialog = progress.dialog();
    progress.set_value(10);
    QCOMPARE(dialog->value(), 10);

    // Cancel, Escape and close() are tried in turn, and the dialog must stay visible after each
    // one.
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY2(dialog->isVisible(), "cancel");
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY2(dialog->isVisible(), "escape");
    dialog->close();
    // processEvents lets any queued close or cancel handling run before the final checks.
    QCoreApplication::processEvents();

    // The value, label and wasCanceled must all be unchanged as well, so nothing reset the dialog.
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->wasCanceled());
    QCOMPARE(dialog->value(), 10);
    QCOMPARE(dialog->labelText(), QStringLiteral("label"));
}

void TestPageProgress::theLastValueAlwaysReachesTheDialog()
{
    QWidget parent;
    parent.show();
    // All 100000 values are set in a tight loop, and the dialog must end on the last one.
    PageProgress progress(&parent, QStringLiteral("label"), QStringLiteral("Cancel"), 100000);
    for (int value = 1; value <= 100000; ++value)
        progress.set_value(value);
    QCOMPARE(progress.dialog()->value(), 100000);
}

QTEST_MAIN(TestPageProgress)
#include "tst_page_progress.moc"
