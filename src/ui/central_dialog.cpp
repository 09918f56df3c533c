/*
 * Builds a form, in Chinese or English, for the central database's connection settings, prefilled
 * from the settings it is given. settings() reads the fields back, and the overridden accept()
 * keeps the dialog open while a host is given but the settings are not configured, showing the
 * reason in a red line above the buttons.
 */
#include "ui/central_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvalis {

namespace {

// These are the six values libpq accepts for sslmode, and the combo box offers exactly these, so
// settings() can only ever return one of them.
const QStringList SSL_MODES = {QStringLiteral("disable"), QStringLiteral("allow"),   QStringLiteral("prefer"),
                               QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// Gives each edit an object name so it can be found with findChild by that name.
QLineEdit* line(const QString& object, const QString& text)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(object);
    return edit;
}

} // namespace

CentralDialog::CentralDialog(const CentralSettings& settings, bool chinese, QWidget* parent)
    : QDialog(parent),
      chinese_(chinese)
{
    setWindowTitle(chinese ? QStringLiteral("中央数据库") : QStringLiteral("Central Database"));
    host_ = line(QStringLiteral("lineEdit_host"), settings.host);
    port_ = new QSpinBox;
    port_->setObjectName(QStringLiteral("spinBox_port"));
    // setValue clamps to this range, so a stored port of 0 shows, and is saved, as 1.
    port_->setRange(1, 65535);
    port_->setValue(settings.port);
    database_ = line(QStringLiteral("lineEdit_database"), settings.database);
    user_ = line(QStringLiteral("lineEdit_user"), settings.user);
    sslmode_ = new QComboBox;
    sslmode_->setObjectName(QStringLiteral("comboBox_sslmode"));
    sslmode_->addItems(SSL_MODES);
    // Any stored mode not in the list falls back to prefer rather than to the combo's first item,
    // disable.
    sslmode_->setCurrentText(SSL_MODES.contains(settings.sslmode) ? settings.sslmode : QStringLiteral("prefer"));

    auto* form = new QFormLayout;
    form->addRow(chinese ? QStringLiteral("主机：") : QStringLiteral("Host:"), host_);
    form->addRow(chinese ? QStringLiteral("端口：") : QStringLiteral("Port:"), port_);
    form->addRow(chinese ? QStringLiteral("数据库：") : QStringLiteral("Database:"), database_);
    form->addRow(chinese ? QStringLiteral("用户：") : QStringLiteral("User:"), user_);
    form->addRow(chinese ? QStringLiteral("TLS 模式：") : QStringLiteral("TLS mode:"), sslmode_);

    auto* note = new QLabel(chinese ? QStringLiteral("密码从 PostgreSQL 的密码文件读取，或每次运行时询问一次，"
                                                     "程序从不保存密码。主机留空则不使用中央数据库。")
                                    : QStringLiteral("The password is read from PostgreSQL's password file or asked "
                                                     "for once per run; the program never stores it. Leave the host "
                                                     "empty to use no central database."));
    note->setWordWrap(true);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("label_problem"));
    problem_->setStyleSheet(QStringLiteral("color: #c00000;"));
    // It stays hidden until accept() finds half-filled settings, and nothing hides it again while
    // the dialog lives.
    problem_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(chinese ? QStringLiteral("保存") : QStringLiteral("Save"));
    buttons->button(QDialogButtonBox::Cancel)->setText(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    // The accepted signal reaches the overridden accept() below, so the Save button always goes
    // through its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &CentralDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CentralDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

CentralSettings CentralDialog::settings() const
{
    CentralSettings settings;
    // Because the host is trimmed, a host made only of spaces counts as empty, and accept() lets
    // it through whatever the other fields hold.
    settings.host = host_->text().trimmed();
    settings.port = port_->value();
    settings.database = database_->text().trimmed();
    settings.user = user_->text().trimmed();
    // The mode is not trimmed, since the combo box can only hold one of the listed values.
    settings.sslmode = sslmode_->currentText();
    return settings;
}

void CentralDialog::accept()
{
    // Half a setting would look on and mirror nothing: all three, or no host at all.
    const CentralSettings chosen = settings();
    // For example, host db1 with an empty user fails this check and the dialog stays open; an
    // empty host skips the check entirely.
    if (!chosen.host.isEmpty() && !chosen.configured()) {
        problem_->setText(chinese_ ? QStringLiteral("请填写主机、数据库和用户。")
                                   : QStringLiteral("Fill in the host, the database and the user."));
        problem_->show();
        return;
    }
    // This is reached only once the fields are consistent, so whatever the caller then reads from
    // settings() has either no host or a configured set.
    QDialog::accept();
}

} // namespace orvalis
