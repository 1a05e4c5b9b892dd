#pragma once

// Small pieces the contacts screens share: the centred text of an empty list, the error
// state with a retry button, and the red count badge.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace orvane {

class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* label_;
};

class ErrorState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 30;
    ErrorState(const QString& message, std::function<void()> retry, QWidget* parent = nullptr);
    QString message() const;
    QPushButton* retryButton() const { return retry_; }

private:
    QLabel* message_;
    QPushButton* retry_;
};

// Shown by callers only for a count of 1 or more; above 99 it reads "99+".
class CountBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinSide = 18;
    static constexpr int kMaxShown = 99;
    explicit CountBadge(qint64 count, QWidget* parent = nullptr);
    void setCount(qint64 count);
    QString text() const;
    static QString textFor(qint64 count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 count_;
};

}  // namespace orvane
