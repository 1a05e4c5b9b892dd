#pragma once

// The download's progress as both upgrade screens show it: a thin bar, moving without a value
// until a fraction is known, and a line under it ("下载中 43%" or the waiting text).

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace orvane {

class UpgradeProgressView : public QWidget {
    Q_OBJECT
public:
    // The bar and the line are named `objectName` and `objectName` + "Text".
    UpgradeProgressView(const QString& objectName, QWidget* parent = nullptr);
    // A known fraction (0 to 1) shows "下载中 N%"; none shows `waitingText` under a moving bar.
    void showProgress(std::optional<double> fraction, const QString& waitingText);
    QString text() const;

private:
    QProgressBar* bar_;
    QLabel* text_;
};

}  // namespace orvane
