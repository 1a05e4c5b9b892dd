#pragma once

// The state of every dynamic card of a timeline, kept by message rather than by row: drafts,
// validation messages, the submitting and consumed marks, the chosen option, the shown risk
// hint and the typing reveal. A row that scrolls away and back, or is drawn again from a fresh
// message object, finds its half-filled form where it left it.

#include "features/chat/presentation/timeline/cards/dynamic_card_model.h"

#include "core/utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

namespace orvane {

struct DynamicCardState {
    // The message the state follows.
    std::optional<QString> serverId;
    QString content;
    bool messageConsumed = false;
    QString messageConsumedKey;
    DynamicCardContent card;

    Json draft = Json::object();   // by input id
    Json errors = Json::object();  // validation message by input id
    bool submitting = false;
    bool consumed = false;
    int draftRevision = 0;
    std::optional<int> selectedIndex;
    int creditHintIndex = 0;

    std::vector<TypingSegment> segments;
    QString typingKey;
    int typedChars = 0;
    int typingTotal = 0;
    bool typingActive = false;
    bool ticking = false;

    bool typingDone() const { return !typingActive || typedChars >= typingTotal; }
    QString errorFor(const QString& inputId) const;
};

// What running an action needs of the rest of the client.
struct CardActionPort {
    std::function<QCoro::Task<void>(ChatMessage message, QString actionKey, QString displayText, Json meta)>
        reportOpenAction;
    // The assistant-thinking flag of a conversation.
    std::function<void(const QString& conversationKey, bool thinking)> setThinking;
    // Opens an address outside the application (only http and https; "无法打开链接" otherwise).
    std::function<void(const QString& url)> openUrl;
    std::function<void(const QString& text)> copyText;
    // A transient notice; `isError` shows the error sentence made of the text, on red.
    std::function<void(const QString& text, bool isError)> notice;
};

inline const QString kExpiredActionText = QStringLiteral("该操作已失效，请让 CRM 重新发送卡片");
inline const QString kMissingActionIdText = QStringLiteral("该操作缺少 actionId，无法提交");

class DynamicCardStore : public QObject {
    Q_OBJECT
public:
    explicit DynamicCardStore(std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~DynamicCardStore() override;

    // The state of a card message, made on first use and brought up to date with this
    // message object: a changed identity or content starts afresh, a changed consumption only
    // moves the consumed mark.
    const DynamicCardState& stateFor(const ChatMessage& message);
    const DynamicCardState* find(const QString& localId) const;

    void setDraft(const ChatMessage& message, const QString& inputId, const Json& value);
    void setCreditHint(const ChatMessage& message, int index);
    // Runs the card's action at `index`; completes once it has been handled.
    QCoro::Task<void> runAction(ChatMessage message, int index, CardActionPort port);

    // The message left the timeline: its state goes (a report under way still completes).
    void forget(const QString& localId) { states_.remove(localId); }

    // One step of every running reveal (the timer calls it every 32 ms).
    void tick();
    bool ticking() const { return timer_ != nullptr; }

Q_SIGNALS:
    // A card looks different; `resized` when its height may have changed.
    void cardChanged(const QString& localId, bool resized);

private:
    void reset(DynamicCardState& state, const ChatMessage& message);
    void ensureTimer();

    std::shared_ptr<Clock> clock_;
    QHash<QString, DynamicCardState> states_;  // by local id
    std::unique_ptr<ScheduledCall> timer_;
};

}  // namespace orvane
