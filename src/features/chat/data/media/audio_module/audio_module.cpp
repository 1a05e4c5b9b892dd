// The audio library's entry points. Callers drive the objects through their meta-objects
// (slots, properties and signals by name), so nothing but Qt Core crosses.
#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QStringList>
#include <QUrl>

// A player on the default output, owned by `parent`.
extern "C" Q_DECL_EXPORT QObject* orvane_audio_create_player(QObject* parent) {
    auto* player = new QMediaPlayer(parent);
    player->setAudioOutput(new QAudioOutput(player));
    return player;
}

// A recorder of WAV files on the default input, set up but not started. Its parent is the
// capture session, owned by `parent`; deleting the session deletes the recorder and input.
extern "C" Q_DECL_EXPORT QObject* orvane_audio_create_recorder(QObject* parent, int bitRate, int sampleRate,
                                                               int channels, const QString* path) {
    auto* session = new QMediaCaptureSession(parent);
    session->setAudioInput(new QAudioInput(QMediaDevices::defaultAudioInput(), session));
    auto* recorder = new QMediaRecorder(session);
    session->setRecorder(recorder);
    QMediaFormat format;
    format.setFileFormat(QMediaFormat::Wave);
    recorder->setMediaFormat(format);
    recorder->setAudioBitRate(bitRate);
    recorder->setAudioSampleRate(sampleRate);
    recorder->setAudioChannelCount(channels);
    recorder->setOutputLocation(QUrl::fromLocalFile(path ? *path : QString()));
    return recorder;
}

// The names of the input devices.
extern "C" Q_DECL_EXPORT void orvane_audio_input_names(QStringList* names) {
    if (!names) return;
    names->clear();
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) *names << device.description();
}
