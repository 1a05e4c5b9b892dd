#pragma once

// Draws QR-code sign-in: the code in a 200 × 200 white square (a progress ring until a
// challenge has arrived), a refresh cover over it for expired, rejected or failed codes, and
// the status line under it. It keeps no state of its own: the login screen sets what to show.

#include "domain/auth/desktop_qr_login.h"

#include <QString>
#include <QWidget>

#include <optional>

class AppProgressSpinner;
class QLabel;
class QPushButton;

namespace orvane {

class QrLoginPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSquareSide = 200;
    static constexpr int kImageMargin = 8;

    explicit QrLoginPanel(QWidget* parent = nullptr);

    void setView(const std::optional<DesktopQrLoginChallenge>& challenge, const QString& status,
                 const QString& scannerNickname, const std::optional<QString>& errorText);

    // The status line for these values.
    static QString statusLine(const QString& status, const QString& scannerNickname, bool hasError,
                              bool hasChallenge);
    // Whether the refresh cover shows for a status.
    static bool showsRefreshCover(const QString& status);

    // What a user sees, for tests.
    QString statusText() const;
    bool statusIsRed() const;
    // The second line "打开手机端扫一扫", empty while hidden.
    QString hintText() const;
    bool isCoverShown() const;
    bool isSpinnerShown() const;
    bool isImageShown() const;
    QPushButton* refreshButton() const { return refreshButton_; }

signals:
    // "刷新二维码" was pressed.
    void refreshRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateStatusElision();

    QWidget* square_;
    QLabel* image_;
    AppProgressSpinner* spinner_;
    QWidget* cover_;
    QPushButton* refreshButton_;
    QLabel* status_;
    QLabel* hint_;
    QString fullStatus_;
    bool statusRed_ = false;
    bool hintVisible_ = false;
};

}  // namespace orvane
