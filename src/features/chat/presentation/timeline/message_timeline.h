#pragma once

#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "features/chat/presentation/timeline/kinds/message_menu.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"
#include "features/chat/presentation/timeline/message_timeline_model.h"
#include "features/chat/presentation/timeline/timeline_actions.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QStackedWidget;
class QVariantAnimation;

namespace orvane {

class MessageContextMenu;
class MessageKindEnvironment;
class MessageTimeline;
class TimelineSelectionBar;
class TimelineSenders;

// What the chat workspace hands the timeline each time it redraws.
struct MessageTimelineInputs {
    Conversation conversation{ConversationFields{}};
    std::vector<ChatMessage> messages;  // oldest first
    // The conversation belongs to an assistant (built-in assistant, app chat, assistant
    // beside a conversation): its messages are put into a stable order before drawing.
    bool assistantSurface = false;
    std::function<void(const ChatMessage&)> onReply;
    std::function<void(const QString& id)> onLocateMessage;
    std::function<void(const ChatMessage&)> onResend;
    std::function<void(const ChatMessage&)> onRecallReedit;
    bool composerAvailable = true;
    QString highlightMessageId;
    std::function<void()> onStopAssistant;                    // none: no "停止"
    std::function<void(const QString& prompt)> onPromptChip;  // built-in assistant only
    std::function<void()> onOpenAnnouncement;
};

// The timeline's view state, which the chat workspace keeps a handle to.
class MessageTimelineState : public QObject {
    Q_OBJECT
public:
    explicit MessageTimelineState(MessageTimeline* timeline);

    // Scrolls to the message whose server id or local id is `id` and reveals it over the
    // next frames; nothing when it is not among the messages.
    void ensureVisibleMessage(const QString& id);
    // A workflow card changed its height: keeps the view at the bottom while sticking.
    void onWorkflowContentResized();

    const QStringList& selectedIds() const { return selectedIds_; }  // in the order ticked
    bool selecting() const { return selecting_; }
    bool stickToBottom() const { return stickToBottom_; }
    bool pinning() const { return pinning_; }
    bool workflowReady() const { return workflowReady_; }
    int prepareGeneration() const { return prepareGeneration_; }
    const std::optional<QString>& locateTarget() const { return locateTarget_; }
    int locateHandle() const { return locateHandle_; }
    // Text selected with the mouse in one message's text or transcript.
    const std::optional<MessageTextSelection>& textSelection() const { return textSelection_; }

private:
    friend class MessageTimeline;
    MessageTimeline* timeline_;
    QStringList selectedIds_;
    bool selecting_ = false;
    bool stickToBottom_ = true;
    bool pinning_ = false;
    bool workflowReady_ = true;
    int prepareGeneration_ = 0;
    std::optional<QString> locateTarget_;
    int locateHandle_ = 0;
    int handleCounter_ = 0;
    std::optional<MessageTextSelection> textSelection_;
};

// The list itself: rows in model order, the newest at the bottom, kept to the bottom of
// its page while they do not fill it.
class TimelineListView : public QListView {
    Q_OBJECT
public:
    explicit TimelineListView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Lays out pending rows now, so the scroll range is current.
    void layoutNow();
    void relayout() { scheduleDelayedItemsLayout(); }

Q_SIGNALS:
    void rowClicked(int row, QPoint viewportPos);
    void rowContextMenu(int row, QPoint globalPos);
    // The pointer moved over a row (-1: over none).
    void rowHovered(int row, QPoint viewportPos);

protected:
    void updateGeometries() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int contentHeight_ = 0;
};

// The scrolling list of one conversation's messages.
class MessageTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStickThreshold = 96;

