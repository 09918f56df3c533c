#pragma once
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QPushButton;
class QStyleOptionButton;

namespace orvalis {

// What the buttons in table rows (Delete, Modify) add to the window's button look: a white
// rim, so a button stays apart from a selected row, whose blue is the buttons' own.
inline const QString ROW_BUTTON_RIM = QStringLiteral("border:1px solid #ffffff;");

// The data table's Delete column: a push button painted into every cell, clicked through the
// view. A real QPushButton per row costs seconds and a gigabyte at tens of thousands of rows;
// one hidden button lends its style sheet to every painted one instead.
class DeleteButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The style sheet every painted button carries.
    static const QString BUTTON_STYLE;

    explicit DeleteButtonDelegate(QAbstractItemView& view);

    void set_text(const QString& text);
    QString text() const { return text_; }

    // How the cell's button is painted: its rectangle, text and pressed state.
    QStyleOptionButton button_option(const QStyleOptionViewItem& cell, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // A left click pressed and released on the same cell.
    void clicked(const QModelIndex& index);

private:
    QAbstractItemView& view_;
    QPushButton* look_; // never shown: its style and style sheet paint every cell
    QString text_;
    QPersistentModelIndex pressed_;
};

} // namespace orvalis
