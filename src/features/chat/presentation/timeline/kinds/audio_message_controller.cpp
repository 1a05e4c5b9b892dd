/*
 * Drives one voice bubble by turning clicks into player calls and into two background requests,
 * one for the recording and one for its transcript. Each request notes generation_ when it starts
 * and drops its result if setMessage() has moved that number on. The flags behind the bubble are
 * changed here and announced through changed(). Playback state comes back from the player's signal
 * instead of being assumed after a call.
 */
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"

#include "core/errors/api_error_text.h"
#include "core/utils/async.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"

#include <QPointer>

namespace orvane {

AudioMessageController::AudioMessageController(ChatMessage message, std::shared_ptr<MessageKindServices> services,
                                               std::unique_ptr<AudioMessagePlayer> player, KindNotices notices,
                                               QObject* parent)
    : QObject(parent),
      message_(std::move(message)),
      services_(std::move(services)),
      player_(std::move(player)),
      notices_(std::move(notices)) {
    connect(player_.get(), &AudioMessagePlayer::playingChanged, this, [this](bool playing) {
        playing_ = playing;
        Q_EMIT changed();
    });
    connect(player_.get(), &AudioMessagePlayer::failed, this, [this](const QString& text) {
        if (notices_.show) notices_.show(text, true);
    });
}

AudioMessageController::~AudioMessageController() {
    // Disconnected before stop(), so that a playingChanged from stopping cannot emit changed()
    // from a controller being destroyed.
    player_->disconnect(this);
    player_->stop();
}

void AudioMessageController::setMessage(ChatMessage message) {
    const bool other = message.localId() != message_.localId();
    message_ = std::move(message);
    // A fresh object for the same local id replaces the data but leaves playback, file and
    // transcript alone, and emits nothing.
    if (!other) return;
    ++generation_;
    player_->stop();
    localPath_.reset();
    transcript_.clear();
    loading_ = playing_ = transcribing_ = transcriptShown_ = transcriptionFailed_ = false;
    Q_EMIT changed();
}

double AudioMessageController::width() const { return audioBubbleWidth(message_.audioDuration()); }
QString AudioMessageController::durationLabel() const { return audioDurationLabel(message_.audioDuration()); }

// Clicks during a fetch are ignored. A failed fetch leaves localPath_ empty, so the next click
// fetches again.
void AudioMessageController::toggle() {
    if (loading_) return;
    if (playing_) {
        player_->pause();
        return;
    }
    if (localPath_) {
        startPlayer();
        return;
    }
    loading_ = true;
    Q_EMIT changed();
    fireAndForget(fetchAndPlay(generation_), QStringLiteral("AudioMessage.play"));
}

void AudioMessageController::startPlayer() {
    // Each start hands the player the file again, so a paused recording plays from the start.
    player_->setSource(*localPath_);
    player_->play();
}

QCoro::Task<void> AudioMessageController::fetchAndPlay(quint64 generation) {
    QPointer<AudioMessageController> self(this);
    // The copies live in the coroutine's frame: the request keeps its services and message even if
    // the controller is destroyed or given another message meanwhile.
    auto services = services_;
    const ChatMessage message = message_;
    std::exception_ptr failure;
    std::optional<QString> path;
    try {
        path = co_await services->cacheAttachment(message);
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` is tested first because reading generation_ needs a living controller. A fetch
    // started at generation 0 that ends at generation 1 leaves loading_ alone, as it may now
    // belong to a newer fetch.
    if (!self || generation != generation_) co_return;
    loading_ = false;
    if (failure) {
        if (notices_.show) notices_.show(formatDesktopApiError(failure, QStringLiteral("操作失败")), true);
    } else {
        // Must be set before startPlayer(), which dereferences it.
        localPath_ = path;
        startPlayer();
    }
    Q_EMIT changed();
}

void AudioMessageController::requestTranscription() {
    if (transcribing_) return;
    if (!transcript_.isEmpty()) {
        transcriptShown_ = !transcriptShown_;
        Q_EMIT changed();
        return;
    }
    transcribing_ = true;
    transcriptionFailed_ = false;
    Q_EMIT changed();
    fireAndForget(transcribe(generation_), QStringLiteral("AudioMessage.transcribe"));
}

QCoro::Task<void> AudioMessageController::transcribe(quint64 generation) {
    QPointer<AudioMessageController> self(this);
    auto services = services_;
    const ChatMessage message = message_;
    // Stays unset on failure, which keeps a failed request apart from a recording with no words.
    std::optional<QString> text;
    try {
        const AudioTranscription result = co_await services->transcribeAudio(message);
        text = result.text.trimmed();
    } catch (...) {
        // Shown under the bubble, never as a notice.
    }
    if (!self || generation != generation_) co_return;
    transcribing_ = false;
    if (!text) {
        transcriptionFailed_ = true;
    } else {
        transcript_ = *text;
        // A reply of blanks trims to "": nothing is shown and no failure is flagged, and the next
        // request asks again because transcript_ is still empty.
        transcriptShown_ = !transcript_.isEmpty();
    }
    Q_EMIT changed();
}

}  // namespace orvane

#include "moc_audio_message_controller.cpp"
