/*
 * Decides whether a cell's text is cut by measuring it against the style's text rectangle for that
 * cell. Tooltip events are answered with the whole display text only when it is cut; otherwise any
 * shown tip is hidden.
 */
#include "ui/whole_text_tip.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace orvalis {

bool WholeTextTipDelegate::is_cut(const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QWidget* view) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The view's style comes first, then the style of the option's widget; with neither, or with
    // no text, the text counts as fitting.
    const QStyle* style = view ? view->style() : cell.widget ? cell.widget->style() : nullptr;
    if (!style || cell.text.isEmpty())
        return false;
    // The style keeps this margin on either side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // A text is cut when it is wider than the text rectangle less the margin on both sides.
    return cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin;
}

bool WholeTextTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !view || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Hiding clears a tip left over from a neighbouring cut cell, and returning true keeps the
    // default delegate from showing the model's own tooltip.
    if (!is_cut(option, index, view)) {
        QToolTip::hideText();
        return true;
    }
    // The cell's visual rect is passed so the tip hides as soon as the pointer leaves that cell.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       view->visualRect(index));
    return true;
}

} // namespace orvalis
