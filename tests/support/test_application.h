#pragma once

#include <QApplication>
#include <QEvent>
#include <QString>

#include <functional>

namespace testing_support {

// The application object of every test program. While an observer is set it is told of each
// event delivered on the application's thread from its event loop (not of the events sent
// while another one is delivered), with how long the delivery took: a guard for a screen that
// freezes the loop.
class TestApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Delivery {
        const char* receiverClass = "";
        QString receiverName;
        QEvent::Type type = QEvent::None;
        qint64 elapsedNs = 0;
    };
    // An event from the loop, and the longest one sent to a widget while it was delivered
    // (a paint names the widget that painted; its type None when there was none).
    struct Delivered {
        Delivery outer;
        Delivery longestInner;
    };
    using Observer = std::function<void(const Delivered&)>;
    static void setObserver(Observer observer);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace testing_support
