#include "shell/conversation_list_model.h"

#include "core/utils/local_time.h"
#include "core/widgets/app_group_avatar.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

namespace orvane {

namespace {

const QString kSharedNoticeKey = QStringLiteral("0:0");

// The text lower-cased. Titles and previews are mostly ASCII, Latin-1, punctuation and CJK,
// which lower-case to themselves unless they hold a capital: those come back shared without a
// walk through the Unicode case tables.
QString lowered(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keepsCase = u < 0xC0
                                   ? (u < u'A' || u > u'Z')
                                   : (u >= 0xDF && u <= 0xFF) || u == 0xD7 || (u >= 0x2000 && u <= 0x206F) ||
                                         (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3);
        if (!keepsCase) return text.toLower();
    }
    return text;
}

}  // namespace

bool conversationPassesFilter(const Conversation& conversation, const QString& search, const QString& tab) {
    if (!search.isEmpty() && !lowered(conversation.title()).contains(search) &&
        !lowered(conversation.preview()).contains(search))
        return false;
    return conversationPassesTab(conversation, tab);
}

bool conversationPassesTab(const Conversation& conversation, const QString& tab) {
    if (tab == QLatin1String("unread")) return conversation.unreadCount() > 0;
    if (tab == QLatin1String("mention")) return conversation.mentionUnreadCount() > 0;
    if (tab == QLatin1String("favorites")) return conversation.isPinned();
    return true;
}

