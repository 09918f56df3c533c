#pragma once
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QCheckBox;
class QStyleOptionButton;

namespace orvalis {

// The group and sample tables' check box column: a check box painted into every cell from the
// item's check state, as a real box per row would cost a widget each. A click anywhere in the
// cell (the old box's wide click area) flips the state and says so; the program's own changes
// of the state say nothing.
class SelectBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SelectBoxDelegate(QAbstractItemView& view);

    // How a cell's box is painted, and where its indicator lies (where an operator clicks).
    QStyleOptionButton box_option(const QStyleOptionViewItem& cell, const QModelIndex& index) const;
    QRect indicator_rect(const QStyleOptionViewItem& cell, const QModelIndex& index) const;
    // The style sheet the painted boxes carry.
    QString box_style() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // After a click flipped the cell's state: the new state.
    void clicked(const QModelIndex& index, bool checked);

private:
    QAbstractItemView& view_;
    QCheckBox* look_; // never shown: its style sheet paints every cell
    QPersistentModelIndex pressed_;
};

} // namespace orvalis
