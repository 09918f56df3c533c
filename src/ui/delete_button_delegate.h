#pragma once
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QMouseEvent;
class QPushButton;
class QStyleOptionButton;

namespace orvalis {

// The event as a left button's press, double click or release, for the delegates that paint
// controls into cells; null for any other event.
const QMouseEvent* left_button_event(const QEvent* event);

// What the buttons in table rows (Delete, Modify) add to the window's button look: a white
// rim, so a button stays apart from a selected row, whose blue is the buttons' own.
inline const QString ROW_BUTTON_RIM = QStringLiteral("border:1px solid #ffffff;");

// Push buttons painted into every cell of a column and clicked through the view. A real widget
// per row costs seconds and hundreds of megabytes at thousands of rows; one hidden widget (the
// look) stands for every cell instead: laid out at a cell's size it places the buttons, and
// each of its buttons lends its style sheet and text to the ones painted.
class RowButtonsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `look`, a hidden child of the view, is either the one button itself or a widget whose
    // layout holds `buttons`, given left to right.
    RowButtonsDelegate(QAbstractItemView& view, QWidget* look, QList<QPushButton*> buttons);

    int button_count() const { return int(buttons_.size()); }
    QString button_text(int button) const;
    // Where button `button` lies in a cell with the rectangle `cell`.
    QRect button_rect(const QRect& cell, int button) const;
    // How a cell's button is painted: its rectangle, text and pressed state.
    QStyleOptionButton button_option(const QStyleOptionViewItem& cell, const QModelIndex& index, int button) const;
    // Paints the buttons' new texts.
    void texts_changed();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // A left click pressed and released on the same button of the same cell.
    void button_clicked(const QModelIndex& index, int button);

protected:
    QPushButton* button(int button) const { return buttons_.value(button); }

private:
    int button_at(const QRect& cell, const QPoint& point) const;

    QAbstractItemView& view_;
    QWidget* look_; // never shown
    QList<QPushButton*> buttons_;
    QPersistentModelIndex pressed_;
    int pressed_button_ = -1;
    mutable QSize laid_out_; // the cell size the look was last laid out at
};

// The data table's Delete column: one button filling each cell.
class DeleteButtonDelegate : public RowButtonsDelegate {
    Q_OBJECT
public:
    // The style sheet every painted button carries.
    static const QString BUTTON_STYLE;

    explicit DeleteButtonDelegate(QAbstractItemView& view);

    void set_text(const QString& text);
    QString text() const { return button_text(0); }
    QStyleOptionButton button_option(const QStyleOptionViewItem& cell, const QModelIndex& index) const
    {
        return RowButtonsDelegate::button_option(cell, index, 0);
    }

signals:
    void clicked(const QModelIndex& index);

private:
    DeleteButtonDelegate(QAbstractItemView& view, QPushButton* look);
};

} // namespace orvalis
