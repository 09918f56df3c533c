#pragma once
// Where the station mirrors its values: the central database's host, port, database, login and
// TLS mode. No password field: the password comes from libpq's password file or is asked for
// once per session, and is never written. An empty host turns mirroring off. GUI thread only.

#include "central/central_settings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace orvalis {

class CentralDialog : public QDialog {
    Q_OBJECT
public:
    CentralDialog(const CentralSettings& settings, bool chinese, QWidget* parent = nullptr);

    // What the fields say now, trimmed.
    CentralSettings settings() const;

    void accept() override;

private:
    const bool chinese_;
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* database_;
    QLineEdit* user_;
    QComboBox* sslmode_;
    QLabel* problem_;
};

} // namespace orvalis
