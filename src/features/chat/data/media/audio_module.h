#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

struct RecordingSettings;

// Qt Multimedia lives in a library of its own, "app_audio" in the data folder beside the
// application library, loaded the first time a voice message is played or recorded: starting
// the client never waits for it and the sound-server libraries it needs. Its objects are
// QObjects driven by name: slots with QMetaObject::invokeMethod, properties with propertyIs,
// signals through SignalRelay.
class AudioModule {
public:
    // Each throws AppError when the library cannot be loaded.
    static QObject* createPlayer(QObject* parent);
    // A WAV recorder on the default input into `path`, not started. Delete its parent (the
    // capture session, itself a child of `parent`) to free it.
    static QObject* createRecorder(QObject* parent, const RecordingSettings& settings, const QString& path);
    static QStringList inputNames();
    // Whether the library is loaded in this process.
    static bool isLoaded();
    // Whether `object`'s enum property currently holds the enumerator `key` ("PlayingState").
    static bool propertyIs(const QObject* object, const char* property, const char* key);

    // Test seam: the folder the library is loaded from (the data folder beside the executable
    // by default).
    static void setDirectoryForTesting(const QString& directory);
};

// Emits fired() whenever `sender` emits its signal named `signalName` (whatever its arguments).
class SignalRelay : public QObject {
    Q_OBJECT
public:
    SignalRelay(QObject* sender, const char* signalName, QObject* parent);

Q_SIGNALS:
    void fired();

private Q_SLOTS:
    void relay() { Q_EMIT fired(); }
};
