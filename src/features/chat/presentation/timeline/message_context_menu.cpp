/*
 * Builds a popup menu whose rows are custom widgets instead of the style's own items. The
 * constructor turns the given entries into widget actions that carry label, action value and
 * destructive flag, and hands each one a row widget. A left click on a row triggers its action,
 * QMenu reports that through its triggered signal, and the constructor's handler closes the popup
 * and emits the chosen value. The label lists are read back from the same actions, so they follow
 * menu order.
 */
#include "features/chat/presentation/timeline/message_context_menu.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_window_compositing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWidgetAction>

namespace orvane {

namespace {
constexpr int kIconSize = 17;
constexpr int kIconGap = 8;
constexpr int kLabelPixelSize = 13;
constexpr int kEntryPadX = 12;
constexpr int kRadius = 8;
const QColor kIconGrey(0xFF525252);
// Written by the menu's constructor and read by destructiveLabels(); both must use this one key.
const char* const kDestructiveProperty = "destructive";

// There is no default label, so a compiler can warn when a new action lacks a case; a value
// outside the cases gets the circle.
char32_t iconFor(MessageAction action) {
    switch (action) {
        case MessageAction::Reply: return AppIcons::kReply;
        case MessageAction::Forward: return AppIcons::kForward;
        case MessageAction::React: return AppIcons::kSmile;
        case MessageAction::Copy: return AppIcons::kClipboardCheck;
        case MessageAction::CopyImage: return AppIcons::kImage;
        case MessageAction::Transcribe: return AppIcons::kMessageCircle;
        case MessageAction::Favorite: return AppIcons::kStar;
        case MessageAction::Save: return AppIcons::kFolder;
        case MessageAction::Recall: return AppIcons::kRefreshCw;
        case MessageAction::Pin: return AppIcons::kPin;
        case MessageAction::Report: return AppIcons::kCircleAlert;
        case MessageAction::Select: return AppIcons::kSquareCheck;
        case MessageAction::Delete: return AppIcons::kTrash;
    }
    return AppIcons::kCircle;
}

// One entry: a click anywhere on it picks its action.
class MenuEntry : public QWidget {
public:
    MenuEntry(QAction* action, const MessageMenuEntry& entry, const AppTheme& theme, QWidget* parent)
        : QWidget(parent), action_(action) {
        setObjectName(QStringLiteral("messageMenuEntry"));
        setAttribute(Qt::WA_Hover);
        // A plain QWidget subclass paints no style sheet background without this attribute, so the
        // hover tint would not show.
        setAttribute(Qt::WA_StyledBackground);
        setFixedHeight(MessageContextMenu::kEntryHeight);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kEntryPadX, 0, kEntryPadX, 0);
        layout->setSpacing(kIconGap);
        auto* icon = new QLabel(this);
        // Rendered at the screen's pixel ratio, so the icon stays sharp on a scaled display.
        icon->setPixmap(AppIcon::pixmap(iconFor(entry.action), kIconSize, entry.destructive ? theme.colors().error : kIconGrey,
                                        devicePixelRatioF()));
        icon->setFixedSize(kIconSize, kIconSize);
        layout->addWidget(icon);
        auto* label = new QLabel(entry.label, this);
        QFont font = theme.font(AppTextRole::BodyMedium);
        font.setPixelSize(kLabelPixelSize);
        label->setFont(font);
        const QColor ink = entry.destructive ? theme.colors().error : theme.colors().onSurface;
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name()));
        layout->addWidget(label, 1);
        QColor hover = theme.colors().onSurface;
        // An alpha of 0.06 is about 15 of 255, so the colour must be written as HexArgb (starting
        // #0f); the plain name() form would drop the alpha and give a solid hover.
        hover.setAlphaF(0.06);
        setStyleSheet(QStringLiteral("QWidget#messageMenuEntry { background: transparent; border-radius: 4px; }"
                                     " QWidget#messageMenuEntry:hover { background: %1; }")
                          .arg(hover.name(QColor::HexArgb)));
    }

protected:
    // Acts on release, and only inside the row, so dragging off before letting go cancels the
    // click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        event->accept();
        action_->trigger();
    }

private:
    QAction* action_;
};
}  // namespace

MessageContextMenu::MessageContextMenu(const std::vector<MessageMenuEntry>& entries, const AppTheme& theme,
                                       QWidget* parent)
    : QMenu(parent) {
    setObjectName(QStringLiteral("messageContextMenu"));
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    // Rounded corners need the window system to blend the window's transparent corners over
    // what lies beneath; without that they show black, and the menu keeps square corners.
    const bool composited = windowsComposited();
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint);
    setStyleSheet(QStringLiteral("QMenu#messageContextMenu { background: %1; border: 1px solid %2;"
                                 " border-radius: %3px; padding: 4px; }")
                      .arg(theme.colors().surface.name(), theme.colors().divider.name())
                      .arg(composited ? kRadius : 0));
    for (const MessageMenuEntry& entry : entries) {
        auto* action = new QWidgetAction(this);
        action->setText(entry.label);
        action->setData(int(entry.action));
        action->setProperty(kDestructiveProperty, entry.destructive);
        // The action takes ownership of its row widget, and the menu owns the action, so nothing
        // here is deleted by hand.
        action->setDefaultWidget(new MenuEntry(action, entry, theme, this));
        addAction(action);
    }
    // Triggering an action from a row's own mouse handler does not close the popup, hence the
    // explicit close. It comes before the signal, so a receiver that opens a dialog does not do so
    // under an open menu. The integer stored with setData is cast back to the enum here.
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        close();
        Q_EMIT chosen(MessageAction(action->data().toInt()));
    });
}

QStringList MessageContextMenu::labels() const {
    QStringList out;
    for (QAction* action : actions()) out << action->text();
    return out;
}

// Reads the stored flag rather than any colour, so the answer does not depend on the theme.
QStringList MessageContextMenu::destructiveLabels() const {
    QStringList out;
    for (QAction* action : actions())
        if (action->property(kDestructiveProperty).toBool()) out << action->text();
    return out;
}

}  // namespace orvane

#include "moc_message_context_menu.cpp"