QString unreadBadgeText(qint64 count) {
    if (count <= 0) return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString mentionBadgeText(qint64 count) {
    if (count <= 0) return {};
    return count == 1 ? QStringLiteral("@") : QStringLiteral("@") + QString::number(count);
}

QString conversationTimeText(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return {};
    // Painted per row: the zone lookup is shared, not repeated per row.
    return localTimeOf(*time).toString(QStringLiteral("HH:mm"));
}

QList<ConversationAction> offeredConversationActions(const Conversation& conversation) {
    if (!isLocalOnlyConversation(conversation))
        return {ConversationAction::pin, ConversationAction::mute, ConversationAction::remove};
    // The shared welcome/system row can still leave this device's list.
    if (conversation.localKey() == kSharedNoticeKey) return {ConversationAction::remove};
    return {};
}

bool isConversationActionOffered(const Conversation& conversation, ConversationAction action) {
    return offeredConversationActions(conversation).contains(action);
}

// ---- model ----

namespace {

// Whether two records of a conversation paint the same row: the fields of its row signature and
// the system-account flag (the row's tag), compared in place. Building both signatures for every
// row of a long list of new records took most of a second at 100,000 rows, most of it in turning
// each local time into an instant (the C library's time zone look-up, a file status read per
// call); two local times of the same offset compare as they are.
bool paintsSameRow(const Conversation& a, const Conversation& b) {
    const ConversationFields& x = a.fields();
    const ConversationFields& y = b.fields();
    if (&x == &y) return true;
    const auto sameTime = [](const std::optional<QDateTime>& p, const std::optional<QDateTime>& q) {
        const bool pValid = p && p->isValid();
        const bool qValid = q && q->isValid();
        return pValid == qValid && (!pValid || *p == *q);
    };
    return x.type == y.type && x.unreadCount == y.unreadCount && x.mentionUnreadCount == y.mentionUnreadCount &&
           x.isPinned == y.isPinned && x.isMuted == y.isMuted && x.isStrongNotify == y.isStrongNotify &&
           x.isSystemAccount == y.isSystemAccount && x.targetId == y.targetId && x.preview == y.preview &&
           x.title == y.title && x.avatarUrl == y.avatarUrl && x.memberAvatars == y.memberAvatars &&
           x.serverId == y.serverId && sameTime(x.lastMessageAt, y.lastMessageAt);
}

// More changed records than this go through the whole-list walk.
constexpr size_t kMaxFewChanges = 64;
// A build with no more rows than this left is finished at once for a new list: well within a
// slice's budget.
constexpr qsizetype kRowsFinishedAtOnce = 2'000;
// A list longer than this, not applied as a few changes, is applied in slices.
constexpr qsizetype kRowsAppliedAtOnce = 10'000;

}  // namespace

ConversationListModel::ConversationListModel(QObject* parent)
    : QAbstractListModel(parent), avatars_(new RowAvatarCache(kAvatarSize, this)) {
    connect(avatars_, &RowAvatarCache::loaded, this, [this](const QString& url) {
        ++avatarGeneration_;
        for (int row = 0; row < rowCount(); ++row) {
            const Conversation& conversation = at(row);
            if (avatarImageUrl(conversation) == url || gridFaces(conversation).contains(url))
                Q_EMIT dataChanged(index(row), index(row), {AvatarImageRole, FaceImagesRole});
        }
    });
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return rowsAsCame() ? int(all_.size()) : int(rows_.size());
}

std::vector<Conversation> ConversationListModel::rows() const {
    if (!rowsAsCame()) return rows_;
    return std::vector<Conversation>(all_.begin(), all_.end());
}

QString ConversationListModel::avatarImageUrl(const Conversation& conversation) {
    const QString url = conversation.avatarUrl().trimmed();
    if (!url.isEmpty()) return url;
    for (const QString& member : conversation.memberAvatars()) {
        if (!member.trimmed().isEmpty()) return member.trimmed();
    }
    return {};
}

QStringList ConversationListModel::gridFaces(const Conversation& conversation) {
    if (conversation.type() != ConversationType::Group) return {};
    const QStringList faces = groupAvatarFaces(conversation.memberAvatars());
    return shouldUseCompositeGroupAvatar(conversation.avatarUrl(), faces) ? faces : QStringList();
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Conversation& conversation = at(index.row());
    switch (role) {
    case Qt::DisplayRole: return conversation.title();
    case SelectedRole:
        if (!indexed_)
            return selectedIdentity_ && conversation.type() == selectedIdentity_->type &&
                   conversation.targetId() == selectedIdentity_->targetId;
        return selectedId_ != kNoId && rowIds_[size_t(index.row())] == selectedId_;
    case HoveredRole: return index.row() == hovered_;
    case AvatarUrlRole: return avatarImageUrl(conversation);
    case FaceImagesRole: {
        QList<QImage> faces;
        for (const QString& url : gridFaces(conversation)) faces << avatars_->image(url);
        return QVariant::fromValue(faces);
    }
    case AvatarImageRole: {
        const QString url = avatarImageUrl(conversation);
        return url.isEmpty() ? QImage() : avatars_->image(url);
    }
    default: return {};
    }
}

std::optional<Conversation> ConversationListModel::listedConversation(ConversationType type,
                                                                      const QString& targetId) const {
    if (pending_) {
        // The store's latest list, applied once the tables are complete.
        for (const Conversation& conversation : *pending_) {
            if (conversation.type() == type && conversation.targetId() == targetId) return conversation;
        }
        return std::nullopt;
    }
    if (staged_ && staged_->phase != Staged::Phase::walk) {
        // A long list applied in slices, its tables not swapped in yet: the ones it has so far,
        // and a walk over the rest.
        const Staged& s = *staged_;
        const quint32 id = findId(Identity{targetId, type});
        if (id != kNoId && id < s.listed.size() && s.listed[id]) return s.listed[id];
        for (qsizetype i = s.indexed; i < s.list.size(); ++i) {
            const Conversation& conversation = s.list.at(i);
            if (conversation.type() == type && conversation.targetId() == targetId) return conversation;
        }
        return std::nullopt;
    }
    if (!indexed_) {
        // Mid-build the tables hold the first row of each key met so far; the rest is walked.
        qsizetype from = 0;
        if (indexedRows_ > 0) {
            const quint32 id = findId(Identity{targetId, type});
            if (id != kNoId && listed_[id]) return listed_[id];
            from = indexedRows_;
        }
        for (qsizetype i = from; i < all_.size(); ++i) {
            const Conversation& conversation = all_.at(i);
            if (conversation.type() == type && conversation.targetId() == targetId) return conversation;
        }
        return std::nullopt;
    }
    const quint32 id = findId(Identity{targetId, type});
    return id == kNoId ? std::nullopt : listed_[id];
}

void ConversationListModel::setConversations(std::vector<Conversation> conversations) {
    setConversations(QList<Conversation>(std::make_move_iterator(conversations.begin()),
                                         std::make_move_iterator(conversations.end())));
}

void ConversationListModel::setConversations(std::initializer_list<Conversation> conversations) {
    setConversations(QList<Conversation>(conversations));
}

void ConversationListModel::setConversations(QList<Conversation> conversations) {
    // A list waiting for the end of the build is replaced; one waiting after the build had ended
    // held back indexingFinished, which follows once this one is applied.
    const bool heldFinish = pending_ && indexed_ && !staged_;
    pending_.reset();
    if (staged_) {
        // A long list is being applied: this one follows on a turn of its own.
        pending_ = std::move(conversations);
        postIndexSlice();
        return;
    }
    if (!indexed_) {
        if (rowsLeftToBuild() > kRowsFinishedAtOnce) {
            // A new list while the tables of a long list are built (a message, or the server's
            // list, right after the first): it waits for the last slice, which applies it on a
            // turn of its own. Finishing the build (or a sliced search) here would be one block
            // of tens of milliseconds.
            pending_ = std::move(conversations);
            postIndexSlice();
            return;
        }
        finishBuild();
    }
    applyList(std::move(conversations));
    if (heldFinish && !staged_) Q_EMIT indexingFinished();
}

void ConversationListModel::applyList(QList<Conversation> conversations) {
    if (applyFewChanges(conversations)) return;
    if (rows_.empty() && search_.isEmpty() && tabFilter_ == TabFilter::all && !conversations.isEmpty()) {
        // A first list with nothing to filter is shown as it came; its ids follow in slices on
        // the loop, after the paint the view asks for.
        rowsExamined_ += qint64(conversations.size());
        beginResetModel();
        all_ = std::move(conversations);
        indexed_ = false;
        filteredEarly_ = false;
        indexedRows_ = -1;
        hovered_ = -1;
        endResetModel();
        postIndexSlice();
        Q_EMIT rowsApplied();
        return;
    }
    if (std::max(all_.size(), conversations.size()) > kRowsAppliedAtOnce) {
        // At once this held the loop for 30-40 ms at 100,000 rows.
        beginStaging(std::move(conversations));
        return;
    }
    all_ = std::move(conversations);
    indexRecords();
    // Without rows there is no place, hover or selection to keep: the first list is one reset.
    if (rows_.empty())
        resetRows();
    else
        apply();
}

namespace {

quint32 hashOfIdentity(const QString& targetId, ConversationType type) {
    const size_t hash = qHash(targetId, QHashSeed::globalSeed()) ^ size_t(type);
    return quint32(hash ^ (hash >> 32));
}

}  // namespace

size_t ConversationListModel::slotOf(const Identity& identity, quint32 hash) const {
    const size_t mask = idSlotCount_ - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const IdSlot& at = idSlots_[slot];
        if (at.id() == kNoId || (at.hash == hash && identities_[at.id()] == identity)) return slot;
    }
}

