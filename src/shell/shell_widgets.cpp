/*
 * Builds the shell's dialogs, menu rows, dividers and section placeholder. The two awaited dialogs
 * share makeDialog for the frame and text, add their buttons and suspend until the dialog ends.
 * Both kinds of menu row go through addRowAction, which ties a MenuRowWidget to a QWidgetAction: a
 * click closes the menu and triggers the action, and the action's signal schedules the caller's
 * callback on the event loop. ShellDivider remembers the last pointer position between mouse
 * events and reports horizontal drags as differences.
 */
#include "shell/shell_widgets.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_dialog_width.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace orvane {

namespace {

constexpr int kDialogWidth = kAppDialogMinimumWidth;
constexpr int kMenuRowHeight = 52;
constexpr qreal kMenuIconSize = 18;
constexpr qreal kMenuAvatarSize = 44;

// One clickable row inside a QMenu: a leading picture, the title over an optional subtitle,
// and an optional trailing mark.
class MenuRowWidget : public QWidget {
public:
    // `leading` and `trailing` arrive without a parent and are adopted here, so the row owns them.
    // `leading` must not be null; `trailing` may be.
    MenuRowWidget(QWidget* leading, const QString& title, const QString& subtitle, const QColor& ink, bool bold,
                  QWidget* trailing, QWidget* parent)
        : QWidget(parent) {
        // Without tracking, Qt sends move events only while a button is held. The row leaves moves
        // unhandled, so they pass on to the menu, which can then follow the pointer.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        const AppTheme& theme = AppTheme::of(parent);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 6, 18, 6);
        layout->setSpacing(12);
        leading->setParent(this);
        layout->addWidget(leading);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLabel = plainLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("menuRowTitle"));
        titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
        if (bold) {
            QFont font = titleLabel->font();
            font.setBold(true);
            titleLabel->setFont(font);
        }
        texts->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto* sub = plainLabel(subtitle, this);
            sub->setObjectName(QStringLiteral("menuRowSubtitle"));
            sub->setFont(theme.font(AppTextRole::BodySmall));
            setThemedTextColor(sub, &AppColors::onSurfaceVariant);
            texts->addWidget(sub);
        }
        layout->addLayout(texts, 1);
        if (trailing) {
            trailing->setParent(this);
            layout->addWidget(trailing);
        }
        // The 12 makes up for the 6 pixel margins above and below. A leading widget 44 high asks
        // for 56, more than the 52 of a row with a subtitle; one 18 high without a subtitle asks
        // for 30, so 40 wins.
        setMinimumHeight(qMax(leading->sizeHint().height() + 12, subtitle.isEmpty() ? 40 : kMenuRowHeight));
        setMinimumWidth(240);
    }
    std::function<void()> onClick;
    // The menu's entry for this row, whose turn as the menu's active entry the row shows.
    QPointer<QAction> action;

    // Drawn highlighted: the menu's active entry (moved by the arrow keys or the pointer),
    // else the row under the pointer while the menu has none.
    bool isHighlighted() const {
        // The cast gives null when the row does not sit directly in a menu, and the pointer alone
        // then decides.
        const auto* menu = qobject_cast<const QMenu*>(parentWidget());
        if (menu && menu->activeAction()) return action && menu->activeAction() == action;
        return underMouse();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!isHighlighted()) return;
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::of(this).colors().surfaceContainerHighest);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release inside the row, so a press can be called off by dragging away before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
};

void addRowAction(QMenu* menu, MenuRowWidget* row, const QString& title, std::function<void()> onChosen,
                  const QString& objectName) {
    auto* action = new QWidgetAction(menu);
    row->setObjectName(objectName);
    row->action = action;
    // The menu repaints its own item boxes when the active entry moves, but a row drawn by a
    // widget hears of it only through this.
    QObject::connect(menu, &QMenu::hovered, row, [row] { row->update(); });
    QPointer<QMenu> guard(menu);
    // The menu closes first and the action fires second. Triggering the action, not calling the
    // callback directly, gives a mouse click the same route as choosing the entry with the
    // keyboard.
    row->onClick = [guard, action] {
        if (guard) guard->close();
        action->trigger();
    };
    QObject::connect(action, &QAction::triggered, menu, [onChosen = std::move(onChosen)] {
        // The callback runs from the event loop, once the click or key handling has returned, so
        // it may open a dialog. The timer holds its own copy and has no context object, so the
        // call still comes if the menu is deleted meanwhile.
        if (onChosen) QTimer::singleShot(0, onChosen);
    });
    action->setText(plainActionText(title));
    // Passes ownership of the row to the action. It has to come before addAction, because the menu
    // asks the action for its widget as it is added.
    action->setDefaultWidget(row);
    menu->addAction(action);
}

// The dialog deletes itself on closing, so callers must not touch it after awaiting it. Its layout
// is a QVBoxLayout, which the button code relies on when it casts.
QDialog* makeDialog(QWidget* context, const QString& title, const QString& text) {
    auto* dialog = new QDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(kDialogWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    auto* heading = plainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(AppTheme::of(dialog).font(AppTextRole::TitleLarge));
    layout->addWidget(heading);
    auto* body = plainLabel(text, dialog);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    layout->addWidget(body);
    return dialog;
}

QHBoxLayout* addButtonRow(QDialog* dialog) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    return row;
}

}  // namespace

