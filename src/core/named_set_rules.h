#pragma once
// Decisions of the group and sample tables and their name dialogs that need no widget:
// identifiers, the name check and the wording of either table.

#include "config/workflow.h"
#include "core/page_rules.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace orvalis {

// A name dialog admits ASCII letters and digits, the hyphen, the underscore and the space;
// the hyphen after the digit range is a literal one.
inline const QString NAME_PATTERN = QStringLiteral("^[a-zA-Z0-9-_ ]+$");

// Every selection check box of the two tables: a wide click area around a large box.
inline const QString SELECT_BOX_STYLE =
    QStringLiteral("QCheckBox{padding:50px;}QCheckBox::indicator{width:20px;height:20px;}");

// The prefix, the number in decimal and the local time as yymmddHHMMSS, with nothing in between:
// ("Group", 3, 2024-06-11 14:25:01) -> "Group3240611142501".
QString new_id(const QString& prefix, qint64 number, const QDateTime& local_time);
// The same with the time already written as yymmddHHMMSS (`id_time`), for many identifiers of
// one moment: writing a local time asks the time zone each time.
QString new_id(const QString& prefix, qint64 number, const QString& time_text);
QString id_time(const QDateTime& local_time);

// Why a name dialog refuses a name. Names are compared exactly: letter case and surrounding
// spaces count, and a name of spaces only is a name.
enum class NameProblem { None, Empty, Taken };
NameProblem check_name(const QString& name, const QStringList& names_in_use);

// The wording of one named-set table and of its name dialog.
struct NamedSetTexts {
    QString id_prefix;       // "Group" or "Sample"
    TextPair new_title;      // the dialog's title when creating
    TextPair name_caption;   // the dialog's caption of the name
    TextPair name_missing;   // Save with an empty name
    TextPair name_taken;     // Save with a name in use
    TextPair updating;       // the progress dialog of a batch fill
    TextPair insert_failed;
    TextPair delete_question;
    TextPair delete_failed;
    TextPair rename_failed;
    TextPair select_title;   // the selection question's title
    TextPair select_caption; // put before the name in the selection question
};
// Groups for the coating workflow, samples for any other.
const NamedSetTexts& named_set_texts(Workflow workflow);

// Texts both name dialogs and the row widgets share.
inline const TextPair NAME_PLACEHOLDER{QStringLiteral("字母、数字、中线、下划线、空格"),
                                       QStringLiteral("a-z, A-Z, 0-9, -, _, ")};
inline const TextPair SAVE_TEXT{QStringLiteral("保存"), QStringLiteral("Save")};
inline const TextPair CANCEL_TEXT{QStringLiteral("取消"), QStringLiteral("Cancel")};
inline const TextPair DELETE_TEXT{QStringLiteral("删除"), QStringLiteral("Delete")};
inline const TextPair MODIFY_TEXT{QStringLiteral("修改"), QStringLiteral("Modify")};
inline const TextPair TIP_TITLE{QStringLiteral("提示"), QStringLiteral("Tip")};

} // namespace orvalis
