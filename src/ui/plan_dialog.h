#pragma once
// The inspection plan of a group, as the inspector sets it: the rule and its figures, the
// report's header fields, and the other groups the same plan is copied to. Only the figures
// the chosen rule uses are shown; a plan that cannot be used is refused with the reason,
// inside the dialog. GUI thread only.

#include "core/coating_plan.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace orvalis {

class PlanDialog : public QDialog {
    Q_OBJECT
public:
    // `group` is the group's name, `others` the names of the other groups in table order.
    PlanDialog(bool chinese, const QString& group, const std::optional<InspectionPlan>& plan,
               const QStringList& others, QWidget* parent);

    // The plan as typed; valid once the dialog was accepted.
    InspectionPlan plan() const;
    // The positions in `others` of the groups ticked to take the same plan.
    QList<int> copied_to() const;

private:
    void _rule_changed();
    void _figures_changed();
    void _save();
    // The plan read from the fields; an empty number field is none, a field that is not a
    // number leaves `bad` with its caption.
    InspectionPlan _read(QString* bad) const;
    void _show_row(QLineEdit* field, bool shown);

    const bool chinese_;
    QComboBox* rule_ = nullptr;
    QFormLayout* figures_ = nullptr;
    QLineEdit* ndft_ = nullptr;
    QLineEdit* maximum_ = nullptr;
    QLineEdit* minimum_ = nullptr;
    QLineEdit* area_ = nullptr;
    QLineEdit* typed_count_ = nullptr;
    QLineEdit* roughness_ = nullptr;
    QLineEdit* profile_grade_ = nullptr;
    QLineEdit* spot_readings_ = nullptr;
    QLineEdit* spots_per_area_ = nullptr;
    QLineEdit* spot_low_ = nullptr;
    QLineEdit* spot_high_ = nullptr;
    QLineEdit* at_least_ = nullptr;
    QLineEdit* none_below_ = nullptr;
    QLabel* needed_ = nullptr;
    QLabel* problem_ = nullptr;
    QList<QLineEdit*> header_;
    QPlainTextEdit* notes_ = nullptr;
    QListWidget* others_ = nullptr;
    QHash<QLineEdit*, QString> captions_;
};

} // namespace orvalis
