/*
 * Paints rows of push buttons into table cells and turns left clicks on them into signals, without
 * a widget per row. button_rect lays the one hidden look widget out at a cell's size and reads
 * each button's place from it; button_option builds a button's paint state from hover and from the
 * press kept in pressed_ and pressed_button_; paint draws each distinct state once into a cached
 * pixmap and copies it. editorEvent records a press and emits button_clicked only on a release
 * over the same button of the same cell. DeleteButtonDelegate is the one-button case whose look is
 * the button itself, and it passes clicks on as clicked.
 */
#include "ui/delete_button_delegate.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleOptionButton>

namespace orvalis {

const QMouseEvent* left_button_event(const QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return nullptr;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return mouse->button() == Qt::LeftButton ? mouse : nullptr;
}

RowButtonsDelegate::RowButtonsDelegate(QAbstractItemView& view, QWidget* look, QList<QPushButton*> buttons)
    : QStyledItemDelegate(&view)
    , view_(view)
    , look_(look)
    , buttons_(std::move(buttons))
{
    look_->hide();
}

QString RowButtonsDelegate::button_text(int button) const
{
    // buttons_.value gives null for an index outside the list, so such an index yields an empty
    // text.
    return buttons_.value(button) ? buttons_[button]->text() : QString();
}

QRect RowButtonsDelegate::button_rect(const QRect& cell, int button) const
{
    if (button < 0 || button >= buttons_.size())
        return {};
    // A look that is itself the only button fills the whole cell, so no layout is consulted.
    if (buttons_.size() == 1 && buttons_[0] == look_)
        return cell;
    // Every cell of the column has the same size but for resizes: laid out again only then.
    if (laid_out_ != cell.size()) {
        look_->resize(cell.size());
        if (QLayout* layout = look_->layout())
            layout->setGeometry(QRect(QPoint(), cell.size()));
        laid_out_ = cell.size();
    }
    // Button geometry is relative to the look, which stands at the cell's origin; moving it by the
    // cell's corner places it in the viewport, so a button at (4,2) in a cell at (300,40) lands at
    // (304,42).
    return buttons_[button]->geometry().translated(cell.topLeft());
}

QStyleOptionButton RowButtonsDelegate::button_option(const QStyleOptionViewItem& cell, const QModelIndex& index,
                                                     int button) const
{
    QStyleOptionButton option;
    QPushButton* look = buttons_.value(button);
    if (!look)
        return option;
    option.initFrom(look);
    option.rect = button_rect(cell.rect, button);
    option.text = look->text();
    option.state = QStyle::State_Enabled;
    // The cursor is mapped into the viewport and tested against this button alone, so in a hovered
    // cell with two buttons only the one under the cursor lights up.
    if ((cell.state & QStyle::State_MouseOver) && option.rect.contains(view_.viewport()->mapFromGlobal(QCursor::pos())))
        option.state |= QStyle::State_MouseOver;
    // A press released over another column never reaches this delegate: the held button tells.
    const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    // Sunken needs the left button still held and the recorded press to be on this very cell and
    // button.
    const bool sunken = held && pressed_.isValid() && pressed_ == index && pressed_button_ == button;
    option.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    return option;
}

void RowButtonsDelegate::texts_changed()
{
    view_.viewport()->update();
}

void RowButtonsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cached pixmap is made at the device's pixel ratio so it stays sharp on dense screens;
    // with no device the ratio is 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    for (int button = 0; button < buttons_.size(); ++button) {
        const QStyleOptionButton drawn = button_option(option, index, button);
        // Every button of a state looks the same: drawn through the style sheet once, then
        // copied. Drawing each one (rounded borders, text) was most of a repaint of the table.
        const QString key = QStringLiteral("orvalis-row-button/%1/%2/%3/%4x%5/%6/%7/")
                                .arg(quintptr(this))
                                .arg(button)
                                .arg(quintptr(look_->style()))
                                .arg(drawn.rect.width())
                                .arg(drawn.rect.height())
                                .arg(int(drawn.state))
                                .arg(ratio)
                            + drawn.text;
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            // The backing store is in device pixels: an 80x24 button at ratio 1.5 becomes 120x36,
            // and the ratio set next keeps drawing in logical units.
            picture = QPixmap((QSizeF(drawn.rect.size()) * ratio).toSize());
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter on_picture(&picture);
            QStyleOptionButton at_origin = drawn;
            // The style draws at the option's rectangle, so it is moved to the pixmap's origin;
            // the pixmap is then copied to the real place.
            at_origin.rect.moveTo(0, 0);
            buttons_[button]->style()->drawControl(QStyle::CE_PushButton, &at_origin, &on_picture, buttons_[button]);
            // The painter on the pixmap must be finished before the pixmap is cached and copied.
            on_picture.end();
            QPixmapCache::insert(key, picture);
        }
        painter->drawPixmap(drawn.rect.topLeft(), picture);
    }
}

