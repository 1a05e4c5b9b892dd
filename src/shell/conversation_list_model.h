#pragma once

#include "domain/chat/conversation.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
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

    // The store's list, in the store's order. The list is kept, shared, as it is handed in.
    void setConversations(QList<Conversation> conversations);
    void setConversations(std::vector<Conversation> conversations);
    void setConversations(std::initializer_list<Conversation> conversations);
    void setFilter(const QString& search, const QString& tab);
    void setSelectedKey(const std::optional<QString>& localKey);
    void setHoveredRow(int row);

    const Conversation& at(int row) const { return rowsAsCame() ? all_[row] : rows_[size_t(row)]; }
    // The rows as shown.
    std::vector<Conversation> rows() const;
    int hoveredRow() const { return hovered_; }
    // The store's record of a conversation in the last list, filtered out or not.
    std::optional<Conversation> listedConversation(ConversationType type, const QString& targetId) const;
    // Whether the lookup tables of the list are complete (they are built in slices after a
    // first list is shown), a long list is applied (also in slices) and a list handed in
    // meanwhile is applied.
    bool isIndexed() const { return indexed_ && !pending_ && !staged_; }
    // Rows of the list whose ids are worked out so far.
    qsizetype indexedRowCount() const {
        return indexed_ ? all_.size() : std::max<qsizetype>(indexedRows_, 0);
    }
    // How long one slice of that build may run, its set-up counted; with none a slice is 256
    // rows (tests).
    void setIndexSliceBudget(qint64 nanoseconds);
    // While held, no slice runs (a chat the user opened is built first); released, the slices
    // go on where they stopped.
    void holdSlices(bool held);
    bool slicesHeld() const { return slicesHeld_; }
    // Counts the avatar images loaded: a row painted before one came may show it now.
    quint64 avatarGeneration() const { return avatarGeneration_; }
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
    // The lookup tables of a first list, built in slices after its paint, are complete, and a
    // list handed in meanwhile is applied.
    void indexingFinished();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // A conversation's identity without its key text; each one the model meets gets a compact
    // id for its lifetime, so rows are matched, looked up and searched by number.
    struct Identity {
        QString targetId;
        ConversationType type = ConversationType::Private;
        bool operator==(const Identity&) const = default;
    };
    static constexpr quint32 kNoId = ~quint32(0);
    enum class TabFilter { all, unread, mention, favorites };
    struct FilteredRows {
        std::vector<Conversation> rows;
        std::vector<quint32> ids;
    };
    // A conversation's title and preview lower-cased, worked out while a first list's tables are
    // built, or else at its first search after its record arrived.
    struct SearchText {
        QString title;
        QString preview;
        bool filled = false;
    };

    // The build of the ids of a first list shown before they were worked out: begun when the
    // list is shown, continued a slice at a time on the loop (at most `budgetNs` a slice); a new
    // list meanwhile waits for the last slice.
    void beginIndexing();
    void beginFirstIndexing();
    bool indexSome(qint64 budgetNs);
    // The rest of that build (and of a filter set meanwhile) in one go.
    void finishBuild();
    // Rows that build (and that filter) have yet to look at.
    qsizetype rowsLeftToBuild() const;
    // Builds (and, under an early filter, filters) rows until `deadlineNs` of `clock`, at least
    // one row and at most one past it; with a clock and no deadline, one run of 256 rows; with
    // no clock, to the end. Matches are added to the rows with inserts when `announce`,
    // silently inside a reset.
    void buildRows(const QElapsedTimer* clock, qint64 deadlineNs, bool announce);
    // Under an early filter: the matches of the built rows from filteredRows_ up to `end`, or
    // until the deadline, added to the rows.
    void filterBuiltRows(qsizetype end, const QElapsedTimer* clock, qint64 deadlineNs, bool announce);
    bool rowsAsCame() const { return !indexed_ && !filteredEarly_; }
    void finishIndexing();
    void applyList(QList<Conversation> conversations);
    // A long list that is not the current one but for a few records, applied in slices on the
    // loop: its ids and tables, then its filter, each beside the current ones, which the rows
    // shown keep reading; then the tables are swapped in and the rows walk to the new ones by
    // removals, moves, inserts and dataChanged, as a list applied at once does. A list handed in
    // meanwhile waits for the last slice; a new filter drops what is not swapped in yet and
    // applies the list again afterwards.
    void beginStaging(QList<Conversation> conversations);
    // Some of that work, until `budgetNs` (with none, a run of 256 rows); true once done.
    bool stageSome(qint64 budgetNs);
    void commitStaged();
    void dropStaged();
    void postIndexSlice();
    void apply();
    // The rows whose ids are not among `nextIds` leave.
    void removeRowsLeaving(const std::vector<quint32>& nextIds);
    // By id: whether a row shows it.
    std::vector<bool> presentIds() const;
    // Brings the rows to `next` from its row `from` on, by moves, inserts and dataChanged, once
    // the rows that leave are gone; until `deadlineNs` of `clock` or `maxRows` rows (at least
    // one) when given. Returns the row of `next` it stopped at.
    size_t walkRows(const FilteredRows& next, std::vector<bool>& present, size_t from, const QElapsedTimer* clock,
                    qint64 deadlineNs, size_t maxRows);
    // The filtered list in one reset; the hovered row follows its conversation.
    void resetRows();
    // `next` as the rows, in one reset; the hovered row follows the conversation `hoveredId`.
    void showRows(FilteredRows next, quint32 hoveredId);
    FilteredRows filtered();
    bool matchesSearch(quint32 id, const Conversation& conversation);
    static bool passesTab(const Conversation& conversation, TabFilter tab);
    quint32 internId(const Identity& identity);
    quint32 findId(const Identity& identity) const;
    // The slot of the identity, or the free slot where it goes.
    size_t slotOf(const Identity& identity, quint32 hash) const;
    // Room for `count` identities without growing the id table.
    void reserveIds(size_t count);
    static std::optional<Identity> identityOfKey(const QString& localKey);
    quint32 idOfKey(const QString& localKey);
    // While the tables are built: the rows shown selected under the identity.
    std::vector<int> rowsShowing(const std::optional<Identity>& identity) const;
    int rowOfId(quint32 id) const;
    // The id of the hovered row, or kNoId: kept across a change of the rows.
    quint32 hoveredRowId() const;
    // A new list that holds the current one's records but for a few (the store's watch hands
    // such lists on): only those rows are filtered and moved. False, with nothing changed, for
    // any other list.
    bool applyFewChanges(const QList<Conversation>& next);
    // Ids of a whole new list.
    void indexRecords();
    // Ids of the rows of all_ from `next` to `end` (its first row of each key becomes the listed
    // one; the search text of a record that did not stay is dropped, or with `lowerAhead` worked
    // out anew); with a clock, at least one row and none begun past `deadlineNs`. Returns the
    // row it stopped at.
    qsizetype indexRows(qsizetype next, qsizetype end, bool lowerAhead, const QElapsedTimer* clock = nullptr,
                        qint64 deadlineNs = 0);
    // After the last row: search texts of conversations no longer listed are dropped.
    void forgetUnlistedSearchTexts();
    void forgetSearchText(quint32 id);
    SearchText& searchTextOf(quint32 id, const Conversation& conversation);

    QList<Conversation> all_;
    // False while a first list is shown as it came, before its ids are worked out: its rows
    // are all_ itself (no search, every tab), so the first frame of a long list pays for the
    // rows it paints; rows_, rowIds_ and the lookup tables are then built a slice at a time on
    // the loop, the rows of all_ before indexedRows_ done.
    bool indexed_ = true;
    qsizetype indexedRows_ = -1;  // -1: not begun
    // A filter set during that build: rows_ and rowIds_ hold the matches among the rows of all_
    // before filteredRows_ (never past indexedRows_), which a final filter would show first.
    bool filteredEarly_ = false;
    qsizetype filteredRows_ = 0;
    QBasicTimer sliceTimer_;
    bool slicesHeld_ = false;
    // A new list handed in while the tables are built, applied once they are complete.
    std::optional<QList<Conversation>> pending_;
    qint64 sliceBudgetNs_ = 3'000'000;  // a fifth of a frame
    struct Staged {
        enum class Phase { index, filter, walk };
        Phase phase = Phase::index;
        QList<Conversation> list;
        std::vector<quint32> ids;  // of list, same order, up to `indexed`
        std::vector<std::optional<Conversation>> listed;  // by id, as listed_
        std::vector<bool> repeated;
        bool keysRepeat = false;
        qsizetype indexed = 0;
        qsizetype filtered = 0;
        FilteredRows next;
        // The walk: ids among the rows, and the place in `next` it has come to.
        std::vector<bool> present;
        size_t walked = 0;
    };
    std::unique_ptr<Staged> staged_;
    // The listed records of the list before, held while the new one is indexed.
    std::vector<std::optional<Conversation>> listedBefore_;
    std::vector<quint32> allIds_;  // ids of all_, same order
    // A later row of a key listed before (only while keysRepeat_): one row per key is shown.
    std::vector<bool> repeated_;
    bool keysRepeat_ = false;
    // Ids by identity: open addressing over a power-of-two table of ids, the identities held by
    // id. A flat table of numbers costs a long first list a fraction of the allocations and
    // first touches of memory of a hash with a node per key.
    // All zero bits is a free slot, so a table fresh from calloc needs no writing.
    struct IdSlot {
        quint32 hash;   // compared before the identity itself
        quint32 taken;  // the id plus one; 0: free
        quint32 id() const { return taken - 1; }  // kNoId when free
    };
    struct FreeTable {
        void operator()(IdSlot* table) const { std::free(table); }
    };
    std::unique_ptr<IdSlot[], FreeTable> idSlots_;
    size_t idSlotCount_ = 0;  // a power of two, or 0
    std::vector<Identity> identities_;  // by id
    // By id: the conversation of that key in all_ (its first row), if listed.
    std::vector<std::optional<Conversation>> listed_;
    std::vector<SearchText> searchTexts_;  // by id
    qint64 rowsExamined_ = 0;
    std::vector<Conversation> rows_;
    std::vector<quint32> rowIds_;  // ids of rows_, same order
    QString search_;
    QString tab_ = QStringLiteral("all");
    TabFilter tabFilter_ = TabFilter::all;
    std::optional<QString> selectedKey_;
    std::optional<Identity> selectedIdentity_;  // of selectedKey_, if it names a conversation
    quint32 selectedId_ = kNoId;
    int hovered_ = -1;
    RowAvatarCache* avatars_;
    quint64 avatarGeneration_ = 0;
};

}  // namespace orvane
