#pragma once

#include "features/chat/data/media/audio_recorder.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {
class Clock;
class ScratchFolder;
}

// The machine's facilities the media service stands on; tests replace them.
struct DesktopMediaFacilities {
    // The clipboard's image as PNG bytes; none or empty without one.
    std::function<std::optional<QByteArray>()> readClipboardPng;
    // Lets the user select a region of the screen; none when cancelled. Never touches the
    // clipboard.
    std::function<QCoro::Task<std::optional<QImage>>()> captureRegion;
    // The file-open dialog (multiple files, any type); empty when cancelled.
    std::function<QCoro::Task<QStringList>(QString title)> pickFiles;
    // Opens a URL in its external application.
    std::function<bool(QUrl)> openUrl;
    // Asks whether a file that may run code should be opened.
    std::function<QCoro::Task<bool>(QString path)> confirmRiskyOpen;

    // Qt's clipboard, a full-screen selection overlay, QFileDialog and QDesktopServices.
    static DesktopMediaFacilities platform();
};

// A finished voice recording.
struct VoiceRecording {
    qint64 durationSeconds = 0;
    QString path;
};

// Pasted images, voice recording, region capture, file picking and opening files for the
// chat screens. Files it produces ("orvane_paste_…png", "orvane_voice_…wav",
// "orvane_capture_…png", random in the middle) lie in its private scratch folder, owner-only,
// and go with the service; a recording goes as soon as it has been sent.
class DesktopMediaService {
public:
    static const QString kNoMicrophonePermission;
    static const QString kNoMicrophoneDevice;
    static const QString kPickFilesTitle;

    // `scratchRoot` empty means the scratch folders' place in the user's cache folder.
    DesktopMediaService(std::unique_ptr<AudioRecorder> recorder, DesktopMediaFacilities facilities,
                        std::shared_ptr<orvane::Clock> clock, QString scratchRoot = {});
    ~DesktopMediaService();

    QCoro::Task<std::optional<QString>> readClipboardImage();
    QCoro::Task<void> startRecording();
    QCoro::Task<std::optional<VoiceRecording>> stopRecording();
    QCoro::Task<void> cancelRecording();
    bool isRecording() const { return startedAtMs_.has_value(); }
    QCoro::Task<std::optional<QString>> captureRegion();
    QCoro::Task<QStringList> pickFiles();
    // Opens a local file with its default program; a file that may run code (by its ending)
    // only after the user agreed.
    QCoro::Task<bool> openFile(QString path);
    // Removes a file this service made once it has served (a sent recording); other paths
    // are left alone.
    void release(const QString& path);
    // The folder the service's files lie in.
    QString scratchPath() const;
    void dispose();
    bool isDisposed() const { return disposed_; }

    // Whether a file's ending marks a program or script.
    static bool mayRunCode(const QString& path);

private:
    QString newPath(const char* prefix, const char* suffix);

    std::unique_ptr<AudioRecorder> recorder_;
    DesktopMediaFacilities facilities_;
    std::shared_ptr<orvane::Clock> clock_;
    QString scratchRoot_;
    std::unique_ptr<orvane::ScratchFolder> scratch_;
    std::optional<qint64> startedAtMs_;
    bool disposed_ = false;
};
