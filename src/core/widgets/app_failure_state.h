#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The one look of a load that failed in place of a list or a page: the failure's text in the
// error red, centred and wrapped, and under it a text button with the refresh icon that tries
// again. The button's wording is the caller's ("重试", "重新加载"); without an action it is
// hidden.
class AppFailureState : public QWidget {
    Q_OBJECT
public:
    explicit AppFailureState(const QString& actionLabel, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setAction(std::function<void()> action);

    QLabel* label() const { return label_; }
    QPushButton* button() const { return button_; }

private:
    QLabel* label_;
    QPushButton* button_;
    std::function<void()> action_;
};
