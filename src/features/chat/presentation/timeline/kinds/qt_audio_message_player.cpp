/*
 * Plays voice messages through a player object that is created on the first command and driven by
 * slot and property names rather than by its type. Commands go through ensurePlayer, which also
 * wires the player's state and error signals to playingChanged and failed.
 */
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"

#include "core/errors/app_errors.h"
#include "features/chat/data/media/audio_module.h"

#include <QUrl>
#include <QVariant>

namespace orvane {

namespace {
// Qt Multimedia's player, made on first use: the audio library loads only when a voice
// message is first played.
class QtAudioMessagePlayer final : public AudioMessagePlayer {
public:
    void setSource(const QString& localPath) override {
        // When creation fails, ensurePlayer has already emitted failed, so the command is simply
        // dropped.
        if (QObject* player = ensurePlayer())
            QMetaObject::invokeMethod(player, "setSource", Q_ARG(QUrl, QUrl::fromLocalFile(localPath)));
    }
    void play() override { call("play"); }
    void pause() override { call("pause"); }
    void stop() override { call("stop"); }
    // Reads player_ as it stands, so asking for the state does not create a player.
    bool isPlaying() const override { return AudioModule::propertyIs(player_, "playbackState", "PlayingState"); }

private:
    void call(const char* slot) {
        if (QObject* player = ensurePlayer()) QMetaObject::invokeMethod(player, slot);
    }

    QObject* ensurePlayer() {
        // After a failed creation player_ is still null, so the next command tries again.
        if (player_) return player_;
        try {
            player_ = AudioModule::createPlayer(this);
        } catch (const AppError& error) {
            Q_EMIT failed(error.message());
            return nullptr;
        }
        // Connected once, right after creation; the early return above keeps later commands from
        // adding second connections.
        auto* states = new SignalRelay(player_, "playbackStateChanged", player_);
        connect(states, &SignalRelay::fired, this, [this] { Q_EMIT playingChanged(isPlaying()); });
        auto* errors = new SignalRelay(player_, "errorOccurred", player_);
        connect(errors, &SignalRelay::fired, this, [this] {
            const QString text = player_ ? player_->property("errorString").toString() : QString();
            // An error without a text of its own still reaches the user with a general message.
            Q_EMIT failed(text.isEmpty() ? QStringLiteral("操作失败") : text);
        });
        return player_;
    }

    QObject* player_ = nullptr;  // a child of this player
};
}  // namespace

std::unique_ptr<AudioMessagePlayer> createAudioMessagePlayer() { return std::make_unique<QtAudioMessagePlayer>(); }

}  // namespace orvane