quint32 ConversationListModel::findId(const Identity& identity) const {
    if (idSlotCount_ == 0) return kNoId;
    return idSlots_[slotOf(identity, hashOfIdentity(identity.targetId, identity.type))].id();
}

void ConversationListModel::reserveIds(size_t count) {
    // At most half the table in use keeps the probes short.
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= idSlotCount_) return;
    // Zeroed by the system as its pages are first touched: sized for a long list in the first
    // slice of its build, the table is filled in by the rows of the slices, each of which reads
    // the time, instead of being written whole at once (2 MB at 100,000 rows, 5-10 ms of page
    // faults in one go).
    auto* table = static_cast<IdSlot*>(std::calloc(size, sizeof(IdSlot)));
    if (!table) throw std::bad_alloc();
    const size_t mask = size - 1;
    for (size_t old = 0; old < idSlotCount_; ++old) {
        const IdSlot& entry = idSlots_[old];
        if (entry.id() == kNoId) continue;
        size_t slot = entry.hash & mask;
        while (table[slot].id() != kNoId) slot = (slot + 1) & mask;
        table[slot] = entry;
    }
    idSlots_.reset(table);
    idSlotCount_ = size;
    identities_.reserve(count);
    listed_.reserve(count);
}

quint32 ConversationListModel::internId(const Identity& identity) {
    if (2 * (identities_.size() + 1) > idSlotCount_) reserveIds(2 * identities_.size() + 1);
    const quint32 hash = hashOfIdentity(identity.targetId, identity.type);
    IdSlot& slot = idSlots_[slotOf(identity, hash)];
    if (slot.id() != kNoId) return slot.id();
    slot = IdSlot{hash, quint32(identities_.size()) + 1};
    identities_.push_back(identity);
    listed_.emplace_back();
    return slot.id();
}

std::optional<ConversationListModel::Identity> ConversationListModel::identityOfKey(const QString& localKey) {
    // "<type number>:<targetId>", the type number 0 or 1; any other text names no conversation.
    if (localKey.size() < 2 || localKey.at(1) != u':') return std::nullopt;
    const QChar type = localKey.at(0);
    if (type != u'0' && type != u'1') return std::nullopt;
    return Identity{localKey.mid(2), type == u'1' ? ConversationType::Group : ConversationType::Private};
}

quint32 ConversationListModel::idOfKey(const QString& localKey) {
    const std::optional<Identity> identity = identityOfKey(localKey);
    return identity ? internId(*identity) : kNoId;
}

std::vector<int> ConversationListModel::rowsShowing(const std::optional<Identity>& identity) const {
    std::vector<int> found;
    if (!identity || indexed_) return found;
    const quint32 id = findId(*identity);
    if (filteredEarly_) {
        // The rows shown have their ids, one row per key.
        const int row = rowOfId(id);
        if (row >= 0) found.push_back(row);
        return found;
    }
    // The rows are the list as it came: the rows built so far by id (all of a repeated key), the
    // rest by identity up to the first one. A later repeat of a key leaves the list once the
    // tables are complete.
    const qsizetype built = std::max<qsizetype>(indexedRows_, 0);
    if (id != kNoId) {
        for (qsizetype i = 0; i < built; ++i) {
            if (allIds_[size_t(i)] == id) found.push_back(int(i));
        }
    }
    for (qsizetype i = built; i < all_.size(); ++i) {
        const Conversation& conversation = all_.at(i);
        if (conversation.type() == identity->type && conversation.targetId() == identity->targetId) {
            found.push_back(int(i));
            break;
        }
    }
    return found;
}

quint32 ConversationListModel::hoveredRowId() const {
    return hovered_ >= 0 && hovered_ < int(rowIds_.size()) ? rowIds_[size_t(hovered_)] : kNoId;
}

int ConversationListModel::rowOfId(quint32 id) const {
    if (id == kNoId) return -1;
    const auto at = std::find(rowIds_.begin(), rowIds_.end(), id);
    return at == rowIds_.end() ? -1 : int(at - rowIds_.begin());
}

void ConversationListModel::forgetSearchText(quint32 id) {
    if (id < searchTexts_.size()) searchTexts_[id] = SearchText();
}

void ConversationListModel::indexRecords() {
    beginIndexing();
    indexRows(0, all_.size(), false);
    forgetUnlistedSearchTexts();
}

void ConversationListModel::beginIndexing() {
    // The conversations of the list before stay held in listedBefore_ while they are compared.
    listedBefore_.clear();
    listedBefore_.resize(listed_.size());
    listed_.swap(listedBefore_);
    allIds_.clear();
    allIds_.reserve(size_t(all_.size()));
    repeated_.clear();
    keysRepeat_ = false;
    reserveIds(std::max(identities_.size(), size_t(all_.size())));
}

