/*
 * Builds the parts a settings pane is assembled from and the dialog and transient bars that answer
 * its actions. A pane installs one frame, fills a PaneRows column and hands its body to setBody; a
 * spinner, a load failure and a reload go through setBody too, so one body is in the layout at a
 * time. Switches and rows don't store a changed setting: they report the tap through a callback,
 * and the pane builds new ones with the new value. Colors come from the theme, either through
 * themed style hooks or read at paint time.
 */
#include "features/account/presentation/settings_kit.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_dialog_width.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The header title, the rows and the section titles share this left inset so their edges line up.
// The error bar's style sheet repeats the 22 as a literal, so the two have to change together.
constexpr int kHeaderInset = 22;
// Applied as a minimum: a row whose subtitle wraps grows beyond it.
constexpr int kRowHeight = 56;
constexpr int kIconTile = 32;
// AppToggle::sizeHint in the header repeats 40 by 22 as literals, so a new size has to be set in
// both places.
constexpr int kToggleWidth = 40;
constexpr int kToggleHeight = 22;
constexpr int kSubtitleLines = 3;  // a row's second line wraps at most this far

// `ink` is a pointer to a member of AppColors: it names which color to use rather than carrying
// one theme's value. The font, in contrast, is read from the parent's theme once, here.
QLabel* styledLabel(const QString& text, QWidget* parent, AppTextRole role, QColor AppColors::*ink) {
    QLabel* label = plainLabel(text, parent);
    label->setFont(AppTheme::of(parent).font(role));
    setThemedTextColor(label, ink, QStringLiteral("background: transparent;"));
    return label;
}

// One line of server text (a device's name, a profile value) cut with an ellipsis to the room it
// gets: never wider than its window, never more than that line can show.
AppElidedLabel* styledLine(const QString& text, QWidget* parent, AppTextRole role, QColor AppColors::*ink) {
    auto* label = new AppElidedLabel({}, parent);
    label->setFont(AppTheme::of(parent).font(role));
    setThemedTextColor(label, ink, QStringLiteral("background: transparent;"));
    label->setFullText(text);
    return label;
}

}  // namespace

// ---- header and frame ----

SettingsPageHeader::SettingsPageHeader(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setObjectName(QStringLiteral("settingsPageHeader"));
    setFixedHeight(kHeight);
    layout_ = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the last pixel row, where paintEvent draws the
    // divider; of the 52 pixels, 51 are left for the content.
    layout_->setContentsMargins(kHeaderInset, 0, 16, 1);
    QLabel* label = styledLabel(title, this, AppTextRole::TitleLarge, &AppColors::onSurface);
    label->setObjectName(QStringLiteral("paneTitle"));
    layout_->addWidget(label);
    // The stretch takes the free width, so whatever setTrailing appends later ends up at the right
    // edge.
    layout_->addStretch(1);
}

// Appends after the stretch and makes the header the parent. A second call adds another control to
// the right of the first; it doesn't replace it.
void SettingsPageHeader::setTrailing(QWidget* trailing) { layout_->addWidget(trailing); }

void SettingsPageHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme& theme = AppTheme::of(this);
    // The surface is filled first because the divider is drawn over its last row, at y = 51 for a
    // height of 52.
    painter.fillRect(rect(), theme.colors().surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.colors().divider);
}

PaneFrame::PaneFrame(const QString& title, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new SettingsPageHeader(title, this);
    layout_->addWidget(header_);
    errorBar_ = plainLabel({}, this);
    errorBar_->setObjectName(QStringLiteral("paneErrorBar"));
    errorBar_->setWordWrap(true);
    // The colors are looked up inside the callback, from the theme it is given, so it holds no
    // color of the theme that was current at construction. The background is the error color at 8
    // % opacity.
    setThemedStyleSheet(errorBar_, [](const AppTheme& theme) {
        const AppColors& colors = theme.colors();
        return QStringLiteral("color: %1; background: %2; padding: 8px 22px;")
            .arg(colors.error.name(), withAlpha(colors.error, 0.08).name(QColor::HexArgb));
    });
    errorBar_->hide();
    layout_->addWidget(errorBar_);
    // An empty body from the start means body() has a widget to return before the first load.
    setBody(new QWidget(this));
}

