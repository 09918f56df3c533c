/*
 * Paints a check box into each cell of an item view from the item's check state, and flips that
 * state on a completed left click. A hidden QCheckBox lends its style, style sheet and size hint
 * to painting and sizing. editorEvent keeps the cell that took a press in pressed_, which
 * box_option reads to draw that box sunken. The release clears it and, on the same cell, writes
 * the new state and emits clicked.
 */
#include "ui/select_box_delegate.h"

#include "core/named_set_rules.h"
#include "ui/delete_button_delegate.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace orvalis {

SelectBoxDelegate::SelectBoxDelegate(QAbstractItemView& view)
    : QStyledItemDelegate(&view)
    , view_(view)
    , look_(new QCheckBox(&view))
{
    look_->setObjectName(QStringLiteral("selectBoxLook"));
    look_->setStyleSheet(SELECT_BOX_STYLE);
    look_->hide();
}

QString SelectBoxDelegate::box_style() const
{
    return look_->styleSheet();
}

QStyleOptionButton SelectBoxDelegate::box_option(const QStyleOptionViewItem& cell, const QModelIndex& index) const
{
    QStyleOptionButton option;
    option.initFrom(look_);
    option.rect = cell.rect;
    option.state = QStyle::State_Enabled;
    if (cell.state & QStyle::State_MouseOver)
        option.state |= QStyle::State_MouseOver;
    option.state |= index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                           : QStyle::State_Off;
    // pressed_ is invalid while no press is held, so only the cell that took the press is drawn
    // sunken.
    if (pressed_.isValid() && pressed_ == index)
        option.state |= QStyle::State_Sunken;
    return option;
}

QRect SelectBoxDelegate::indicator_rect(const QStyleOptionViewItem& cell, const QModelIndex& index) const
{
    const QStyleOptionButton option = box_option(cell, index);
    return look_->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, look_);
}

void SelectBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell's own background and selection first, as under the old box.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Text and the item's own check indicator are removed so that only background and selection
    // lie beneath the painted box.
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    view_.style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, &view_);
    const QStyleOptionButton box = box_option(option, index);
    look_->style()->drawControl(QStyle::CE_CheckBox, &box, painter, look_);
}

QSize SelectBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    return look_->sizeHint();
}

bool SelectBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    // Events for which left_button_event yields no mouse event are left unhandled.
    const QMouseEvent* mouse = left_button_event(event);
    if (!mouse)
        return false;
    const bool inside = option.rect.contains(mouse->position().toPoint());
    if (mouse->type() != QEvent::MouseButtonRelease) {
        // Any event but a release records the cell only when it lands inside it; a press outside
        // forgets the held cell.
        pressed_ = inside ? QPersistentModelIndex(index) : QPersistentModelIndex();
        view_.viewport()->update(option.rect);
        return inside;
    }
    // A click needs press and release in the same cell: pressing on row 2 and releasing on row 3
    // flips nothing, though pressed_ is still cleared.
    const bool click = inside && pressed_.isValid() && pressed_ == index;
    pressed_ = QPersistentModelIndex();
    view_.viewport()->update(option.rect);
    if (!click)
        return false;
    // The new state is Checked unless the cell was already Checked, so a partially checked cell
    // becomes Checked.
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() != Qt::Checked;
    model->setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    emit clicked(index, checked);
    return true;
}

} // namespace orvalis
