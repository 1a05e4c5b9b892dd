#pragma once

// The input area at the bottom of the chat workspace: an optional reply bar, a multi-line
// text field bound to the composer text controller, a row of tools and the send button, in
// a normal and an assistant style. The composer owns no message state: the workspace owns
// the controller and the flags, sets them here and answers the signals. Its own work is
// the layout, the enabling of its controls and the keys (Enter sends, Backspace and Delete
// remove whole tokens). Every text the field takes in goes through the controller.

#include <QWidget>

#include <functional>
#include <optional>

class AppTheme;
class QAbstractButton;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orvane {

class ComposerTextField;
class EmojiTextEditingController;

class MessageComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDefaultHeight = 120;
    static constexpr qreal kMinHeight = 72;
    static constexpr qreal kMaxHeight = 400;
    static constexpr int kReplyBarHeight = 42;
    static constexpr int kResizeHandleHeight = 6;
    static inline const QString kDefaultHint = QStringLiteral("输入消息...");
    static inline const QString kAssistantHint = QStringLiteral("输入你想处理的事项…");

    // The workspace's keys, asked before the composer's own (clipboard shortcuts, the open
    // mention list); true when it handled the key.
    using KeyHandler = std::function<bool(QKeyEvent* event)>;

    // The controller is not owned; it must outlive the composer.
    explicit MessageComposer(EmojiTextEditingController* controller, QWidget* parent = nullptr);
    ~MessageComposer() override;

    EmojiTextEditingController* controller() const { return controller_; }
    QString text() const;
    void setText(const QString& text);

    // A send or another long action runs: tools and send are disabled, the progress strip runs.
    void setBusy(bool busy);
    // While busy, an upload's share done on the strip (total 0: unknown, the strip runs);
    // ending the busy state returns the strip to running.
    void setBusyProgress(qint64 done, qint64 total);
    bool isBusy() const { return busy_; }
    // A voice recording runs: the field and send are disabled, the seconds show.
    void setRecording(bool recording, int seconds = 0);
    void setRecordingSeconds(int seconds);
    bool isRecording() const { return recording_; }
    // The group visibility's label; empty hides the button (private conversations).
    void setVisibilityLabel(const QString& label);
    // The reply bar's text while a reply target is set; empty hides the bar.
    void setReplyText(const QString& text);
    const QString& replyText() const { return replyText_; }
    // The height without the reply bar (which adds 42).
    void setComposerHeight(qreal height);
    qreal composerHeight() const { return height_; }
    // height − dy kept within [72, 400]: dragging up makes the composer taller.
    static qreal resizedHeight(qreal height, qreal dy);
    void setAssistantStyle(bool assistantStyle);
    bool isAssistantStyle() const { return assistantStyle_; }
    // The assistant is producing a reply: send becomes stop.
    void setAssistantThinking(bool thinking);
    // With the built-in assistant, Enter sends while it thinks.
    void setBuiltInAiPeer(bool builtInAiPeer);
    // Replaces the default hint; empty restores it.
    void setHintText(const QString& hint);
    // Whether the workspace offers interrupting the assistant's reply.
    void setInterruptAvailable(bool available);
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
    void focusField();

    // The composer's key rules, as the field applies them to every key press; true when
    // the key was handled and must not reach the field.
    bool handleKey(QKeyEvent* event);

    // Parts, for the workspace and for tests.
    QPlainTextEdit* textField() const;
    QAbstractButton* sendButton() const;
    QToolButton* emojiButton() const { return emojiButton_; }
    QToolButton* captureButton() const { return captureButton_; }
    QToolButton* pickFilesButton() const { return pickFilesButton_; }
    QToolButton* sendFileButton() const { return sendFileButton_; }
    QToolButton* mentionButton() const { return mentionButton_; }
    QAbstractButton* recordButton() const;
    QPushButton* visibilityButton() const { return visibilityButton_; }
    QWidget* replyBar() const { return replyBar_; }
    QLabel* replyLabel() const { return replyLabel_; }
    QToolButton* cancelReplyButton() const { return cancelReplyButton_; }
    QWidget* resizeHandle() const { return resizeHandle_; }
    QProgressBar* busyIndicator() const { return busyBar_; }
    QLabel* recordingSecondsLabel() const { return secondsLabel_; }
    QLabel* enterHintLabel() const { return enterHint_; }
    // The hint as drawn at its width: whole, cut with an ellipsis, or "" when it gave way.
    QString enterHintShown() const;
    // The visibility label as drawn on its button: whole, cut with an ellipsis, or "" when hidden.
    QString visibilityShown() const;
    QLabel* assistantChip() const { return assistantChip_; }
    // The label shown on or beside the send button ("发送", "停止", "停止回复").
    QString sendLabel() const;

Q_SIGNALS:
    void sendRequested();
    void interruptRequested();
    void emojiRequested();
    void pickFilesRequested();
    void captureRequested();
    void recordingToggled();
    void mentionTriggerRequested();
    void visibilityRequested();
    void replyCancelled();
    // The height changed by a drag of the resize handle.
    void composerHeightChanged(qreal height);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildNormalRow();
    void buildAssistantRow();
    void pullFromController();
    void pushToController();
    void onSendClicked();
    void resizeBy(qreal dy);
    void refresh();
    void applyColors();
    void applyStyleSheet();

    friend class ComposerTextField;

    EmojiTextEditingController* controller_;
    KeyHandler keyHandler_;
    bool busy_ = false;
    bool recording_ = false;
    int recordingSeconds_ = 0;
    QString visibilityLabel_;
    QString replyText_;
    qreal height_ = kDefaultHeight;
    bool assistantStyle_ = false;
    bool assistantThinking_ = false;
    bool builtInAiPeer_ = false;
    QString hintText_;
    bool interruptAvailable_ = false;
    // What the tool icons were last drawn for.
    struct IconState {
        bool recording = false;
        bool thinking = false;
        const AppTheme* theme = nullptr;
        bool operator==(const IconState&) const = default;
    };
    std::optional<IconState> coloredFor_;
    bool syncing_ = false;
    bool focusedOnce_ = false;
    bool applyingStyle_ = false;

    QFrame* card_ = nullptr;
    QWidget* resizeHandle_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QWidget* busyStrip_ = nullptr;
    QWidget* replyBar_ = nullptr;
    QLabel* replyLabel_ = nullptr;
    QToolButton* cancelReplyButton_ = nullptr;
    ComposerTextField* field_ = nullptr;

    QWidget* normalRow_ = nullptr;
    QToolButton* emojiButton_ = nullptr;
    QToolButton* captureButton_ = nullptr;
    QToolButton* pickFilesButton_ = nullptr;
    QToolButton* sendFileButton_ = nullptr;
    QToolButton* mentionButton_ = nullptr;
    QPushButton* visibilityButton_ = nullptr;
    QLabel* enterHint_ = nullptr;
    QToolButton* normalRecordButton_ = nullptr;
    QLabel* secondsLabel_ = nullptr;
    QPushButton* normalSendButton_ = nullptr;

    QWidget* assistantRow_ = nullptr;
    QLabel* assistantChip_ = nullptr;
    QToolButton* assistantRecordButton_ = nullptr;
    QPushButton* assistantSendButton_ = nullptr;
};

}  // namespace orvane
