#include "features/chat/data/media/audio_recorder.h"

#include "core/errors/app_errors.h"
#include "features/chat/data/media/audio_module.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace {
constexpr int kStateChangeTimeoutMs = 5000;
// The recorder's signals, by name: Qt Multimedia is loaded only when first used.
const char* const kStateChanged = "recorderStateChanged";
const char* const kErrorOccurred = "errorOccurred";

// Qt 6.4 sets no gain control, echo cancellation or noise suppression on its inputs; the
// platform's defaults apply to those three settings.
class QtAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }  // no microphone permission on Linux

    QCoro::Task<QStringList> listInputDevices() override {
        QStringList names;
        try {
            names = AudioModule::inputNames();
        } catch (const AppError&) {
            // Without the audio library nothing can record: no devices to offer.
        }
        co_return names;
    }

    QCoro::Task<void> start(RecordingSettings settings, QString path) override {
        reset();
        owner_ = std::make_unique<QObject>();
        recorder_ = AudioModule::createRecorder(owner_.get(), settings, path);
        path_ = path;
        // A dispose during the wait deletes the recorder; the pointer tells.
        QPointer<QObject> recorder = recorder_;
        auto failure = std::make_shared<QString>();
        auto* errors = new SignalRelay(recorder, kErrorOccurred, recorder);
        QObject::connect(errors, &SignalRelay::fired, recorder, [failure, recorder] {
            if (recorder) *failure = recorder->property("errorString").toString();
        });
        auto* states = new SignalRelay(recorder, kStateChanged, recorder);
        QMetaObject::invokeMethod(recorder, "record");
        if (!recording(recorder) && failure->isEmpty())
            co_await qCoro(states, &SignalRelay::fired, std::chrono::milliseconds(kStateChangeTimeoutMs));
        if (!recorder) throw AppError(QStringLiteral("录音已取消"));
        delete errors;
        if (!recording(recorder)) {
            const QString text = failure->isEmpty() ? recorder->property("errorString").toString() : *failure;
            reset();
            throw AppError(text.isEmpty() ? QStringLiteral("录音没有开始") : text);
        }
    }

    QCoro::Task<std::optional<QString>> stop() override {
        if (!recorder_ || AudioModule::propertyIs(recorder_, "recorderState", "StoppedState")) {
            reset();
            co_return std::nullopt;
        }
        QPointer<QObject> recorder = recorder_;
        const QString requested = path_;
        auto* states = new SignalRelay(recorder, kStateChanged, recorder);
        QMetaObject::invokeMethod(recorder, "stop");
        if (!AudioModule::propertyIs(recorder, "recorderState", "StoppedState"))
            co_await qCoro(states, &SignalRelay::fired, std::chrono::milliseconds(kStateChangeTimeoutMs));
        if (!recorder) co_return std::nullopt;  // disposed meanwhile
        const QUrl location = recorder->property("actualLocation").toUrl();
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
    static bool recording(const QObject* recorder) {
        return AudioModule::propertyIs(recorder, "recorderState", "RecordingState");
    }

    void reset() {
        if (recorder_) QMetaObject::invokeMethod(recorder_, "stop");
        // The recorder goes first, then its capture session with the input, then the owner.
        if (recorder_) {
            QObject* session = recorder_->parent();
            delete recorder_.data();
            delete session;
        }
        recorder_.clear();
        owner_.reset();
        path_.clear();
    }

    std::unique_ptr<QObject> owner_;  // owns the capture session, and through it the recorder
    QPointer<QObject> recorder_;
    QString path_;
};
}  // namespace

std::unique_ptr<AudioRecorder> createAudioRecorder() { return std::make_unique<QtAudioRecorder>(); }