qsizetype ConversationListModel::indexRows(qsizetype next, qsizetype end, bool lowerAhead,
                                           const QElapsedTimer* clock, qint64 deadlineNs) {
    const bool keepRows = rowsAsCame();
    for (qsizetype i = next; i < end; ++i) {
        if (clock && i != next && clock->nsecsElapsed() >= deadlineNs) return i;
        const Conversation& conversation = all_.at(i);
        const quint32 id = internId(Identity{conversation.targetId(), conversation.type()});
        allIds_.push_back(id);
        if (keepRows) rows_.push_back(conversation);  // the rows as shown once the ids are there
        if (!listed_[id]) {
            listed_[id] = conversation;
            // A search text is kept while its conversation's record stays.
            if (id >= listedBefore_.size() || !listedBefore_[id] ||
                !listedBefore_[id]->isSameRecord(conversation))
                forgetSearchText(id);
            if (lowerAhead) searchTextOf(id, conversation);
            continue;
        }
        if (!keysRepeat_) repeated_.assign(size_t(all_.size()), false);
        keysRepeat_ = true;
        repeated_[size_t(i)] = true;
    }
    return end;
}

void ConversationListModel::forgetUnlistedSearchTexts() {
    for (size_t id = 0; id < searchTexts_.size(); ++id) {
        if (!listed_[id]) forgetSearchText(quint32(id));
    }
    listedBefore_ = {};
}

bool ConversationListModel::applyFewChanges(const QList<Conversation>& next) {
    if (all_.isEmpty() || keysRepeat_) return false;
    // Whether a record of the new list is the current one of its key.
    const auto isListed = [this](const Conversation& record) {
        const quint32 id = findId(Identity{record.targetId(), record.type()});
        return id != kNoId && listed_[id] && listed_[id]->isSameRecord(record);
    };
    // Unchanged records keep their order, so one walk over both lists (and the rows, a part of
    // the old list in the same order) finds the records that went and those that came, each
    // new one after the last unchanged visible row before it. Only addresses are compared.
    struct Arrived {
        qsizetype index;
        quint32 anchor;  // kNoId: at the top
        quint32 id = kNoId;
    };
    std::vector<Arrived> arrived;
    std::vector<const ConversationFields*> gone;
    std::vector<quint32> goneIds;
    std::vector<quint32> nextIds;
    nextIds.reserve(size_t(next.size()));
    quint32 anchor = kNoId;
    qsizetype i = 0, j = 0;
    size_t r = 0;
    while (i < next.size() || j < all_.size()) {
        const ConversationFields* fresh = i < next.size() ? &next.at(i).fields() : nullptr;
        const ConversationFields* old = j < all_.size() ? &all_.at(j).fields() : nullptr;
        if (fresh && fresh == old) {
            if (r < rows_.size() && &rows_[r].fields() == old) {
                anchor = rowIds_[r];
                ++r;
            }
            nextIds.push_back(allIds_[size_t(j)]);
            ++i;
            ++j;
            continue;
        }
        if (fresh && !isListed(next.at(i))) {
            arrived.push_back(Arrived{i++, anchor});
            nextIds.push_back(kNoId);  // filled in below
        } else if (old) {
            // A record that is passed here and comes again later was moved, not changed.
            if (fresh && std::find(gone.begin(), gone.end(), fresh) != gone.end()) return false;
            if (r < rows_.size() && &rows_[r].fields() == old) ++r;
            gone.push_back(old);
            goneIds.push_back(allIds_[size_t(j)]);
            ++j;
        } else {
            return false;  // an old record out of its order
        }
        if (arrived.size() + gone.size() > kMaxFewChanges) return false;
    }
    // A key that arrives must be new to the list or be one that went.
    for (Arrived& a : arrived) {
        const Conversation& conversation = next.at(a.index);
        a.id = internId(Identity{conversation.targetId(), conversation.type()});
        const bool again = std::any_of(arrived.begin(), arrived.end(),
                                       [&a](const Arrived& other) { return &other != &a && other.id == a.id; });
        const bool held = listed_[a.id] && std::find(goneIds.begin(), goneIds.end(), a.id) == goneIds.end();
        if (again || held) return false;
        nextIds[size_t(a.index)] = a.id;
    }
    rowsExamined_ += qint64(arrived.size() + gone.size());

    const quint32 hoveredId = hoveredRowId();
    for (quint32 id : goneIds) forgetSearchText(id);
    for (const Arrived& a : arrived) forgetSearchText(a.id);
    if (!search_.isEmpty() && searchTexts_.size() < listed_.size()) searchTexts_.resize(listed_.size());
    std::vector<bool> visible(arrived.size());
    std::vector<quint32> staying;  // ids whose row moves instead of going
    for (size_t k = 0; k < arrived.size(); ++k) {
        const Conversation& conversation = next.at(arrived[k].index);
        visible[k] = passesTab(conversation, tabFilter_) &&
                     (search_.isEmpty() || matchesSearch(arrived[k].id, conversation));
        if (visible[k]) staying.push_back(arrived[k].id);
    }
    // Rows that went for good.
    for (quint32 id : goneIds) {
        const int row = rowOfId(id);
        if (row < 0 || std::find(staying.begin(), staying.end(), id) != staying.end()) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        rowIds_.erase(rowIds_.begin() + row);
        endRemoveRows();
    }
    // Rows that came or changed, top down, each after its anchor and the rows placed there before it.
    std::vector<std::pair<quint32, int>> placedAfter;
    for (size_t k = 0; k < arrived.size(); ++k) {
        if (!visible[k]) continue;
        const Conversation& conversation = next.at(arrived[k].index);
        const quint32 id = arrived[k].id;
        const int from = rowOfId(id);
        int after = rowOfId(arrived[k].anchor);
        if (from >= 0 && from < after) --after;  // counted without the moving row
        auto placed = std::find_if(placedAfter.begin(), placedAfter.end(),
                                   [&](const auto& entry) { return entry.first == arrived[k].anchor; });
        if (placed == placedAfter.end()) placed = placedAfter.emplace(placedAfter.end(), arrived[k].anchor, 0);
        const int to = after + 1 + placed->second++;
        if (from < 0) {
            beginInsertRows({}, to, to);
            rows_.insert(rows_.begin() + to, conversation);
            rowIds_.insert(rowIds_.begin() + to, id);
            endInsertRows();
            continue;
        }
        if (from != to) {
            beginMoveRows({}, from, from, {}, from < to ? to + 1 : to);
            Conversation moved = std::move(rows_[size_t(from)]);
            rows_.erase(rows_.begin() + from);
            rowIds_.erase(rowIds_.begin() + from);
            rows_.insert(rows_.begin() + to, std::move(moved));
            rowIds_.insert(rowIds_.begin() + to, id);
            endMoveRows();
        }
        const bool changed = !paintsSameRow(rows_[size_t(to)], conversation);
        rows_[size_t(to)] = conversation;
        if (changed) Q_EMIT dataChanged(index(to), index(to));
    }
    for (size_t k = 0; k < gone.size(); ++k) {
        auto& held = listed_[goneIds[k]];
        if (held && &held->fields() == gone[k]) held.reset();
    }
    for (const Arrived& a : arrived) listed_[a.id] = next.at(a.index);
    all_ = next;
    allIds_ = std::move(nextIds);
    hovered_ = rowOfId(hoveredId);
    Q_EMIT rowsApplied();
    return true;
}

