#pragma once

// What every profile pane is built from: the frame with its 52-high header and error bar,
// the action, value and switch rows, the section title, and the loading views of a watched
// value (spinner while nothing is shown yet, the error with "重试", the previous content kept
// while it reloads).

#include "core/state/async_value.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

// The header bar: the title 22 in from the left in the large title style, an optional
// trailing control at the right, a divider line along its bottom.
class SettingsPageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    explicit SettingsPageHeader(const QString& title, QWidget* parent = nullptr);
    void setTrailing(QWidget* trailing);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QHBoxLayout* layout_;
};

// A pane: the header, a red error bar (hidden until a failure is shown) and the body.
class PaneFrame : public QWidget {
    Q_OBJECT
public:
    PaneFrame(const QString& title, QWidget* parent = nullptr);
    SettingsPageHeader* header() const { return header_; }
    // Replaces the body (the old one is deleted).
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // The failure of an action, in the pane's error bar; an empty text hides the bar.
    void showError(const QString& text);
    QString errorText() const;

    // The loading views of a watched value. `build` makes the content of a value; `retry`
    // invalidates the value.
    template <typename T>
    void showAsync(const AsyncValue<T>& value, const std::function<QWidget*(const T&)>& build,
                   const std::function<void()>& retry) {
        if (value.isReloading() && hasContent_) return;
        if (value.hasError() && !value.isLoading()) {
            showFailure(value.errorText(), retry);
        } else if (const T* loaded = value.valueOrNull()) {
            setBody(build(*loaded));
            hasContent_ = true;
        } else if (!hasContent_) {
            showSpinner();
        }
    }

private:
    void showFailure(const QString& text, const std::function<void()>& retry);
    void showSpinner();

    SettingsPageHeader* header_;
    QLabel* errorBar_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    bool hasContent_ = false;
};

// A row with a leading icon tile, a title, an optional subtitle and a trailing element (a
// chevron when it has a tap action and no element). Danger draws the tile and the title in
// the error red.
class SettingsActionRow : public QWidget {
    Q_OBJECT
public:
    SettingsActionRow(char32_t icon, const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
                      std::function<void()> onTap = {}, bool danger = false, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    bool tappable() const { return bool(onTap_); }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QLabel* subtitle_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// A label with its value right-aligned; an empty value shows "-".
class ValueRow : public QWidget {
    Q_OBJECT
public:
    ValueRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString value() const { return value_; }

private:
    QString value_;
};

// The on/off switch: it always shows the value it was given; a click asks for the other one.
class AppToggle : public QAbstractButton {
    Q_OBJECT
public:
    AppToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return value_; }
    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
};

// A title (and optional subtitle) with a switch at the right.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, bool value, std::function<void(bool)> onChanged, const QString& subtitle = {},
              QWidget* parent = nullptr);
    QString title() const { return title_; }
    AppToggle* toggle() const { return toggle_; }

private:
    QString title_;
    AppToggle* toggle_;
};

// A pane's scrolling body: rows added in order above the trailing stretch.
class PaneRows {
public:
    explicit PaneRows(QWidget* parent);
    QWidget* body() const { return body_; }
    void add(QWidget* row);
    void addSpacing(int height);

private:
    QWidget* body_;
    QVBoxLayout* column_ = nullptr;
    int at_ = 0;
};

// Makes a frame titled `title` the whole content of `pane`, named `objectName`.
PaneFrame* installPaneFrame(QWidget* pane, const QString& title, const QString& objectName);

// The small grey heading of a group of rows.
QLabel* sectionTitle(const QString& text, QWidget* parent);
// A thin divider line.
QWidget* paneDivider(QWidget* parent);
// A frameless, resizing scroll area that shows the background below it.
void makeTransparentScroll(QScrollArea* scroll);
// A scrolling column for a pane's rows; rows go into the returned layout.
QWidget* scrollingColumn(QVBoxLayout** rows, QWidget* parent = nullptr);

// The text an account pane shows for a failed action: the failure's own message (the
// server's refusal as it words it), else `fallback`.
QString paneActionError(const std::exception& error, const QString& fallback);
QString paneActionError(std::exception_ptr failure, const QString& fallback);

// The plain and the red transient bar of the panes.
void showPaneNotice(QWidget* context, const QString& text);
void showPaneFailure(QWidget* context, const QString& text);

// A modal question with "取消" and a confirming button, red when `danger`; true only for the
// confirming button. Screens under test replace it through `paneConfirmOverride`.
QCoro::Task<bool> confirmPaneAction(QWidget* context, QString title, QString text, QString confirmText, bool danger);
using PaneConfirm = std::function<bool(const QString& title, const QString& confirmText)>;
// Tests answer confirmations directly while it is set.
PaneConfirm& paneConfirmOverride();

}  // namespace orvane
