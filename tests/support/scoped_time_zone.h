#pragma once

// Runs a test in a named time zone (TZ and the C library's zone) and puts the previous one
// back, unset included.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace testing_support {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool had_;
    QByteArray previous_;
};

}  // namespace testing_support