void ConversationListModel::setIndexSliceBudget(qint64 nanoseconds) { sliceBudgetNs_ = nanoseconds; }

void ConversationListModel::beginFirstIndexing() {
    beginIndexing();
    rows_.clear();
    rows_.reserve(size_t(all_.size()));
    searchTexts_.reserve(size_t(all_.size()));
    indexedRows_ = 0;
}

void ConversationListModel::finishBuild() {
    if (indexedRows_ < 0) beginFirstIndexing();
    buildRows(nullptr, 0, true);
    finishIndexing();
}

qsizetype ConversationListModel::rowsLeftToBuild() const {
    if (indexed_) return 0;
    const qsizetype left = all_.size() - std::max<qsizetype>(indexedRows_, 0);
    return filteredEarly_ ? left + all_.size() - filteredRows_ : left;
}

bool ConversationListModel::indexSome(qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    if (indexedRows_ < 0) {
        // The set-up (tables sized for the whole list) counts in the slice: past the budget the
        // rows wait for the next one.
        beginFirstIndexing();
        if (budgetNs > 0 && clock.nsecsElapsed() >= budgetNs) return false;
    }
    buildRows(&clock, budgetNs, true);
    if (indexedRows_ < all_.size() || (filteredEarly_ && filteredRows_ < all_.size())) return false;
    finishIndexing();
    return true;
}

namespace {

constexpr qsizetype kRowsPerRun = 256;
// Filtered in one go: well within a slice's budget.
constexpr qsizetype kRowsFilteredAtOnce = 10'000;

}  // namespace

void ConversationListModel::buildRows(const QElapsedTimer* clock, qint64 deadlineNs, bool announce) {
    // With a deadline the time is read before every row, so a slice ends at most a row past it;
    // with a clock but no deadline a slice is one run.
    const QElapsedTimer* timer = deadlineNs > 0 ? clock : nullptr;
    const auto pastDeadline = [timer, deadlineNs] { return timer && timer->nsecsElapsed() >= deadlineNs; };
    // The built rows an early filter has not looked at yet go first.
    bool first = true;
    if (filteredEarly_ && filteredRows_ < indexedRows_) {
        filterBuiltRows(indexedRows_, timer, deadlineNs, announce);
        if (filteredRows_ < indexedRows_) return;
        first = false;
    }
    while (indexedRows_ < all_.size()) {
        if (!first && (timer ? pastDeadline() : clock != nullptr)) return;
        first = false;
        const qsizetype end = std::min(all_.size(), indexedRows_ + kRowsPerRun);
        // Search texts are worked out with the rows, so a search then, or the first one after,
        // reads them instead of lower-casing every row in one go.
        indexedRows_ = indexRows(indexedRows_, end, true, timer, deadlineNs);
        if (filteredEarly_) {
            filterBuiltRows(indexedRows_, timer, deadlineNs, announce);
            if (filteredRows_ < indexedRows_) return;
        }
    }
}