// The strings are taken by value so that the coroutine frame holds its own copies; a reference
// could dangle while the dialog is open.
QCoro::Task<bool> askConfirmation(QWidget* context, QString title, QString text, QString confirmText, bool danger) {
    QDialog* dialog = makeDialog(context, title, text);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = new QPushButton(confirmText, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // Enter presses this button unless another push button has the focus; Escape rejects the
    // dialog, like the cancel button.
    confirm->setDefault(true);
    static_cast<QVBoxLayout*>(dialog->layout())
        ->addLayout(makeDialogButtonRow(cancel, confirm, danger ? DialogConfirm::Destructive : DialogConfirm::Normal));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// The result is dropped, since the button and Escape mean the same here.
QCoro::Task<void> showMessageDialog(QWidget* context, QString title, QString text, QString buttonText) {
    QDialog* dialog = makeDialog(context, title, text);
    auto* row = addButtonRow(dialog);
    auto* close = new QPushButton(buttonText, dialog);
    close->setDefault(true);
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    co_await awaitDialog(dialog);
}

void addMenuRow(QMenu* menu, char32_t icon, const QString& title, const QString& subtitle,
                std::function<void()> onChosen, bool danger, const QString& objectName) {
    const AppTheme& theme = AppTheme::of(menu);
    auto* glyph = new AppIcon(icon, kMenuIconSize, danger ? theme.colors().error : theme.colors().primary);
    auto* row = new MenuRowWidget(glyph, title, subtitle, danger ? theme.colors().error : theme.colors().onSurface, false,
                                  nullptr, menu);
    addRowAction(menu, row, title, std::move(onChosen), objectName);
}

void addMenuProfileRow(QMenu* menu, const QString& title, const QString& subtitle, const QString& avatarName,
                       const QString& avatarUrl, std::function<void()> onChosen, const QString& objectName) {
    const AppTheme& theme = AppTheme::of(menu);
    auto* avatar = new AppAvatar(avatarName, avatarUrl, kMenuAvatarSize, theme.colors().primary, false);
    avatar->setObjectName(QStringLiteral("menuRowAvatar"));
    followThemeColor(avatar, &AppColors::primary);
    auto* chevron = new AppIcon(AppIcons::kChevronRight, kMenuIconSize, theme.colors().onSurfaceVariant);
    chevron->setObjectName(QStringLiteral("menuRowChevron"));
    auto* row = new MenuRowWidget(avatar, title, subtitle, theme.colors().onSurface, true, chevron, menu);
    addRowAction(menu, row, title, std::move(onChosen), objectName);
}

// ---- divider ----

ShellDivider::ShellDivider(int width, LineAt line, std::function<void(double)> onDrag, QWidget* parent)
    : QWidget(parent), line_(line), onDrag_(std::move(onDrag)) {
    setFixedWidth(width);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
}

// A strip 9 wide draws its one pixel line at x 4 for Centre and at x 8 for Right; the rest of the
// width only widens the area that can be grabbed.
void ShellDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppColors& c = AppTheme::of(this).colors();
    const int x = line_ == LineAt::Centre ? width() / 2 : width() - 1;
    painter.fillRect(QRect(x, 0, 1, height()), isHighlighted() ? c.primary : c.divider);
}

void ShellDivider::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ShellDivider::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void ShellDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Global coordinates are used because the strip itself may move while it is dragged, which
    // would shift local ones.
    lastX_ = event->globalPosition().x();
    update();
}

void ShellDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const double x = event->globalPosition().x();
    // A press at 500 followed by moves to 506 and 503 reports +6 and then -3, so the receiver has
    // to add the steps up. A purely vertical move gives 0 and is not reported.
    const double delta = x - lastX_;
    lastX_ = x;
    if (delta != 0 && onDrag_) onDrag_(delta);
}

void ShellDivider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    update();
}

// ---- placeholder ----

SectionPlaceholder::SectionPlaceholder(char32_t icon, const QString& name, QWidget* parent)
    : QWidget(parent), name_(name) {
    setObjectName(QStringLiteral("sectionPlaceholder"));
    const AppTheme& theme = AppTheme::of(parent);
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    layout->addStretch(1);
    auto* glyph = new AppIcon(icon, 48, theme.colors().onSurfaceVariant.lighter(130), this);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* title = plainLabel(name, this);
    title->setObjectName(QStringLiteral("sectionPlaceholderTitle"));
    title->setFont(theme.font(AppTextRole::TitleLarge));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* note = plainLabel(QStringLiteral("此页面即将推出"), this);
    note->setAlignment(Qt::AlignCenter);
    setThemedTextColor(note, &AppColors::onSurfaceVariant);
    layout->addWidget(note);
    layout->addStretch(1);
}

}  // namespace orvane

#include "moc_shell_widgets.cpp"
