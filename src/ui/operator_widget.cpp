/*
 * Row button pair for the group and sample tables. The uic form is set up, given a compact button
 * style and the texts of the language, and its two buttons' clicks are passed on as delete_clicked
 * and modify_clicked.
 */
#include "ui/operator_widget.h"

#include "core/named_set_rules.h"
#include "ui/delete_button_delegate.h"
#include "ui_OperatorWidget.h"

namespace orvalis {

OperatorWidget::OperatorWidget(bool chinese, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::OperatorWidget>())
{
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("QPushButton{min-height:12px;padding:0px 2px;%1}").arg(ROW_BUTTON_RIM));
    set_language(chinese);
    connect(ui->pushButton_delete, &QPushButton::clicked, this, &OperatorWidget::delete_clicked);
    connect(ui->pushButton_modify, &QPushButton::clicked, this, &OperatorWidget::modify_clicked);
}

OperatorWidget::~OperatorWidget() = default;

void OperatorWidget::set_language(bool chinese)
{
    ui->pushButton_delete->setText(DELETE_TEXT.in(chinese));
    ui->pushButton_modify->setText(MODIFY_TEXT.in(chinese));
}

} // namespace orvalis
