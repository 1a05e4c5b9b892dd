/*
 * Turns composer edits and key presses into the state of the mention list. Each controller change
 * runs handleComposerChanged, which opens, updates or closes the list; options() is worked out on
 * demand from the query, the members and the mode flags. State changes are announced through one
 * changed signal, and listeners then read the picker again. A choice ends in select, which edits
 * the composer, closes the list and signals the owner.
 */
#include "features/chat/presentation/workspace/mention_picker.h"

#include <QKeyEvent>

namespace orvane {

QList<MentionOption> buildMentionOptions(const QString& query, const QList<GroupMemberContact>& members,
                                         bool isGroup, bool assistantMode) {
    // A query of spaces alone counts as empty, which offers every entry the mode allows.
    const QString q = query.trimmed().toLower();
    QList<MentionOption> options;
    // The entry's words must contain the query, not the reverse: "A" becomes "a", which lies in
    // "ai" here and in "all" below, so both entries stay.
    if (!assistantMode && (q.isEmpty() || kAssistantMentionName.contains(q) ||
                           QStringLiteral("助手").contains(q) || QStringLiteral("ai").contains(q)))
        options.append({kAssistantMentionName, false, kAssistantMentionId});
    if (!isGroup) return options;
    if (q.isEmpty() || kEveryoneMentionName.contains(q) || QStringLiteral("all").contains(q))
        options.append({kEveryoneMentionName, true, EmojiTextEditingController::kAllKey});
    for (const GroupMemberContact& member : members) {
        const QString name = member.effectiveDisplayName();
        if (name.toLower().contains(q)) options.append({name, false, member.userId});
    }
    return options;
}

MentionPicker::MentionPicker(EmojiTextEditingController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    connect(controller, &EmojiTextEditingController::changed, this, &MentionPicker::handleComposerChanged);
}

void MentionPicker::setGroup(bool isGroup) {
    isGroup_ = isGroup;
    Q_EMIT changed();
}

void MentionPicker::setAssistantMode(bool assistantMode) {
    assistantMode_ = assistantMode;
    Q_EMIT changed();
}

void MentionPicker::setMembers(MembersState state, const QList<GroupMemberContact>& members) {
    membersState_ = state;
    members_ = members;
    Q_EMIT changed();
}

// The pointer refers into members_, so it holds only until the next setMembers.
const GroupMemberContact* MentionPicker::findMember(const QString& userId) const {
    for (const GroupMemberContact& member : members_)
        if (member.userId == userId) return &member;
    return nullptr;
}

// The assistant and everyone entries don't depend on the member list, so they can be offered
// before it is loaded.
QList<MentionOption> MentionPicker::options() const {
    const QList<GroupMemberContact> loaded =
        membersState() == MembersState::Loaded ? members_ : QList<GroupMemberContact>();
    return buildMentionOptions(query_, loaded, isGroup_, assistantMode_);
}

int MentionPicker::highlighted() const {
    const qsizetype count = options().size();
    // The stored index can outlast a shrinking list: 5 with three options left gives 2.
    return count == 0 ? 0 : qBound(0, highlighted_, int(count) - 1);
}

void MentionPicker::handleComposerChanged() {
    // While the input method composes, the text is provisional, so the list stays as it was.
    if (!controller_ || controller_->isImeComposing()) return;
    const TextEditingValue& value = controller_->value();
    if (!value.text.contains(QLatin1Char('@'))) {
        close();
        return;
    }
    const std::optional<MentionQuery> active = activeMentionQuery(value);
    if (!active) {
        close();
        return;
    }
    // A change that leaves the same mention active must not reset the highlight the user has
    // moved.
    if (open_ && query_ == active->query && start_ == active->start) return;
    open_ = true;
    query_ = active->query;
    start_ = active->start;
    highlighted_ = 0;
    Q_EMIT changed();
}

bool MentionPicker::handleKey(const QKeyEvent* event) {
    if (!open_ || event->type() != QEvent::KeyPress) return false;
    const QList<MentionOption> all = options();
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    const int count = int(all.size());
    // With no options only Escape is taken; Enter and the arrows go back to the caller.
    if (count == 0) return false;
    switch (event->key()) {
        case Qt::Key_Down:
            setHighlighted((highlighted_ + 1) % count);
            return true;
        case Qt::Key_Up:
            // Adding count first keeps the result from going negative: with four rows, row 0 goes
            // to (0 + 3) % 4 = 3.
            setHighlighted((highlighted_ + count - 1) % count);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->modifiers() & Qt::ShiftModifier) return false;
            select(all.at(qBound(0, highlighted_, count - 1)));
            return true;
        default:
            return false;
    }
}

void MentionPicker::setHighlighted(int index) {
    if (index == highlighted_) return;
    highlighted_ = index;
    Q_EMIT changed();
}

void MentionPicker::select(const MentionOption& option) {
    if (!controller_) return;
    // Copied first, because editing the composer can run handleComposerChanged, which may change
    // start_.
    const int start = start_;
    if (option.targetId == kAssistantMentionId) {
        const QString& text = controller_->text();
        // Deletes the character only if it is still the "@" within the text.
        if (start >= 0 && start < text.size() && text.at(start) == QLatin1Char('@')) {
            controller_->setSelection(TextSelection{start, start + 1});
            controller_->deleteSelection();
        }
        close();
        Q_EMIT assistantRequested();
        return;
    }
    controller_->insertMention(option.displayName, option.isAll, option.targetId, start);
    close();
    Q_EMIT focusComposerRequested();
}

void MentionPicker::insertTrigger() {
    if (!controller_) return;
    Q_EMIT focusComposerRequested();
    controller_->insertText(QStringLiteral("@"));
}

void MentionPicker::close() {
    // Staying silent when already closed lets handleComposerChanged call this on every edit
    // without needless signals.
    if (!open_) return;
    open_ = false;
    Q_EMIT changed();
}

}  // namespace orvane

#include "moc_mention_picker.cpp"
