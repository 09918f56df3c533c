#pragma once
#include <QDialog>

namespace orvalis {

class MainWindow : public QDialog {
    Q_OBJECT
public:
    MainWindow();
};

} // namespace orvalis
