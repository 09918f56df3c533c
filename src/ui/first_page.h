#pragma once
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class FirstPage;
}

namespace orvalis {

class MainWindow;

// The one measurement page of the main window; it serves both workflows.
class FirstPage : public QWidget {
    Q_OBJECT
public:
    explicit FirstPage(MainWindow& window);
    ~FirstPage() override;

    // The text of the current language.
    QString choose(const QString& chinese_text, const QString& english_text) const;
    void set_language(bool chinese);
    // Forgets the instrument; the language stays.
    void clear_page();

    // The owner; it supplies the device, the connection state and the task runner.
    MainWindow& window;
    bool chinese = true;
    int ui_index = 0; // 0 none, 1 coating, 2 hardness

private:
    std::unique_ptr<Ui::FirstPage> ui;
};

} // namespace orvalis
