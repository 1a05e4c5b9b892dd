#pragma once

#include "shell/conversation_list_model.h"

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <optional>

namespace orvane {

// Paints one 60-high row: avatar, title line with flags and time (or the hover buttons),
// preview line with the muted icon and the badges.
class ConversationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Geometry inside a row's rectangle.
    static QRect avatarRect(const QRect& row);
    static QRect pinButtonRect(const QRect& row);
    static QRect muteButtonRect(const QRect& row);
    // The hover button under `point`, if the row shows hover buttons at all.
    static std::optional<ConversationAction> hoverActionAt(const Conversation& conversation, const QRect& row,
                                                           const QPoint& point);
    // The tooltip of a hover button for a conversation.
    static QString hoverTooltip(const Conversation& conversation, ConversationAction action);
    // Rows laid out and drawn so far, as opposed to copied from the picture kept of them.
    quint64 rowsDrawn() const { return rowsDrawn_; }

private:
    // What a row's picture depends on besides its record.
    struct RowLook {
        QSize size;
        qreal ratio = 1;
        bool selected = false;
        bool hovered = false;
        const void* theme = nullptr;
        QRgb base = 0;
        quint64 avatars = 0;
        bool operator==(const RowLook&) const = default;
    };
    // A row as painted last: a view repaints rows that did not change (scrolling, a row moving
    // past them) by copying it, and lays out, elides and draws a row again only once its record
    // or its look changed.
    struct KeptRow {
        Conversation record;  // holds the record whose address keys the entry
        RowLook look;
        QPixmap picture;
    };
    void paintRow(QPainter& painter, const QRect& row, const Conversation& conversation, const QModelIndex& index,
                  const QWidget* widget, bool selected, bool hovered) const;

    mutable QCache<const ConversationFields*, KeptRow> keptRows_{kKeptRowBytes};
    mutable quint64 rowsDrawn_ = 0;
    static constexpr qsizetype kKeptRowBytes = 12 * 1024 * 1024;
};

}  // namespace orvane