// `body` has to be a new widget: passing the current one would schedule it for deletion and then
// put it back into the layout.
void PaneFrame::setBody(QWidget* body) {
    if (body_) {
        // Out of the tree at once, so nothing finds the old rows while their deletion waits.
        layout_->removeWidget(body_);
        // Hidden before it loses its parent, since a parentless widget counts as a window of its
        // own. The deletion is deferred because the call can come from inside the old body: a
        // click on the retry button may lead to a new body while that button is still emitting its
        // signal.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = body;
    body_->setParent(this);
    // Stretch 1 gives the body all the height the header and the error bar leave.
    layout_->addWidget(body_, 1);
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    body_->show();
}

void PaneFrame::showError(const QString& text) {
    errorBar_->setText(text);
    // A hidden label takes no room in the layout, so the body moves up when the text is cleared.
    errorBar_->setVisible(!text.isEmpty());
}

// isVisible also requires all ancestors to be shown, so this reads empty while the pane is off
// screen, even when an error text is set.
QString PaneFrame::errorText() const { return errorBar_->isVisible() ? errorBar_->text() : QString(); }

// Puts the message and a retry button in place of the body, centered by a stretch above and one
// below. Unlike showError, which leaves the rows in place, this discards them.
void PaneFrame::showFailure(const QString& text, const std::function<void()>& retry) {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("paneLoadError"));
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    QLabel* label = styledLabel(text, view, AppTextRole::BodyMedium, &AppColors::error);
    label->setObjectName(QStringLiteral("paneLoadErrorText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    auto* again = new QPushButton(QStringLiteral("重试"), view);
    again->setObjectName(QStringLiteral("paneRetry"));
    // `retry` is copied into the handler because the reference ends with this call. With `view` as
    // context, the connection goes away together with the view.
    QObject::connect(again, &QPushButton::clicked, view, [retry] { retry(); });
    column->addWidget(again, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setBody(view);
    // The failure view doesn't count as content. Were this left true, showAsync would return early
    // on the next reload and keep the old error on screen instead of the spinner.
    hasContent_ = false;
}

// Leaves hasContent_ alone; showAsync calls it just when that flag is false.
void PaneFrame::showSpinner() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("paneLoading"));
    auto* column = new QVBoxLayout(view);
    column->addWidget(new AppProgressSpinner(32, 2, std::nullopt, view), 0, Qt::AlignCenter);
    setBody(view);
}

// ---- rows ----

SettingsActionRow::SettingsActionRow(char32_t icon, const QString& title, const QString& subtitle, QWidget* trailing,
                                     std::function<void()> onTap, bool danger, QWidget* parent)
    : QWidget(parent), title_(title), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("settingsActionRow"));
    setMinimumHeight(kRowHeight);
    // Tests the member, not the parameter of nearly the same name, which has been moved from by
    // now.
    if (onTap_) setCursor(Qt::PointingHandCursor);
    const AppColors& colors = AppTheme::of(parent).colors();
    // Only the glyph's first color; the followTheme callback below picks it again from the theme
    // it is handed.
    const QColor accent = danger ? colors.error : colors.primary;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHeaderInset, 8, 16, 8);
    row->setSpacing(12);
    auto* tile = new QLabel(this);
    tile->setFixedSize(kIconTile, kIconTile);
    setThemedStyleSheet(tile, [danger](const AppTheme& theme) {
        const QColor tint = danger ? theme.colors().error : theme.colors().primary;
        return QStringLiteral("background: %1; border-radius: 8px;").arg(withAlpha(tint, 0.12).name(QColor::HexArgb));
    });
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new AppIcon(icon, 18, accent, tile);
    followTheme(glyph, QByteArrayLiteral("color"), [glyph, danger](const AppTheme& theme) {
        glyph->setColor(danger ? theme.colors().error : theme.colors().primary);
    });
    tileLayout->addWidget(glyph, 0, Qt::AlignCenter);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* titleLabel = styledLine(title, this, AppTextRole::BodyMedium, danger ? &AppColors::error : &AppColors::onSurface);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(titleLabel);
    // The label is made even for an empty subtitle and merely hidden, so that setSubtitle can fill
    // it later without touching the layout.
    subtitle_ = styledLabel(shownLines(subtitle, kSubtitleLines), this, AppTextRole::BodySmall, &AppColors::onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("rowSubtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // A trailing widget takes precedence over the chevron, and the row becomes its parent. With
    // neither a widget nor a tap action the right side stays empty, as in a row that only informs.
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    } else if (onTap_) {
        auto* chevron = new AppIcon(AppIcons::kChevronRight, 16, std::nullopt, this);
        followTheme(chevron, QByteArrayLiteral("color"), [chevron, danger](const AppTheme& theme) {
            chevron->setColor(danger ? theme.colors().error : theme.colors().onSurfaceVariant);
        });
        row->addWidget(chevron);
    }
}

