#pragma once

// The settings sheet of the open conversation, a panel at the right edge of the window. For a
// private chat: the peer, turning the chat into a group, the switches (pin, mute, strong
// notification) and clearing this computer's history. For a group: the group and its first
// members, the member list, adding members, editing the group, the QR code, the own group
// nickname, the switches, clearing the history and leaving or dissolving the group. The
// sheet keeps its own copy of the conversation, changed only after a successful change, and
// keeps the workspace's selected conversation in step with it.

#include "core/state/async_value.h"
#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppElidedLabel;
class QAbstractButton;
class QCheckBox;
class QLabel;
class AppFullText;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;
class Subscription;

// What the sheet reads of the shared state for one conversation.
struct ConversationSettingsSources {
    QString userId;  // "" when nobody is signed in
    AsyncValue<QList<FriendContact>> friends;
    AsyncValue<GroupContact> groupDetail;
    AsyncValue<QList<GroupContact>> groups;
    AsyncValue<QList<GroupMemberContact>> members;  // the list that includes the signed-in user
};

// Everything the sheet derives from its working copy and the shared state.
struct ConversationSettingsFacts {
    bool group = false;
    std::optional<FriendContact> peerFriend;
    std::optional<GroupContact> groupRecord;  // the detail, else the entry of the group list
    bool membersLoaded = false;
    bool membersFailed = false;
    QList<GroupMemberContact> members;
    std::optional<GroupMemberContact> own;
    bool manager = false;
    bool owner = false;
    bool strongNotifyOffered = false;
    bool strongNotifyNeedsFriend = false;  // private chat without a peer friend: the disabled row
    bool serverConversation = false;
    // The summary: name and picture with their fallbacks, the line under the name.
    QString name;
    QString avatarUrl;
    QString summaryLine;
};
ConversationSettingsFacts deriveConversationSettings(const Conversation& conversation,
                                                     const ConversationSettingsSources& sources);

enum class SettingsCommandKind { members, addMembers, editGroup, shareQrCode, groupNickname, createGroup, search };
struct SettingsCommand {
    SettingsCommandKind kind;
    QString title;
    QString subtitle;
    bool operator==(const SettingsCommand&) const = default;
};
// The command rows in order, "查找聊天内容" last.
QList<SettingsCommand> conversationSettingsCommands(const ConversationSettingsFacts& facts);

class ConversationSettingsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeaderHeight = 52;
    static constexpr int kShownMembers = 10;
    static constexpr int kNicknameMaxLength = 30;

    struct Notice {
        QString text;
        bool error = false;
        bool operator==(const Notice&) const = default;
    };

    ConversationSettingsDialog(ProviderContainer& container, Conversation conversation, QString userId,
                               std::function<void()> openSearch, QWidget* parent = nullptr);
    ~ConversationSettingsDialog() override;

    const Conversation& conversation() const { return conversation_; }
    const ConversationSettingsFacts& facts() const { return facts_; }
    bool isBusy() const { return busy_; }
    bool isClosed() const { return closed_; }
    // Closes the sheet; the host goes with it.
    void closeSheet();

    // ---- commands ----
    QCoro::Task<void> setPinned(bool pinned);
    QCoro::Task<void> setMuted(bool muted);
    QCoro::Task<void> setStrongNotify(bool enabled);
    QCoro::Task<void> clearHistory();
    QCoro::Task<void> leaveGroup(bool owner);
    QCoro::Task<void> createGroupFromPrivate();
    QCoro::Task<void> addGroupMembers(QList<GroupMemberContact> members);
    QCoro::Task<void> editGroupNickname(std::optional<GroupMemberContact> own);
    QCoro::Task<void> editGroup(GroupContact group);
    QCoro::Task<void> showGroupMembers();
    void openSearch();

    // ---- what a user sees (tests) ----
    QString titleText() const;
    QString summaryName() const;
    QString summaryLine() const;
    QString membersText() const;     // "群成员加载失败", "暂无群成员资料" or ""
    QStringList memberTiles() const; // names, then "+N"
    QStringList commandTitles() const;
    QAbstractButton* command(const QString& title) const;
    QString commandSubtitle(const QString& title) const;
    QCheckBox* pinSwitch() const { return pin_; }
    QCheckBox* muteSwitch() const { return mute_; }
    QCheckBox* strongSwitch() const { return strong_; }  // null when not shown
    QString strongSubtitle() const;
    QAbstractButton* clearRow() const { return clear_; }
    QAbstractButton* leaveRow() const { return leave_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QString announcementText() const;  // "" when not shown
    bool progressShown() const;
    const QList<Notice>& notices() const { return notices_; }
    QDialog* prompt() const { return prompt_; }

Q_SIGNALS:
    void closed();

private:
    void rebuild();
    void scheduleRebuild();
    void readSources();
    void updateConversation(const Conversation& updated);
    void notify(const QString& text, bool error = false);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> setFlag(bool value, const QString& refusal, bool pinned);
    void runCommand(SettingsCommandKind kind);
    QWidget* buildSummary(QWidget* parent);

    ProviderContainer& container_;
    Conversation conversation_;
    QString userId_;
    std::function<void()> openSearch_;
    bool busy_ = false;
    bool closed_ = false;
    bool rebuildQueued_ = false;
    ConversationSettingsSources sources_;
    ConversationSettingsFacts facts_;
    std::vector<Subscription> subscriptions_;
    QList<Notice> notices_;
    QPointer<QDialog> prompt_;

    QLabel* title_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    AppElidedLabel* summaryName_ = nullptr;
    AppElidedLabel* summaryLine_ = nullptr;
    QLabel* membersText_ = nullptr;
    AppFullText* announcement_ = nullptr;
    QStringList memberTiles_;
    QList<QAbstractButton*> commands_;
    QCheckBox* pin_ = nullptr;
    QCheckBox* mute_ = nullptr;
    QCheckBox* strong_ = nullptr;
    QLabel* strongSubtitle_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QAbstractButton* leave_ = nullptr;
};

// Shows the sheet at the right edge of `context`'s window over a barrier that closes it when
// clicked; the sheet goes when it closes or `context` goes. Returns the sheet.
ConversationSettingsDialog* showConversationSettingsSheet(QWidget* context, ProviderContainer& container,
                                                          Conversation conversation, QString userId,
                                                          std::function<void()> openSearch);

}  // namespace orvane
