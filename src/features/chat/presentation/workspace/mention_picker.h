#pragma once

// The mention list's state and rules: it follows the composer text (open while a mention is
// being typed at the caret), offers the assistant, everyone and the group's members, takes
// the keys Escape, arrows and Enter while open, and writes the chosen mention into the
// composer. Choosing the assistant writes no token: it asks the workspace to call up the
// conversation's assistant.

#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "domain/contacts/contact_models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;

namespace orvane {

// One row of the mention list.
struct MentionOption {
    QString displayName;
    bool isAll = false;
    QString targetId;
    bool operator==(const MentionOption&) const = default;
};

inline const QString kAssistantMentionId = QStringLiteral("__ov_assistant_bot__");
inline const QString kAssistantMentionName = QStringLiteral("汀澜小助手");
inline const QString kEveryoneMentionName = QStringLiteral("所有人");

// The options for `query`: the assistant (not in assistant mode), then, in a group, everyone
// and every member whose effective display name holds the query, in the member list's order.
QList<MentionOption> buildMentionOptions(const QString& query, const QList<GroupMemberContact>& members,
                                         bool isGroup, bool assistantMode);

class MentionPicker : public QObject {
    Q_OBJECT
public:
    // Where the group's member list stands; a private conversation counts as loaded and empty.
    enum class MembersState { Loading, Loaded, Failed };

    // The controller is not owned; the picker follows its changes.
    explicit MentionPicker(EmojiTextEditingController* controller, QObject* parent = nullptr);

    void setGroup(bool isGroup);
    void setAssistantMode(bool assistantMode);
    void setMembers(MembersState state, const QList<GroupMemberContact>& members = {});
    MembersState membersState() const { return isGroup_ ? membersState_ : MembersState::Loaded; }
    const QList<GroupMemberContact>& members() const { return members_; }
    // The member with that user id, or null.
    const GroupMemberContact* findMember(const QString& userId) const;

    bool isOpen() const { return open_; }
    const QString& query() const { return query_; }
    int start() const { return start_; }
    // The highlighted row, kept within the options (0 when there are none).
    int highlighted() const;
    QList<MentionOption> options() const;

    // Runs after every change of the composer text.
    void handleComposerChanged();
    // The list's keys, once the input method is not composing; true when handled.
    bool handleKey(const QKeyEvent* event);
    void setHighlighted(int index);
    void select(const MentionOption& option);
    // Writes "@" at the caret, which opens the list.
    void insertTrigger();
    void close();

Q_SIGNALS:
    // The open flag, the query, the highlight or the options changed.
    void changed();
    // The assistant entry was chosen: the workspace activates the conversation's assistant.
    void assistantRequested();
    // The composer should take the focus.
    void focusComposerRequested();

private:
    QPointer<EmojiTextEditingController> controller_;
    bool isGroup_ = false;
    bool assistantMode_ = false;
    MembersState membersState_ = MembersState::Loading;
    QList<GroupMemberContact> members_;
    bool open_ = false;
    QString query_;
    int start_ = -1;
    int highlighted_ = 0;
};

}  // namespace orvane
