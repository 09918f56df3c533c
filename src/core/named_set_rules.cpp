/*
 * Builds set identifiers from a prefix, a number and a compact local time, checks a proposed name
 * against the names in use, and picks the fixed wording of the group or sample table. The
 * QDateTime overload of new_id writes the time through id_time and passes the text to the string
 * overload. A caller that makes many identifiers for one moment can therefore write the time once
 * and reuse the text. The name check and the identifiers keep no state between calls.
 */
#include "core/named_set_rules.h"

namespace orvalis {

QString id_time(const QDateTime& local_time)
{
    // Every field is padded to two digits, so the text is always twelve characters long and sorts
    // in time order within one century.
    return local_time.toString(QStringLiteral("yyMMddHHmmss"));
}

QString new_id(const QString& prefix, qint64 number, const QString& time_text)
{
    return prefix + QString::number(number) + time_text;
}

QString new_id(const QString& prefix, qint64 number, const QDateTime& local_time)
{
    return new_id(prefix, number, id_time(local_time));
}

NameProblem check_name(const QString& name, const QStringList& names_in_use)
{
    // Emptiness is tested first, so an empty name is reported as Empty even when the list of names
    // in use holds an empty string.
    if (name.isEmpty())
        return NameProblem::Empty;
    if (names_in_use.contains(name, Qt::CaseSensitive))
        return NameProblem::Taken;
    return NameProblem::None;
}

const NamedSetTexts& named_set_texts(Workflow workflow)
{
    // The captions differ in their colons: the dialog's English group caption ends in an ASCII
    // colon, every other English caption here in a full-width one.
    static const NamedSetTexts group_texts{
        QStringLiteral("Group"),
        {QStringLiteral("新建组"), QStringLiteral("New Group")},
        {QStringLiteral("组名："), QStringLiteral("Group Name:")},
        {QStringLiteral("请输入组名！"), QStringLiteral("Please input group name!")},
        {QStringLiteral("该组名已存在，请重新输入！"),
         QStringLiteral("The group name already exists. Please re-enter it!")},
        {QStringLiteral("正在更新组，请等待……"), QStringLiteral("Updating group, please wait...")},
        {QStringLiteral("插入组失败！"), QStringLiteral("Insert group fail!")},
        {QStringLiteral("删除组，该组所有数据将被删除，是否确认删除？"),
         QStringLiteral("Delete group, all data in this group will be deleted. Are you sure you want to delete it?")},
        {QStringLiteral("删除组失败！"), QStringLiteral("Delete group fail!")},
        {QStringLiteral("修改组名失败！"), QStringLiteral("Modify group name fail!")},
        {QStringLiteral("选择组"), QStringLiteral("Selection Group")},
        {QStringLiteral("组名："), QStringLiteral("Group Name：")},
    };
    static const NamedSetTexts sample_texts{
        QStringLiteral("Sample"),
        {QStringLiteral("新建样品"), QStringLiteral("New Sample")},
        {QStringLiteral("样品名称："), QStringLiteral("Sample Name：")},
        {QStringLiteral("请输入样品名称！"), QStringLiteral("Please input sample name!")},
        {QStringLiteral("该样品名称已存在，请重新输入！"),
         QStringLiteral("The sample name already exists. Please re-enter it!")},
        {QStringLiteral("正在更新样品，请等待……"), QStringLiteral("Updating sample, please wait...")},
        {QStringLiteral("插入样品失败！"), QStringLiteral("Insert sample fail!")},
        {QStringLiteral("删除样品，该样品所有数据将被删除，是否确认删除？"),
         QStringLiteral("Delete sample, all data in this sample will be deleted. Are you sure you want to delete it?")},
        {QStringLiteral("删除样品失败！"), QStringLiteral("Delete sample fail!")},
        {QStringLiteral("修改样品名失败！"), QStringLiteral("Modify sample name fail!")},
        {QStringLiteral("选择样品"), QStringLiteral("Selection Sample")},
        {QStringLiteral("样品名称："), QStringLiteral("Sample Name：")},
    };
    // Both tables are function-local statics, built on the first call and kept for the rest of the
    // program, so a caller may keep the returned reference.
    return workflow == Workflow::Coating ? group_texts : sample_texts;
}

} // namespace orvalis