void ConversationListModel::filterBuiltRows(qsizetype end, const QElapsedTimer* clock, qint64 deadlineNs,
                                            bool announce) {
    FilteredRows more;
    const bool searching = !search_.isEmpty();
    if (searching && searchTexts_.size() < listed_.size()) searchTexts_.resize(listed_.size());
    qsizetype i = filteredRows_;
    for (; i < end; ++i) {
        if (clock && i != filteredRows_ && clock->nsecsElapsed() >= deadlineNs) break;
        if (keysRepeat_ && repeated_[size_t(i)]) continue;
        const Conversation& conversation = all_.at(i);
        if (!passesTab(conversation, tabFilter_)) continue;
        const quint32 id = allIds_[size_t(i)];
        if (searching && !matchesSearch(id, conversation)) continue;
        more.rows.push_back(conversation);
        more.ids.push_back(id);
    }
    rowsExamined_ += qint64(i - filteredRows_);
    filteredRows_ = i;
    if (more.rows.empty()) return;
    // Matches of later rows come after every match of the rows before them: the rows shown grow
    // at their end into the list a filter of the whole list gives.
    const int from = int(rows_.size());
    if (announce) beginInsertRows({}, from, from + int(more.rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(more.rows.begin()),
                 std::make_move_iterator(more.rows.end()));
    rowIds_.insert(rowIds_.end(), more.ids.begin(), more.ids.end());
    if (!announce) return;
    endInsertRows();
    Q_EMIT rowsApplied();
}

void ConversationListModel::finishIndexing() {
    indexed_ = true;
    indexedRows_ = -1;
    forgetUnlistedSearchTexts();
    selectedId_ = selectedKey_ ? idOfKey(*selectedKey_) : kNoId;
    if (filteredEarly_) {
        // The rows are already the filter's matches of the whole list.
        filteredEarly_ = false;
        filteredRows_ = 0;
    } else if (keysRepeat_) {
        // Later rows of a repeated key leave the list.
        const qint64 examined = rowsExamined_;  // counted when the list came
        FilteredRows shown = filtered();
        rowsExamined_ = examined;
        rowIds_ = allIds_;
        showRows(std::move(shown),
                 hovered_ >= 0 && hovered_ < int(allIds_.size()) ? allIds_[size_t(hovered_)] : kNoId);
    } else {
        // Nothing filtered: the rows are the list as it came.
        rowIds_ = allIds_;
    }
    if (!pending_) Q_EMIT indexingFinished();
}

void ConversationListModel::postIndexSlice() {
    // On a zero-time timer, which Qt serves once the turn's posted work is done: a paint the
    // view asked for goes first.
    if (!slicesHeld_ && !sliceTimer_.isActive()) sliceTimer_.start(0, this);
}

void ConversationListModel::holdSlices(bool held) {
    if (held == slicesHeld_) return;
    slicesHeld_ = held;
    if (held) {
        sliceTimer_.stop();
        return;
    }
    if (!indexed_ || pending_ || staged_) postIndexSlice();
}

void ConversationListModel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != sliceTimer_.timerId()) return QAbstractListModel::timerEvent(event);
    sliceTimer_.stop();
    if (staged_) {
        // A list that came meanwhile waits for a turn of its own.
        if (!stageSome(sliceBudgetNs_) || pending_) postIndexSlice();
        return;
    }
    if (!indexed_) {
        // A list that came meanwhile waits for a turn of its own.
        if (!indexSome(sliceBudgetNs_) || pending_) postIndexSlice();
        return;
    }
    if (pending_) setConversations(*pending_);
}

void ConversationListModel::setFilter(const QString& search, const QString& tab) {
    if (search == search_ && tab == tab_) return;
    // A long list on its way in under the old filter: what is not swapped in yet is applied
    // again under the new one.
    dropStaged();
    search_ = search;
    tab_ = tab;
    tabFilter_ = tab == QLatin1String("unread")      ? TabFilter::unread
                 : tab == QLatin1String("mention")   ? TabFilter::mention
                 : tab == QLatin1String("favorites") ? TabFilter::favorites
                                                     : TabFilter::all;
    if (indexed_ && all_.size() > kRowsFilteredAtOnce) {
        // Searching a list this long at once holds the key's frame past a frame: the tables
        // stay, and the filter goes on in slices as it does while they are built.
        indexed_ = false;
        indexedRows_ = all_.size();
    }
    if (!indexed_) {
        // While the tables are built the filter serves from the rows built so far, as much of
        // them as a slice's time allows, and goes on with the slices: finishing the build and
        // searching every row here would hold the key's frame for the whole list.
        QElapsedTimer clock;
        clock.start();
        std::optional<Identity> hovered;
        if (hovered_ >= 0 && hovered_ < rowCount())
            hovered = Identity{at(hovered_).targetId(), at(hovered_).type()};
        if (indexedRows_ < 0) beginFirstIndexing();
        beginResetModel();
        filteredEarly_ = true;
        filteredRows_ = 0;
        rows_.clear();
        rowIds_.clear();
        buildRows(&clock, sliceBudgetNs_, false);
        hovered_ = hovered ? rowOfId(findId(*hovered)) : -1;
        endResetModel();
        Q_EMIT rowsApplied();
        if (indexedRows_ == all_.size() && filteredRows_ == all_.size()) finishIndexing();
        // The slices go on, or a list that came meanwhile is applied on a turn of its own.
        if (!indexed_ || pending_) postIndexSlice();
        return;
    }
    // One reset costs the same whatever changed; row-by-row removals and inserts for a
    // keystroke that hides or shows rows all through a long list grow with its square.
    resetRows();
}

void ConversationListModel::resetRows() {
    const quint32 hoveredId = hoveredRowId();
    showRows(filtered(), hoveredId);
}

void ConversationListModel::showRows(FilteredRows next, quint32 hoveredId) {
    beginResetModel();
    rows_ = std::move(next.rows);
    rowIds_ = std::move(next.ids);
    hovered_ = rowOfId(hoveredId);
    endResetModel();
    Q_EMIT rowsApplied();
}

bool ConversationListModel::passesTab(const Conversation& conversation, TabFilter tab) {
    switch (tab) {
    case TabFilter::unread: return conversation.unreadCount() > 0;
    case TabFilter::mention: return conversation.mentionUnreadCount() > 0;
    case TabFilter::favorites: return conversation.isPinned();
    case TabFilter::all: break;
    }
    return true;
}

ConversationListModel::SearchText& ConversationListModel::searchTextOf(quint32 id,
                                                                       const Conversation& conversation) {
    if (id >= searchTexts_.size()) searchTexts_.resize(listed_.size());
    SearchText& text = searchTexts_[id];
    // Lower-casing every row on each keystroke would cost more than the search itself; a
    // conversation's text is lower-cased again only once a new record of it has arrived.
    if (!text.filled) {
        text.title = lowered(conversation.title());
        text.preview = lowered(conversation.preview());
        text.filled = true;
    }
    return text;
}

