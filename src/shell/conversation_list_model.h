#pragma once

#include "domain/chat/conversation.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace orvane {

class RowAvatarCache;

// The conversation tabs and the row actions.
inline const QStringList kConversationTabKeys{QStringLiteral("all"), QStringLiteral("unread"),
                                              QStringLiteral("mention"), QStringLiteral("favorites")};
enum class ConversationAction { pin, mute, remove };

// Whether a conversation is listed under the search text (already trimmed and lower-cased)
// and the tab key: the search looks at the title and the preview only; an unknown tab lists
// everything.
bool conversationPassesFilter(const Conversation& conversation, const QString& search, const QString& tab);
// Whether a conversation is listed under the tab key alone.
bool conversationPassesTab(const Conversation& conversation, const QString& tab);
// "" for none, the count up to 99, then "99+".
QString unreadBadgeText(qint64 count);
// "" for none, "@" for one, "@" and the count from two on.
QString mentionBadgeText(qint64 count);
// The last-message time as "HH:mm" in local time, whatever the day; "" without one.
QString conversationTimeText(const std::optional<QDateTime>& time);
// The row actions offered for a conversation, in menu order: pin, mute and delete for rows the
// server knows; of the others (isLocalOnlyConversation) the shared welcome/system row "0:0"
// offers only delete, which the engine carries out locally, and the rest nothing.
QList<ConversationAction> offeredConversationActions(const Conversation& conversation);
bool isConversationActionOffered(const Conversation& conversation, ConversationAction action);

// The filtered conversation list as rows. A new list from the store is applied by row
// removals, moves, inserts and dataChanged, so a view keeps its scroll position, hover and
// selection and repaints only what changed; one new message never resets the model. A new
// search text or tab can change most rows at once and resets the model.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, HoveredRole, AvatarImageRole, AvatarUrlRole, FaceImagesRole };
    static constexpr int kRowHeight = 60;
    static constexpr int kAvatarSize = 40;

    explicit ConversationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The store's list, in the store's order.
    void setConversations(std::vector<Conversation> conversations);
    void setFilter(const QString& search, const QString& tab);
    void setSelectedKey(const std::optional<QString>& localKey);
    void setHoveredRow(int row);

    const Conversation& at(int row) const { return rows_.at(size_t(row)); }
    const std::vector<Conversation>& rows() const { return rows_; }
    int hoveredRow() const { return hovered_; }
    // Rows of the store's lists looked at so far (filtered and compared): a list that differs
    // from the last in one row costs that row, not the whole list.
    qint64 rowsExamined() const { return rowsExamined_; }
    // The avatar's image URL: the avatar URL, else the first member avatar, else "".
    static QString avatarImageUrl(const Conversation& conversation);
    // The member faces a group without a picture of its own shows as a grid; empty for every
    // other conversation.
    static QStringList gridFaces(const Conversation& conversation);

Q_SIGNALS:
    // The rows after any change of the list, the filter or the selection.
    void rowsApplied();

private:
    struct FilteredRows {
        std::vector<Conversation> rows;
        std::vector<QString> keys;
        QSet<QString> keySet;
    };
    // The title and preview a search last looked at for a conversation, lower-cased.
    struct SearchText {
        QString title;
        QString preview;
        QString loweredTitle;
        QString loweredPreview;
        quint64 pass = 0;
    };

    void apply();
    // The filtered list in one reset; the hovered row follows its conversation.
    void resetRows();
    FilteredRows filtered();
    bool matchesSearch(const QString& key, const Conversation& conversation);
    int rowOf(const QString& localKey) const;
    // A new list that holds the current one's records but for a few (the store's watch hands
    // such lists on): only those rows are filtered and moved. False, with nothing changed, for
    // any other list.
    bool applyFewChanges(std::vector<Conversation>& next);
    void indexRecords();
    int rowOfRecord(const ConversationFields* record) const;

    std::vector<Conversation> all_;
    // The records of all_ and the record of each key, for applyFewChanges.
    QSet<const ConversationFields*> allRecords_;
    QHash<QString, const ConversationFields*> allKeys_;
    bool keysRepeat_ = false;
    qint64 rowsExamined_ = 0;
    std::vector<Conversation> rows_;
    std::vector<QString> keys_;  // local keys of rows_, same order
    QString search_;
    QString tab_ = QStringLiteral("all");
    QHash<QString, SearchText> searchTexts_;  // by local key
    quint64 searchPass_ = 0;
    std::optional<QString> selectedKey_;
    int hovered_ = -1;
    RowAvatarCache* avatars_;
};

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
};

}  // namespace orvane
