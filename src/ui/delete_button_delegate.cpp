#include "ui/delete_button_delegate.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleOptionButton>

namespace orvalis {

const QString DeleteButtonDelegate::BUTTON_STYLE = QStringLiteral("min-height:12px;padding:0px;") + ROW_BUTTON_RIM;

DeleteButtonDelegate::DeleteButtonDelegate(QAbstractItemView& view)
    : QStyledItemDelegate(&view)
    , view_(view)
    , look_(new QPushButton(&view))
{
    look_->setObjectName(QStringLiteral("deleteButtonLook"));
    look_->setStyleSheet(BUTTON_STYLE);
    look_->setAutoDefault(false);
    look_->hide();
}

void DeleteButtonDelegate::set_text(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    look_->setText(text);
    view_.viewport()->update();
}

QStyleOptionButton DeleteButtonDelegate::button_option(const QStyleOptionViewItem& cell,
                                                       const QModelIndex& index) const
{
    QStyleOptionButton button;
    button.initFrom(look_);
    button.rect = cell.rect;
    button.text = text_;
    button.state = QStyle::State_Enabled;
    if (cell.state & QStyle::State_MouseOver)
        button.state |= QStyle::State_MouseOver;
    // A press released over another column never reaches this delegate: the held button tells.
    const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    button.state |= held && pressed_.isValid() && pressed_ == index ? QStyle::State_Sunken : QStyle::State_Raised;
    return button;
}

void DeleteButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyleOptionButton button = button_option(option, index);
    // Every button of a state looks the same: drawn through the style sheet once, then copied.
    // Drawing each one (rounded borders, text) was most of a repaint of the table.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("orvalis-delete/%1/%2/%3x%4/%5/%6")
                            .arg(quintptr(this))
                            .arg(quintptr(look_->style()))
                            .arg(button.rect.width())
                            .arg(button.rect.height())
                            .arg(int(button.state))
                            .arg(ratio)
                        + text_;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap((QSizeF(button.rect.size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on_picture(&picture);
        QStyleOptionButton at_origin = button;
        at_origin.rect.moveTo(0, 0);
        look_->style()->drawControl(QStyle::CE_PushButton, &at_origin, &on_picture, look_);
        on_picture.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(button.rect.topLeft(), picture);
}

QSize DeleteButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    return look_->sizeHint();
}

bool DeleteButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    Q_UNUSED(model);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const bool inside = option.rect.contains(mouse->position().toPoint());
    if (type != QEvent::MouseButtonRelease) {
        // A double click is a second press: it sinks the button again, it does not click twice.
        pressed_ = inside ? QPersistentModelIndex(index) : QPersistentModelIndex();
        view_.viewport()->update(option.rect);
        return inside;
    }
    const bool click = inside && pressed_.isValid() && pressed_ == index;
    pressed_ = QPersistentModelIndex();
    view_.viewport()->update(option.rect);
    if (click)
        emit clicked(index);
    return click;
}

} // namespace orvalis
