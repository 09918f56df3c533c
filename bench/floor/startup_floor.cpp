// The floor of the start-up benchmark: a trivial window with the program's look (font, style
// sheets, palette, icon) in a program that links Qt Widgets only, so that what the program
// links and loads beyond that counts as its own cost. bench_startup starts it; it runs in
// place, beside the read-only files.
//   startup_floor WINDOW_STYLE_SHEET FONT_FAMILIES(comma-separated) POINT_SIZE

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup_floor WINDOW_STYLE_SHEET FONT_FAMILIES POINT_SIZE\n");
        return 1;
    }
    QApplication app(argc, argv);
    const QDir resources(QCoreApplication::applicationDirPath());
    QFont font;
    font.setFamilies(QString::fromUtf8(argv[2]).split(','));
    font.setPointSize(QByteArray(argv[3]).toInt());
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(resources.filePath("image/app_icon_trimmed.ico")));
    QFile sheet(resources.filePath("ui/psblue.css"));
    if (!sheet.open(QIODevice::ReadOnly))
        return 1;
    QApplication::setPalette(QPalette(QColor("#FFFFFF")));
    app.setStyleSheet(QString::fromUtf8(sheet.readAll())
                          .replace(QStringLiteral(":/qss/psblack/"), resources.filePath("ui/psblack") + "/"));
    QDialog window;
    window.setStyleSheet(QString::fromUtf8(argv[1]));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("仪器信息 Device information")));
    window.showMaximized();
    return app.exec();
}
