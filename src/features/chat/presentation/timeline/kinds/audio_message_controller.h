#pragma once

// The state of one voice bubble: its own player, the recording fetched once into the
// per-message cache, and the transcription. The timeline keeps one controller per voice
// message it shows; starting one does not stop another.

#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The platform's audio playback of one local file.
class AudioMessagePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setSource(const QString& localPath) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void failed(const QString& text);
};

// Qt Multimedia's player on the default output.
std::unique_ptr<AudioMessagePlayer> createAudioMessagePlayer();

class AudioMessageController : public QObject {
    Q_OBJECT
public:
    static inline const QString kTranscribingText = QStringLiteral("正在转文字");
    static inline const QString kTranscriptionFailedText = QStringLiteral("语音未能转换");

    AudioMessageController(ChatMessage message, std::shared_ptr<MessageKindServices> services,
                           std::unique_ptr<AudioMessagePlayer> player, KindNotices notices,
                           QObject* parent = nullptr);
    ~AudioMessageController() override;

    const ChatMessage& message() const { return message_; }
    // Another message in this bubble: stops the player and forgets its file and transcript.
    void setMessage(ChatMessage message);

    // Play or pause; the first play fetches the recording once.
    void toggle();
    // Asks for the transcript once; afterwards opens and closes it.
    void requestTranscription();

    bool isLoading() const { return loading_; }
    bool isPlaying() const { return playing_; }
    bool isTranscribing() const { return transcribing_; }
    bool transcriptionFailed() const { return transcriptionFailed_; }
    bool isTranscriptShown() const { return transcriptShown_ && !transcript_.isEmpty(); }
    const QString& transcript() const { return transcript_; }
    const std::optional<QString>& localPath() const { return localPath_; }
    double width() const;
    QString durationLabel() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> fetchAndPlay(quint64 generation);
    QCoro::Task<void> transcribe(quint64 generation);
    void startPlayer();

    ChatMessage message_;
    std::shared_ptr<MessageKindServices> services_;
    std::unique_ptr<AudioMessagePlayer> player_;
    KindNotices notices_;
    // Moves on with every new message, so that answers for the previous one are dropped.
    quint64 generation_ = 0;
    bool loading_ = false;
    bool playing_ = false;
    std::optional<QString> localPath_;
    QString transcript_;
    bool transcribing_ = false;
    bool transcriptShown_ = false;
    bool transcriptionFailed_ = false;
};

}  // namespace orvane