QSize RowButtonsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Every row is sized by the look's own hint, whatever the cell or index.
    return look_->sizeHint();
}

int RowButtonsDelegate::button_at(const QRect& cell, const QPoint& point) const
{
    for (int button = 0; button < buttons_.size(); ++button) {
        if (button_rect(cell, button).contains(point))
            return button;
    }
    // A point between buttons or outside them all gives -1.
    return -1;
}

bool RowButtonsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    Q_UNUSED(model);
    const QMouseEvent* mouse = left_button_event(event);
    if (!mouse)
        return false;
    const int button = button_at(option.rect, mouse->position().toPoint());
    if (mouse->type() != QEvent::MouseButtonRelease) {
        // A double click is a second press: it sinks the button again, it does not click twice.
        pressed_ = button >= 0 ? QPersistentModelIndex(index) : QPersistentModelIndex();
        pressed_button_ = button;
        view_.viewport()->update(option.rect);
        // Only a press on a button is consumed; any other press is left to the view, for
        // selection.
        return button >= 0;
    }
    // A click needs the release over the same button of the same cell that the press recorded.
    const bool click = button >= 0 && pressed_.isValid() && pressed_ == index && pressed_button_ == button;
    // The press is forgotten on every release, click or not, so the next press starts afresh.
    pressed_ = QPersistentModelIndex();
    pressed_button_ = -1;
    view_.viewport()->update(option.rect);
    if (click)
        emit button_clicked(index, button);
    return click;
}

// Every delete button's sheet ends with the white rim shared by row buttons.
const QString DeleteButtonDelegate::BUTTON_STYLE = QStringLiteral("min-height:12px;padding:0px;") + ROW_BUTTON_RIM;

namespace {

QPushButton* delete_look(QAbstractItemView& view)
{
    // The look is a child of the view, so the view owns it; the base constructor hides it.
    auto* look = new QPushButton(&view);
    look->setObjectName(QStringLiteral("deleteButtonLook"));
    look->setStyleSheet(DeleteButtonDelegate::BUTTON_STYLE);
    look->setAutoDefault(false);
    return look;
}

} // namespace

// The private constructor lets the one button made here serve both as the look and as the only
// button.
DeleteButtonDelegate::DeleteButtonDelegate(QAbstractItemView& view) : DeleteButtonDelegate(view, delete_look(view)) {}

DeleteButtonDelegate::DeleteButtonDelegate(QAbstractItemView& view, QPushButton* look)
    : RowButtonsDelegate(view, look, {look})
{
    // The button index is dropped, there being one button.
    connect(this, &RowButtonsDelegate::button_clicked, this, [this](const QModelIndex& index) { emit clicked(index); });
}

void DeleteButtonDelegate::set_text(const QString& text)
{
    if (text == button_text(0))
        return;
    button(0)->setText(text);
    texts_changed();
}

} // namespace orvalis