    MessageTimeline(ProviderContainer& container, std::shared_ptr<TimelineActions> actions,
                    std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    ~MessageTimeline() override;

    void setInputs(MessageTimelineInputs inputs);
    const MessageTimelineInputs& inputs() const { return inputs_; }
    MessageTimelineState& state() { return *state_; }

    // Selection.
    void startSelecting(const ChatMessage& message);
    void toggle(const ChatMessage& message);
    void cancelSelection();
    std::vector<ChatMessage> selectedMessages() const;
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> forward(std::vector<ChatMessage> messages);

    // What is on screen.
    const std::vector<ChatMessage>& displayList() const { return display_; }
    bool thinkingRowShown() const { return thinkingShown_; }
    // How often the display list was worked out (once per new list, never per row).
    int displayComputations() const { return displayComputations_; }
    // Distance of the view from the bottom of the list, in pixels.
    int scrollOffset() const;
    TimelineListView* listView() const { return list_; }
    MessageTimelineModel* model() const { return model_; }
    MessageTimelineDelegate* delegate() const { return delegate_; }
    QWidget* emptyView() const { return empty_; }
    QWidget* blankView() const { return blank_; }
    QWidget* currentPage() const;
    TimelineSelectionBar* selectionBar() const { return bar_; }
    QDialog* openDialog() const { return dialog_; }
    // The part of a row in viewport coordinates (empty when the row has none).
    QRect partRect(int row, TimelineHit part) const;
    // The kinds' pictures, players and click targets of this timeline.
    MessageKindEnvironment* kindEnvironment() const { return kinds_; }
    // The context menu of a message while it is open.
    MessageContextMenu* openMenu() const;
    // Runs one entry of a message's menu as if the user had chosen it.
    QCoro::Task<void> runMessageAction(MessageAction action, ChatMessage message);
    // The text selected with the mouse as it is copied ("" without a selection), and copying it.
    QString selectedText() const;
    void copySelectedText() const;

protected:
    // Selecting text with the mouse in the list, and copying it with the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MessageTimelineState;

    void rebuildDisplay(bool listChanged);
    // The rows on screen with their tops, while the view does not stick to the bottom.
    std::vector<std::pair<QString, int>> rowsOnScreen() const;
    // Scrolls so the first of those rows still listed keeps its top: rows arriving or
    // leaving above the view (older messages, the oldest dropping out) do not move it.
    void keepRowsInPlace(const std::vector<std::pair<QString, int>>& rows);
    void refreshPage();
    void applySelectionToModel();
    void watchThinking();
    void setThinking(bool thinking);
    void afterFrame(std::function<void()> step);
    // Scrolling.
    void handleUserScroll();
    void handleExtentChange();
    void pinToBottom();
    void jumpTo(int offset);
    void animateTo(int value, int durationMs);
    // Workflow details.
    void prepareWorkflowDetails();
    QCoro::Task<void> runPreparation(QStringList ids, int generation);
    void prefetchQuietly(QStringList ids);
    // Locating.
    void ensureVisible(const QString& id);
    void tryEnsureVisible(int attempts);
    void clearLocate();
    void applyHighlight(const QString& id);
    // Clicks.
    void handleRowClick(int row, QPoint viewportPos);
    void handleContextMenu(int row, QPoint globalPos);
    // A click on a message's bubble, its header, its content or its reaction chips.
    void handleBodyClick(int row, const ChatMessage& message, QPoint viewportPos);
    void showMessageMenu(const ChatMessage& message, QPoint globalPos);
    // A hand over what a click acts on, a text cursor over selectable text.
    void updateCursor(int row, QPoint viewportPos);
    // Text selection: the selectable text of a row's message (its area in viewport
    // coordinates) and the position in it nearest a point.
    std::optional<SelectableText> selectableTextOf(int row) const;
    static int textPositionAt(const SelectableText& text, QPoint viewportPos);
    void setTextSelection(std::optional<MessageTextSelection> selection);
    bool handleTextMouse(QMouseEvent* event);
    bool handleListKey(QKeyEvent* event);
    QCoro::Task<void> deleteSelectedTask();
    QCoro::Task<void> forwardTask(std::vector<ChatMessage> messages);

    ProviderContainer& container_;
    std::shared_ptr<TimelineActions> actions_;
    std::shared_ptr<Clock> clock_;
    MessageTimelineState* state_;
    MessageTimelineInputs inputs_;
    bool hasInputs_ = false;
    std::vector<ChatMessage> display_;
    bool displayHasPlaceholder_ = false;
    int displayComputations_ = 0;
    bool thinking_ = false;
    bool thinkingShown_ = false;
    Subscription thinkingSubscription_;
    QString thinkingKey_;
    TimelineSenders* senders_;
    MessageTimelineModel* model_;
    MessageTimelineDelegate* delegate_;
    QStackedWidget* pages_;
    QWidget* listPage_;
    TimelineListView* list_;
    QWidget* empty_;
    QWidget* blank_;
    TimelineSelectionBar* bar_;
    QVariantAnimation* scrollAnimation_;
    QVariantAnimation* highlightAnimation_;
    QTimer* thinkingTimer_;
    qint64 thinkingStartedMs_ = 0;
    QString shownHighlight_;
    bool emptyHasChips_ = false;
    QPointer<QDialog> dialog_;
    MessageKindEnvironment* kinds_;
    QPointer<MessageContextMenu> menu_;
    // A press in selectable text: where the selection starts, and whether the pointer has
    // moved it since (then the release is no click).
    struct TextDrag {
        QString localId;
        int anchor = 0;
        bool moved = false;
    };
    std::optional<TextDrag> textDrag_;
    bool swallowRelease_ = false;
};

}  // namespace orvane
