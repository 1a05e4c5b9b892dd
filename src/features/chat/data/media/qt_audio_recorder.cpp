#include "features/chat/data/media/audio_recorder.h"

#include "core/errors/app_errors.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {
constexpr int kStateChangeTimeoutMs = 5000;

// Qt 6.4 sets no gain control, echo cancellation or noise suppression on its inputs; the
// platform's defaults apply to those three settings.
class QtAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }  // no microphone permission on Linux

    QCoro::Task<QStringList> listInputDevices() override {
        QStringList names;
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) names << device.description();
        co_return names;
    }

    QCoro::Task<void> start(RecordingSettings settings, QString path) override {
        reset();
        session_ = std::make_unique<QMediaCaptureSession>();
        input_ = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
        recorder_ = std::make_unique<QMediaRecorder>();
        session_->setAudioInput(input_.get());
        session_->setRecorder(recorder_.get());
        QMediaFormat format;
        format.setFileFormat(QMediaFormat::Wave);
        recorder_->setMediaFormat(format);
        recorder_->setAudioBitRate(settings.bitRate);
        recorder_->setAudioSampleRate(settings.sampleRate);
        recorder_->setAudioChannelCount(settings.channels);
        recorder_->setOutputLocation(QUrl::fromLocalFile(path));
        path_ = path;
        // A dispose during the wait deletes the recorder; the pointer tells.
        QPointer<QMediaRecorder> recorder = recorder_.get();
        auto failure = std::make_shared<QString>();
        QObject::connect(recorder, &QMediaRecorder::errorOccurred, recorder,
                         [failure](QMediaRecorder::Error, const QString& text) { *failure = text; });
        recorder->record();
        if (recorder->recorderState() != QMediaRecorder::RecordingState && failure->isEmpty())
            co_await qCoro(recorder.data(), &QMediaRecorder::recorderStateChanged,
                           std::chrono::milliseconds(kStateChangeTimeoutMs));
        if (!recorder) throw AppError(QStringLiteral("录音已取消"));
        QObject::disconnect(recorder, &QMediaRecorder::errorOccurred, recorder, nullptr);
        if (recorder->recorderState() != QMediaRecorder::RecordingState) {
            const QString text = failure->isEmpty() ? recorder->errorString() : *failure;
            reset();
            throw AppError(text.isEmpty() ? QStringLiteral("录音没有开始") : text);
        }
    }

    QCoro::Task<std::optional<QString>> stop() override {
        if (!recorder_ || recorder_->recorderState() == QMediaRecorder::StoppedState) {
            reset();
            co_return std::nullopt;
        }
        QPointer<QMediaRecorder> recorder = recorder_.get();
        const QString requested = path_;
        recorder->stop();
        if (recorder->recorderState() != QMediaRecorder::StoppedState)
            co_await qCoro(recorder.data(), &QMediaRecorder::recorderStateChanged,
                           std::chrono::milliseconds(kStateChangeTimeoutMs));
        if (!recorder) co_return std::nullopt;  // disposed meanwhile
        const QUrl location = recorder->actualLocation();
        reset();
        const QString path = location.isLocalFile() ? location.toLocalFile() : requested;
        co_return path.isEmpty() ? std::nullopt : std::optional(path);
    }

    QCoro::Task<void> cancel() override {
        const QString requested = path_;
        const std::optional<QString> written = co_await stop();
        const QString path = written.value_or(requested);
        if (!path.isEmpty()) QFile::remove(path);
    }

    void dispose() override { reset(); }

private:
    void reset() {
        if (recorder_) recorder_->stop();
        recorder_.reset();
        input_.reset();
        session_.reset();
        path_.clear();
    }

    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
    QString path_;
};
}  // namespace

std::unique_ptr<AudioRecorder> createAudioRecorder() { return std::make_unique<QtAudioRecorder>(); }