// Gives the text as shown, after shownLines has limited it, which for a long subtitle may differ
// from what was passed in.
QString SettingsActionRow::subtitle() const { return subtitle_->text(); }

void SettingsActionRow::setSubtitle(const QString& subtitle) {
    // The same line limit as in the constructor, so an updated subtitle can't make the row taller
    // than an initial one could.
    subtitle_->setText(shownLines(subtitle, kSubtitleLines));
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SettingsActionRow::tap() {
    if (onTap_) onTap_();
}

void SettingsActionRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press even if the pointer has left it, so
    // the bounds test lets a user cancel by dragging off the row. A trailing button handles its
    // own clicks, and they don't count as a tap on the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void SettingsActionRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void SettingsActionRow::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void SettingsActionRow::paintEvent(QPaintEvent*) {
    // Hover is tracked for every row but painted only for those with a tap action, so a purely
    // informing row doesn't look clickable.
    if (!hovered_ || !onTap_) return;
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).colors().surfaceContainerHighest);
}

// The dash is stored in value_ itself, so value() returns "-" for an empty input, not an empty
// string.
ValueRow::ValueRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), value_(value.isEmpty() ? QStringLiteral("-") : value) {
    setObjectName(QStringLiteral("valueRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHeaderInset, 10, 22, 10);
    QLabel* name = styledLabel(label, this, AppTextRole::BodyMedium, &AppColors::onSurfaceVariant);
    name->setObjectName(QStringLiteral("valueLabel"));
    row->addWidget(name);
    // A server value (a signature of any length) is cut and elided to the room the row has,
    // right-aligned in it: a plain label would ask for the width of all of it.
    QLabel* shown = styledLine(value_, this, AppTextRole::BodyMedium, &AppColors::onSurface);
    shown->setObjectName(QStringLiteral("valueText"));
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stretch 1 gives the value all the width left by the label; the right alignment acts within
    // that width.
    row->addWidget(shown, 1);
}

AppToggle::AppToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent), value_(value) {
    setObjectName(QStringLiteral("appToggle"));
    setFixedSize(kToggleWidth, kToggleHeight);
    setCursor(Qt::PointingHandCursor);
    // Setting the accessible name once is enough, since value_ doesn't change during the toggle's
    // life.
    setAccessibleName(value ? QStringLiteral("开") : QStringLiteral("关"));
    connect(this, &QAbstractButton::clicked, this, [this, onChanged = std::move(onChanged)] {
        // value_ isn't flipped here. With value_ true, a click calls onChanged(false) and the
        // toggle goes on drawing "on" until its owner builds a new one, so a refused change needs
        // no undoing.
        if (onChanged) onChanged(!value_);
    });
}

void AppToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors& colors = AppTheme::of(this).colors();
    // Half a pixel is taken off each side: 40 by 22 becomes a track of 39 by 21 with its left edge
    // at 0.5 and its right edge at 39.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(value_ ? colors.primary : colors.outlineVariant);
    // Set before both shapes are drawn, so a disabled toggle dims its knob along with the track.
    if (!isEnabled()) painter.setOpacity(0.5);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps a gap of 2 all round: 21 - 4 = 17 across. Its left edge is at 39.5 - 17 - 2 =
    // 20.5 when on and at 0.5 + 2 = 2.5 when off.
    const qreal knob = track.height() - 4;
    const qreal x = value_ ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SwitchRow::SwitchRow(const QString& title, bool value, std::function<void(bool)> onChanged, const QString& subtitle,
                     QWidget* parent)
    : QWidget(parent), title_(title) {
    setObjectName(QStringLiteral("switchRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHeaderInset, 10, 22, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* name = styledLabel(title, this, AppTextRole::BodyMedium, &AppColors::onSurface);
    name->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(name);
    // No label is made without a subtitle; this row has no setter that could need one later.
    if (!subtitle.isEmpty()) {
        QLabel* sub = styledLabel(subtitle, this, AppTextRole::BodySmall, &AppColors::onSurfaceVariant);
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    // The callback moves into the toggle and the row keeps no copy. Callers disable the control
    // through toggle().
    toggle_ = new AppToggle(value, std::move(onChanged), this);
    row->addWidget(toggle_);
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    QLabel* label = styledLabel(text, parent, AppTextRole::LabelLarge, &AppColors::onSurfaceVariant);
    label->setObjectName(QStringLiteral("sectionTitle"));
    // The larger gap above than below ties the heading to the rows that follow it.
    label->setContentsMargins(kHeaderInset, 16, 0, 4);
    return label;
}

QWidget* paneDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Makes the widget paint the background that its style sheet sets.
    line->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(line, [](const AppTheme& theme) { return QStringLiteral("background: %1;").arg(theme.colors().divider.name()); });
    return line;
}

void makeTransparentScroll(QScrollArea* scroll) {
    // The content follows the viewport's width, so rows wrap and elide to fit instead of keeping a
    // width of their own. The selector below reaches two levels down: the viewport, then the
    // content widget.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The section paints the theme's background; the scroll area shows it through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
}

QWidget* scrollingColumn(QVBoxLayout** rows, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("paneScroll"));
    makeTransparentScroll(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);
    // The stretch stays the last item and keeps a short list at the top, so rows have to be
    // inserted before it rather than appended.
    column->addStretch(1);
    scroll->setWidget(content);
    *rows = column;
    return scroll;
}

// A short-lived builder: the widget belongs to `parent`, not to this object, and lives on after
// the PaneRows goes out of scope.
PaneRows::PaneRows(QWidget* parent) : body_(new QWidget(parent)) {
    auto* outer = new QVBoxLayout(body_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollingColumn(&column_, body_));
}

// at_ counts the items placed so far and is therefore the index of the stretch. The first row goes
// in at 0 and pushes the stretch to 1, the second goes in at 1. Spacings count as items too, which
// is why addSpacing advances it as well.
void PaneRows::add(QWidget* row) { column_->insertWidget(at_++, row); }

void PaneRows::addSpacing(int height) { column_->insertSpacing(at_++, height); }

// `pane` must not have a layout yet, since Qt doesn't install a second one on the same widget.
PaneFrame* installPaneFrame(QWidget* pane, const QString& title, const QString& objectName) {
    pane->setObjectName(objectName);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new PaneFrame(title, pane);
    layout->addWidget(frame);
    return frame;
}

QString paneActionError(const std::exception& error, const QString& fallback) {
    const QString text = actionErrorText(error);
    return text.isEmpty() ? fallback : text;
}

QString paneActionError(std::exception_ptr failure, const QString& fallback) {
    try {
        // Rethrowing is the way to get from the pointer back to a typed exception. A null pointer
        // skips it, and an exception not derived from std::exception lands in the empty handler;
        // both end in `fallback`.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return paneActionError(error, fallback);
    } catch (...) {
    }
    return fallback;
}

void showPaneNotice(QWidget* context, const QString& text) {
    showTransientBar(context, text, AppTheme::of(context).colors().notice);
}

void showPaneFailure(QWidget* context, const QString& text) {
    showTransientBar(context, text, AppTheme::of(context).colors().error);
}

PaneConfirm& paneConfirmOverride() {
    // One instance for the whole process, returned by reference so it can be assigned. An override
    // stays in force until it is set to an empty function.
    static PaneConfirm override;
    return override;
}

// The strings are taken by value because the coroutine outlives the caller's expression once it
// suspends.
QCoro::Task<bool> confirmPaneAction(QWidget* context, QString title, QString text, QString confirmText, bool danger) {
    if (const PaneConfirm& answer = paneConfirmOverride()) co_return answer(title, confirmText);
    // The dialog is a child of `context` and is destroyed with it, possibly while the answer is
    // awaited; the QPointer turns null then and the deleteLater below is skipped.
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("paneConfirm"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(kAppDialogMinimumWidth);
    auto* column = new QVBoxLayout(dialog);
    QLabel* heading = styledLabel(title, dialog, AppTextRole::TitleMedium, &AppColors::onSurface);
    column->addWidget(heading);
    QLabel* body = plainLabel(text, dialog);
    body->setWordWrap(true);
    column->addWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    auto* confirm = new QPushButton(confirmText, dialog);
    confirm->setDefault(true);
    styleDialogButtons(cancel, confirm, danger ? DialogConfirm::Destructive : DialogConfirm::Normal);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    // Only the confirming button calls accept(). Cancelling or pressing Escape ends in reject()
    // and gives false.
    co_return result == QDialog::Accepted;
}

}  // namespace orvane

#include "moc_settings_kit.cpp"