bool ConversationListModel::matchesSearch(quint32 id, const Conversation& conversation) {
    const SearchText& text = searchTextOf(id, conversation);
    return text.title.contains(search_) || text.preview.contains(search_);
}

ConversationListModel::FilteredRows ConversationListModel::filtered() {
    rowsExamined_ += qint64(all_.size());
    FilteredRows next;
    next.rows.reserve(size_t(all_.size()));
    next.ids.reserve(size_t(all_.size()));
    const bool searching = !search_.isEmpty();
    // Sized for the whole list before the first search fills it.
    if (searching && searchTexts_.size() < listed_.size()) searchTexts_.resize(listed_.size());
    for (qsizetype i = 0; i < all_.size(); ++i) {
        // One row per local key: a repeated key would make the row walk move rows forever.
        if (keysRepeat_ && repeated_[size_t(i)]) continue;
        const Conversation& conversation = all_.at(i);
        if (!passesTab(conversation, tabFilter_)) continue;
        const quint32 id = allIds_[size_t(i)];
        if (searching && !matchesSearch(id, conversation)) continue;
        next.rows.push_back(conversation);
        next.ids.push_back(id);
    }
    return next;
}

void ConversationListModel::setSelectedKey(const std::optional<QString>& localKey) {
    if (localKey == selectedKey_) return;
    if (!indexed_) {
        // Rows read the selection by key until the ids are there. Only the rows of the two keys
        // change: a change of every row costs the view a rectangle per row, 100,000 of them.
        std::vector<int> changed = rowsShowing(selectedIdentity_);
        selectedKey_ = localKey;
        selectedIdentity_ = localKey ? identityOfKey(*localKey) : std::nullopt;
        const std::vector<int> now = rowsShowing(selectedIdentity_);
        changed.insert(changed.end(), now.begin(), now.end());
        for (int row : changed) Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
        return;
    }
    const int before = rowOfId(selectedId_);
    selectedKey_ = localKey;
    selectedIdentity_ = localKey ? identityOfKey(*localKey) : std::nullopt;
    selectedId_ = localKey ? idOfKey(*localKey) : kNoId;
    const int after = rowOfId(selectedId_);
    for (int row : {before, after}) {
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

void ConversationListModel::setHoveredRow(int row) {
    if (row == hovered_) return;
    const int before = hovered_;
    hovered_ = row;
    for (int r : {before, row}) {
        if (r >= 0 && r < rowCount()) Q_EMIT dataChanged(index(r), index(r), {HoveredRole});
    }
}

void ConversationListModel::apply() {
    FilteredRows next = filtered();
    const quint32 hoveredId = hoveredRowId();
    removeRowsLeaving(next.ids);
    std::vector<bool> present = presentIds();
    walkRows(next, present, 0, nullptr, 0, 0);
    hovered_ = rowOfId(hoveredId);
    Q_EMIT rowsApplied();
}

void ConversationListModel::removeRowsLeaving(const std::vector<quint32>& nextIds) {
    // Rows that left, removed in runs from the end.
    std::vector<bool> wanted(listed_.size());
    for (quint32 id : nextIds) wanted[id] = true;
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (wanted[rowIds_[size_t(i)]]) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted[rowIds_[size_t(first - 1)]]) --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        rowIds_.erase(rowIds_.begin() + first, rowIds_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
}

std::vector<bool> ConversationListModel::presentIds() const {
    std::vector<bool> present(listed_.size());
    for (quint32 id : rowIds_) present[id] = true;
    return present;
}

size_t ConversationListModel::walkRows(const FilteredRows& nextRows, std::vector<bool>& present, size_t from,
                                       const QElapsedTimer* clock, qint64 deadlineNs, size_t maxRows) {
    // Walk the new order: matching rows are compared, rows found further down move up, new
    // rows are inserted in runs. Between two calls the rows are a list of their own: those
    // before `from` the new ones, the rest what is left of the old.
    const std::vector<Conversation>& next = nextRows.rows;
    const std::vector<quint32>& nextIds = nextRows.ids;
    size_t i = from;
    size_t steps = 0;
    while (i < next.size()) {
        if (i != from && ((maxRows > 0 && i - from >= maxRows) ||
                          (clock && (++steps & 31) == 0 && clock->nsecsElapsed() >= deadlineNs)))
            break;
        const quint32 id = nextIds[i];
        if (i < rowIds_.size() && rowIds_[i] == id) {
            if (!rows_[i].isSameRecord(next[i])) {
                const bool changed = !paintsSameRow(rows_[i], next[i]);
                rows_[i] = next[i];
                if (changed) Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            ++i;
            continue;
        }
        if (present[id]) {
            const int at = rowOfId(id);
            beginMoveRows({}, at, at, {}, int(i));
            Conversation moved = std::move(rows_[size_t(at)]);
            rows_.erase(rows_.begin() + at);
            rowIds_.erase(rowIds_.begin() + at);
            rows_.insert(rows_.begin() + long(i), std::move(moved));
            rowIds_.insert(rowIds_.begin() + long(i), id);
            endMoveRows();
            continue;  // compared on the next pass at the same position
        }
        size_t end = i + 1;
        while (end < next.size() && !present[nextIds[end]]) ++end;
        beginInsertRows({}, int(i), int(end) - 1);
        rows_.insert(rows_.begin() + long(i), next.begin() + long(i), next.begin() + long(end));
        rowIds_.insert(rowIds_.begin() + long(i), nextIds.begin() + long(i), nextIds.begin() + long(end));
        for (size_t k = i; k < end; ++k) present[nextIds[k]] = true;
        endInsertRows();
        i = end;
    }
    return i;
}

// ---- a long list in slices ----

void ConversationListModel::beginStaging(QList<Conversation> conversations) {
    staged_ = std::make_unique<Staged>();
    staged_->list = std::move(conversations);
    postIndexSlice();
}

bool ConversationListModel::stageSome(qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    Staged& s = *staged_;
    // With a budget the time is read every few rows; without, a run of 256 rows a phase.
    const qsizetype run = budgetNs > 0 ? 0 : kRowsPerRun;
    const auto due = [&](qsizetype done) {
        if (done == 0) return false;
        if (run > 0) return done >= run;
        return (done & 31) == 0 && clock.nsecsElapsed() >= budgetNs;
    };
    qsizetype done = 0;
    if (s.phase == Staged::Phase::index) {
        if (s.ids.empty()) {
            s.ids.reserve(size_t(s.list.size()));
            s.listed.resize(identities_.size());
            reserveIds(std::max(identities_.size(), size_t(s.list.size())));
        }
        for (; s.indexed < s.list.size(); ++s.indexed, ++done) {
            if (due(done)) return false;
            const Conversation& conversation = s.list.at(s.indexed);
            const quint32 id = internId(Identity{conversation.targetId(), conversation.type()});
            s.ids.push_back(id);
            if (id >= s.listed.size()) s.listed.resize(identities_.size());
            if (!s.listed[id]) {
                s.listed[id] = conversation;
                // A search text is kept while its conversation's record stays.
                if (!listed_[id] || !listed_[id]->isSameRecord(conversation)) forgetSearchText(id);
                continue;
            }
            if (!s.keysRepeat) s.repeated.assign(size_t(s.list.size()), false);
            s.keysRepeat = true;
            s.repeated[size_t(s.indexed)] = true;
        }
        s.phase = Staged::Phase::filter;
        s.next.rows.reserve(size_t(s.list.size()));
        s.next.ids.reserve(size_t(s.list.size()));
        if (!search_.isEmpty() && searchTexts_.size() < listed_.size()) searchTexts_.resize(listed_.size());
    }
    if (s.phase == Staged::Phase::filter) {
        const bool searching = !search_.isEmpty();
        for (; s.filtered < s.list.size(); ++s.filtered, ++done) {
            if (due(done)) return false;
            if (s.keysRepeat && s.repeated[size_t(s.filtered)]) continue;
            const Conversation& conversation = s.list.at(s.filtered);
            if (!passesTab(conversation, tabFilter_)) continue;
            const quint32 id = s.ids[size_t(s.filtered)];
            if (searching && !matchesSearch(id, conversation)) continue;
            s.next.rows.push_back(conversation);
            s.next.ids.push_back(id);
        }
        if (due(done)) return false;
        commitStaged();
        if (!staged_) return true;  // shown in one reset
        // The old tables let go of: the walk starts on a slice of its own once that took the time.
        if (run == 0 && clock.nsecsElapsed() >= budgetNs) return false;
    }
    const quint32 hoveredId = hoveredRowId();
    s.walked = walkRows(s.next, s.present, s.walked, run > 0 ? nullptr : &clock, budgetNs, size_t(run));
    hovered_ = rowOfId(hoveredId);
    Q_EMIT rowsApplied();
    if (s.walked < s.next.rows.size()) return false;
    staged_.reset();
    if (!pending_) Q_EMIT indexingFinished();
    return true;
}

void ConversationListModel::commitStaged() {
    Staged& s = *staged_;
    // The new list's tables take the place of the old ones in one go; only the rows are left.
    rowsExamined_ += qint64(s.list.size());
    s.listed.resize(identities_.size());
    all_ = std::move(s.list);
    allIds_ = std::move(s.ids);
    listed_.swap(s.listed);
    s.listed = {};
    repeated_ = std::move(s.repeated);
    keysRepeat_ = s.keysRepeat;
    forgetUnlistedSearchTexts();
    s.phase = Staged::Phase::walk;
    if (rows_.empty()) {
        // No place, hover or selection to keep.
        FilteredRows next = std::move(s.next);
        staged_.reset();
        showRows(std::move(next), kNoId);
        if (!pending_) Q_EMIT indexingFinished();
        return;
    }
    const quint32 hoveredId = hoveredRowId();
    removeRowsLeaving(s.next.ids);
    hovered_ = rowOfId(hoveredId);
    s.present = presentIds();
}

void ConversationListModel::dropStaged() {
    if (!staged_) return;
    Staged& s = *staged_;
    if (s.phase != Staged::Phase::walk) {
        // Nothing swapped in: search texts worked out from its records go, and the list is
        // applied again once the current one is shown as asked.
        for (qsizetype i = 0; i < s.indexed; ++i) {
            const quint32 id = s.ids[size_t(i)];
            if (!listed_[id] || !listed_[id]->isSameRecord(s.list.at(i))) forgetSearchText(id);
        }
        if (!pending_) pending_ = std::move(s.list);
    }
    // Mid-walk the tables are the new list's already; the rows are a list of their own, which
    // what comes next starts from.
    staged_.reset();
    if (pending_) postIndexSlice();
}

}  // namespace orvane

#include "moc_conversation_list_model.cpp"
