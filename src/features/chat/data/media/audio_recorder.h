#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// How every voice message is recorded.
struct RecordingSettings {
    int bitRate = 128'000;
    int sampleRate = 16'000;
    int channels = 1;
    bool autoGainControl = false;
    bool echoCancellation = false;
    bool noiseSuppression = true;
};

// The platform's audio recording into a WAV file from the default input.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Names of the input devices; empty when the machine has none.
    virtual QCoro::Task<QStringList> listInputDevices() = 0;
    // Completes once recording has started; throws when it cannot start.
    virtual QCoro::Task<void> start(RecordingSettings settings, QString path) = 0;
    // Stops and answers the file written, or none when nothing was recording.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Stops and throws the file away.
    virtual QCoro::Task<void> cancel() = 0;
    virtual void dispose() = 0;
};

// Qt Multimedia's recorder on the default input.
std::unique_ptr<AudioRecorder> createAudioRecorder();
