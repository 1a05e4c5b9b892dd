#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace orvane {

namespace {
class QtAudioMessagePlayer final : public AudioMessagePlayer {
public:
    QtAudioMessagePlayer() {
        player_.setAudioOutput(&output_);
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            Q_EMIT playingChanged(state == QMediaPlayer::PlayingState);
        });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
            Q_EMIT failed(text.isEmpty() ? QStringLiteral("操作失败") : text);
        });
    }
    void setSource(const QString& localPath) override { player_.setSource(QUrl::fromLocalFile(localPath)); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
};
}  // namespace

std::unique_ptr<AudioMessagePlayer> createAudioMessagePlayer() { return std::make_unique<QtAudioMessagePlayer>(); }

}  // namespace orvane
