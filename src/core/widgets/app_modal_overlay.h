#pragma once

#include <QPointer>
#include <QWidget>

// A layer over a whole window that is modal for that window: it covers it (following its
// size), takes the keyboard focus, and keeps keys, shortcuts and pointer input from
// everything beneath it until it is released. It draws nothing itself, so the window stays
// visible under it; what it holds is drawn on it. Released, it lets everything through and
// gives the focus back, while it stays on screen until deleted (to animate away).
class AppModalOverlay : public QWidget {
    Q_OBJECT
public:
    explicit AppModalOverlay(QWidget* window);
    ~AppModalOverlay() override;

    // Whether `window` holds an overlay that is still modal.
    static bool isActiveIn(const QWidget* window);
    bool isModal() const { return modal_; }
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Tab moves only among what the overlay holds.
    bool focusNextPrevChild(bool next) override;

private:
    bool beneath(QObject* object) const;

    QWidget* window_;
    QPointer<QWidget> focusBefore_;
    bool modal_ = true;
};
