#pragma once
#include <QWidget>

#include <memory>

namespace Ui {
class OperatorWidget;
}

namespace orvalis {

// The Delete and Modify buttons in column 3 of every row of the group and sample tables.
class OperatorWidget : public QWidget {
    Q_OBJECT
public:
    OperatorWidget(bool chinese, QWidget* parent);
    ~OperatorWidget() override;

    void set_language(bool chinese);

signals:
    void delete_clicked();
    void modify_clicked();

private:
    std::unique_ptr<Ui::OperatorWidget> ui;
};

} // namespace orvalis
