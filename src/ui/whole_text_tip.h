#pragma once
#include <QStyledItemDelegate>

namespace orvalis {

// A column whose texts may be cut to the column's width (named-set names): a cell whose text
// does not fit shows it whole as its tooltip; a cell shown whole has none.
class WholeTextTipDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // True when `index`'s text is wider than the room its cell gives it.
    bool is_cut(const QStyleOptionViewItem& option, const QModelIndex& index, const QWidget* view) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace orvalis
