#include "ui/first_page.h"

#include "ui/main_window.h"
#include "ui_FirstPage.h"

namespace orvalis {

FirstPage::FirstPage(MainWindow& owner)
    : QWidget(&owner)
    , window(owner)
    , ui(std::make_unique<Ui::FirstPage>())
{
    ui->setupUi(this);
    ui->stackedWidget->hide();
}

FirstPage::~FirstPage() = default;

QString FirstPage::choose(const QString& chinese_text, const QString& english_text) const
{
    return chinese ? chinese_text : english_text;
}

void FirstPage::set_language(bool chinese_now)
{
    chinese = chinese_now;
    ui->groupBox_deviceInformation->setTitle(choose("仪器信息", "Device information"));
    ui->label_serialNo->setText(choose("SN号：", "SN:"));
    ui->label_firmwareVersion->setText(choose("版本号：", "Firmware Version:"));
}

void FirstPage::clear_page()
{
    ui->lineEdit_serialNo->clear();
    ui->lineEdit_firmwareVersion->clear();
    ui->stackedWidget->hide();
    ui_index = 0;
}

} // namespace orvalis
