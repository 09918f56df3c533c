#pragma once
#include <QStyledItemDelegate>

namespace orvalis {

// The data table's verdict column. A selected row paints its cells in the selection's colours,
// which would turn an NG verdict white like the rest: a cell with a foreground of its own
// (NG's red) keeps it instead, drawn as a cell of that colour with the selection's text colour.
class VerdictDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orvalis
