// The window's side of the central database: the one line that says what the link is doing,
// the button to its settings, and the password asked for once per run.
#include "ui/main_window.h"

#include "app/central_link.h"
#include "app/program_settings.h"
#include "app/window_environment.h"
#include "config/paths.h"
#include "ui/central_dialog.h"
#include "ui_MainWindow.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvalis {

void MainWindow::_start_central(const CentralSettings& settings)
{
    central_ = new CentralLink(book, this);
    central_line_ = new QLabel(this);
    central_line_->setObjectName(QStringLiteral("label_central"));
    central_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    central_line_->hide();
    ui->verticalLayout->addWidget(central_line_);
    central_button_ = new QPushButton(this);
    central_button_->setObjectName(QStringLiteral("btnCentral"));
    central_button_->setAutoDefault(false);
    // Beside the language buttons, at the right of the top line.
    ui->layout_top->insertWidget(ui->layout_top->indexOf(ui->btnLanguageZh), central_button_);
    connect(central_button_, &QAbstractButton::clicked, this, &MainWindow::open_central_settings);
    connect(central_, &CentralLink::state_changed, this, &MainWindow::_show_central);
    central_->start(settings, database_dir());
    _show_central();
}

void MainWindow::_show_central()
{
    if (!central_)
        return;
    central_button_->setText(chinese() ? QStringLiteral("中央数据库…") : QStringLiteral("Central Database…"));
    const CentralState& state = central_->state();
    central_line_->setVisible(state.phase != CentralState::Disabled);
    central_line_->setText(central_state_text(state, chinese()));
    if (state.phase == CentralState::PasswordNeeded && !password_asked_) {
        password_asked_ = true;
        _ask_central_password();
    }
}

void MainWindow::_ask_central_password()
{
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("centralPasswordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(chinese() ? QStringLiteral("中央数据库") : QStringLiteral("Central Database"));
    const CentralSettings& settings = central_->settings();
    const QString login = settings.user + QLatin1Char('@') + settings.host;
    dialog->setLabelText(chinese() ? QStringLiteral("%1 的密码（只在本次运行中使用）：").arg(login)
                                   : QStringLiteral("Password of %1 (kept for this run only):").arg(login));
    dialog->setTextEchoMode(QLineEdit::Password);
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& password) {
        if (central_)
            central_->set_password(password);
    });
    // Not exec(): the window goes on taking values while the operator types.
    dialog->open();
}

void MainWindow::open_central_settings()
{
    auto* dialog = new CentralDialog(central_->settings(), chinese(), this);
    dialog->setObjectName(QStringLiteral("centralDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const CentralSettings chosen = dialog->settings();
        store_central_settings(chosen);
        // New settings may need a password the last ones did not.
        password_asked_ = false;
        central_->start(chosen, database_dir());
        _show_central();
    });
    dialog->open();
}

void MainWindow::_stop_central()
{
    // Before the book goes: the link stops the book's mirroring and its sender thread.
    delete central_;
    central_ = nullptr;
}

} // namespace orvalis
