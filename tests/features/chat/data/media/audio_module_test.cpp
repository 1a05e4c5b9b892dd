#include "features/chat/data/media/audio_module.h"
#include "features/chat/data/media/audio_recorder.h"

#include "core/errors/app_errors.h"
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using testing_support::await;

namespace {

bool multimediaMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

// One test, in this order: the library loads once per process and stays.
TEST(AudioModuleTest, QtMultimediaLoadsOnlyWhenAudioIsFirstUsedAndAMissingLibraryIsAnError) {
    ASSERT_FALSE(multimediaMapped()) << "this program should not link Qt Multimedia itself";
    auto recorder = createAudioRecorder();
    EXPECT_FALSE(await(recorder->stop()).has_value());
    EXPECT_FALSE(AudioModule::isLoaded());
    EXPECT_FALSE(multimediaMapped());

    // Without the library nothing records, and saying so is an error the caller shows.
    QTemporaryDir empty;
    AudioModule::setDirectoryForTesting(empty.path());
    EXPECT_TRUE(await(recorder->listInputDevices()).isEmpty());
    try {
        await(recorder->start(RecordingSettings{}, empty.filePath(QStringLiteral("a.wav"))));
        ADD_FAILURE() << "recording started without the audio library";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("语音功能不可用"))) << qPrintable(error.message());
    }
    EXPECT_FALSE(AudioModule::isLoaded());

    AudioModule::setDirectoryForTesting(QStringLiteral(ORVANE_AUDIO_MODULE_DIR));
    await(recorder->listInputDevices());
    EXPECT_TRUE(AudioModule::isLoaded());
    EXPECT_TRUE(multimediaMapped());
}

// Objects of the audio library are driven by name; here a timer stands in for them (a real
// player needs a working media backend, which a test machine may lack).
TEST(AudioModuleTest, EnumPropertiesAndSignalsAreFoundByName) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    EXPECT_TRUE(AudioModule::propertyIs(&timer, "timerType", "PreciseTimer"));
    EXPECT_FALSE(AudioModule::propertyIs(&timer, "timerType", "CoarseTimer"));
    EXPECT_FALSE(AudioModule::propertyIs(&timer, "timerType", "NoSuchKey"));
    EXPECT_FALSE(AudioModule::propertyIs(&timer, "interval", "PreciseTimer"));  // not an enum
    EXPECT_FALSE(AudioModule::propertyIs(&timer, "noSuchProperty", "PreciseTimer"));
    EXPECT_FALSE(AudioModule::propertyIs(nullptr, "timerType", "PreciseTimer"));

    // A signal with arguments the relay knows nothing of, and one without.
    QObject owner;
    SignalRelay renamed(&owner, "objectNameChanged", nullptr);
    SignalRelay fired(&timer, "timeout", nullptr);
    QSignalSpy renames(&renamed, &SignalRelay::fired);
    QSignalSpy timeouts(&fired, &SignalRelay::fired);
    owner.setObjectName(QStringLiteral("voice"));
    EXPECT_EQ(renames.count(), 1);
    timer.setSingleShot(true);
    timer.start(0);
    EXPECT_TRUE(timeouts.wait(10000));
}

}  // namespace
