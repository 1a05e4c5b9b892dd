/*
 * Loads the audio library on first need and forwards calls to three functions resolved from it by
 * name. The factory calls and inputNames() go through loaded(), which fills one process-wide entry
 * under its mutex and throws if anything is absent. The objects that come back are plain QObjects,
 * so propertyIs() and SignalRelay reach their state and signals through the meta-object system,
 * without Qt Multimedia types.
 */
#include "features/chat/data/media/audio_module.h"

#include "core/errors/app_errors.h"
#include "features/chat/data/media/audio_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>

namespace {

#ifdef Q_OS_WIN
const char* const kLibraryFile = "app_audio.dll";
#else
const char* const kLibraryFile = "libapp_audio.so";
#endif
const QString kUnavailable = QStringLiteral("语音功能不可用");

using CreatePlayer = QObject* (*)(QObject*);
using CreateRecorder = QObject* (*)(QObject*, int, int, int, const QString*);
using InputNames = void (*)(QStringList*);

// The mutex guards loading. Once library is set, all three function pointers are resolved and are
// not written again, so callers use them after the lock is released.
struct Entry {
    QMutex lock;
    QString directory;
    std::unique_ptr<QLibrary> library;
    CreatePlayer createPlayer = nullptr;
    CreateRecorder createRecorder = nullptr;
    InputNames inputNames = nullptr;
};

Entry& entry() {
    static Entry e;
    return e;
}

// Loads the library once; throws when it or one of its functions is missing.
Entry& loaded() {
    Entry& e = entry();
    QMutexLocker guard(&e.lock);
    if (e.library) return e;
    const QString directory = e.directory.isEmpty()
                                  ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"))
                                  : e.directory;
    // Held locally until every function resolves; a throw before that leaves the entry's library
    // null, and the next call tries again.
    auto library = std::make_unique<QLibrary>(QDir(directory).filePath(QString::fromLatin1(kLibraryFile)));
    if (!library->load()) throw AppError(kUnavailable + QStringLiteral("：") + library->errorString());
    e.createPlayer = reinterpret_cast<CreatePlayer>(library->resolve("orvane_audio_create_player"));
    e.createRecorder = reinterpret_cast<CreateRecorder>(library->resolve("orvane_audio_create_recorder"));
    e.inputNames = reinterpret_cast<InputNames>(library->resolve("orvane_audio_input_names"));
    if (!e.createPlayer || !e.createRecorder || !e.inputNames) throw AppError(kUnavailable);
    e.library = std::move(library);
    return e;
}

}  // namespace

QObject* AudioModule::createPlayer(QObject* parent) { return loaded().createPlayer(parent); }

QObject* AudioModule::createRecorder(QObject* parent, const RecordingSettings& settings, const QString& path) {
    // The path is lent by pointer for the duration of the call; the library builds its output URL
    // from it before returning.
    return loaded().createRecorder(parent, settings.bitRate, settings.sampleRate, settings.channels, &path);
}

QStringList AudioModule::inputNames() {
    QStringList names;
    loaded().inputNames(&names);
    return names;
}

bool AudioModule::isLoaded() {
    Entry& e = entry();
    QMutexLocker guard(&e.lock);
    return e.library != nullptr;
}

bool AudioModule::propertyIs(const QObject* object, const char* property, const char* key) {
    if (!object) return false;
    const QMetaObject* meta = object->metaObject();
    // An unknown property name gives index -1 and so an invalid property, which the next check
    // turns into false.
    const QMetaProperty p = meta->property(meta->indexOfProperty(property));
    if (!p.isValid() || !p.isEnumType()) return false;
    bool known = false;
    const int wanted = p.enumerator().keyToValue(key, &known);
    // An enumerator name the enum lacks also answers false, instead of being compared by the -1
    // that keyToValue() returns.
    return known && p.read(object).toInt() == wanted;
}

void AudioModule::setDirectoryForTesting(const QString& directory) {
    Entry& e = entry();
    QMutexLocker guard(&e.lock);
    // Takes effect only before the first successful load, since loaded() returns early afterwards.
    e.directory = directory;
}

SignalRelay::SignalRelay(QObject* sender, const char* signalName, QObject* parent) : QObject(parent) {
    if (!sender) return;
    const QMetaObject* meta = sender->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("relay()"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Matches by bare name and takes the first such signal. The relay() slot has no
        // parameters, so it can be connected whatever the signal carries. With a null sender or no
        // match, nothing is connected and fired() stays silent.
        if (method.methodType() == QMetaMethod::Signal && method.name() == signalName) {
            QObject::connect(sender, method, this, slot);
            return;
        }
    }
}

#include "moc_audio_module.cpp"
