#include "core/widgets/app_after_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orvane {

namespace {

// Watches one widget for its next paint, then hands the work to the loop and goes.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> work, int fallbackMs)
        : QObject(widget), widget_(widget), work_(std::move(work)) {
        widget->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) run();
        return false;
    }

private:
    void run() {
        if (done_) return;
        done_ = true;
        widget_->removeEventFilter(this);
        // Queued: the frame that paint belongs to is finished first.
        QTimer::singleShot(0, widget_, std::move(work_));
        deleteLater();
    }

    QWidget* widget_;
    std::function<void()> work_;
    bool done_ = false;
};

}  // namespace

void afterNextPaint(QWidget* widget, std::function<void()> work, int fallbackMs) {
    if (!widget) return;
    if (!widget->isVisible()) {
        QTimer::singleShot(0, widget, std::move(work));
        return;
    }
    new PaintWatch(widget, std::move(work), fallbackMs);
}

}  // namespace orvane
