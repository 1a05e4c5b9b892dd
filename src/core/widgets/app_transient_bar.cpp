/*
 * Shows short messages as child widgets at the bottom of the window that holds a given widget.
 * Both entry points first drop any action bar still standing, then build a new bar, have place()
 * size and position it, and hand it back. They differ in how the bar ends: a plain one is deleted
 * by a timer, one with buttons by a click or by its successor. The object name is the only record
 * of a standing action bar, so creation and lookup must use the same constant.
 */
#include "core/widgets/app_transient_bar.h"

#include "core/errors/api_error_text.h"
#include "core/widgets/app_plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 16;
constexpr int kMaxWidth = 560;
const QString kActionBarName = QStringLiteral("appTransientActionBar");

// A bar that stays is replaced by the next one.
void dropStayingBars(QWidget* window) {
    // Only action bars carry this name; timed bars are left to their own timers. The search stops
    // at direct children, which is where showTransientActionBar puts them.
    for (QWidget* bar : window->findChildren<QWidget*>(kActionBarName, Qt::FindDirectChildrenOnly)) {
        // deleteLater waits for the event loop, so hiding first takes the old bar off the screen
        // at once.
        bar->hide();
        bar->deleteLater();
    }
}

void place(QWidget* window, QWidget* bar) {
    // A 1000-wide window gives min(560, 968) = 560 and x = 220; a 400-wide one gives 368 and x =
    // 16. The qMax keeps the width from going negative in a window narrower than both margins.
    const int width = qMin(kMaxWidth, qMax(0, window->width() - 2 * kSideMargin));
    bar->setFixedWidth(width);
    // The width must be fixed before this, because the height of wrapped text depends on it, and
    // the move below needs that height.
    bar->adjustSize();
    bar->move((window->width() - bar->width()) / 2, window->height() - bar->height() - kBottomMargin);
    bar->show();
    bar->raise();
}
}  // namespace

QWidget* showTransientBar(QWidget* context, const QString& text, const QColor& background, int visibleMs) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    dropStayingBars(window);
    // A bar says one short thing; the text is often a server's message.
    auto* bar = plainLabel(boundedErrorText(text), window);
    bar->setObjectName(QStringLiteral("appTransientBar"));
    bar->setWordWrap(true);
    bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // HexArgb keeps the colour's alpha: half-transparent red becomes #80ff0000.
    bar->setStyleSheet(QStringLiteral("QLabel#appTransientBar { background: %1; color: white; border-radius: 8px;"
                                      " padding: 12px 16px; font-size: 14px; }")
                           .arg(background.name(QColor::HexArgb)));
    place(window, bar);
    QPointer<QLabel> guard(bar);
    // With the bar as the timer's context, the callback is dropped if the window deletes the bar
    // first.
    QTimer::singleShot(visibleMs, bar, [guard] {
        if (guard) guard->deleteLater();
    });
    return bar;
}

QWidget* showTransientActionBar(QWidget* context, const QString& text, const QColor& background,
                                const QString& actionLabel, std::function<void()> action) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    dropStayingBars(window);
    auto* bar = new QWidget(window);
    bar->setObjectName(kActionBarName);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#appTransientActionBar { background: %1; border-radius: 8px; }"
                                      " QLabel { color: white; font-size: 14px; }"
                                      " QPushButton { color: white; background: transparent; border: none;"
                                      " font-size: 14px; font-weight: 600; padding: 4px 8px; }")
                           .arg(background.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 8, 8);
    auto* label = plainLabel(boundedErrorText(text), bar);
    label->setObjectName(QStringLiteral("appTransientBarText"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    auto* button = new QPushButton(actionLabel, bar);
    button->setObjectName(QStringLiteral("appTransientBarAction"));
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(button);
    auto* dismiss = new QPushButton(QStringLiteral("×"), bar);
    dismiss->setObjectName(QStringLiteral("appTransientBarDismiss"));
    dismiss->setToolTip(QStringLiteral("关闭"));
    dismiss->setCursor(Qt::PointingHandCursor);
    layout->addWidget(dismiss);
    // The bar is hidden before the action runs, so it is gone even if the action takes long or
    // shows another bar. Its deletion is deferred, which keeps this closure and the captured
    // action alive during the call. An empty action just closes the bar.
    QObject::connect(button, &QPushButton::clicked, bar, [bar, action = std::move(action)] {
        bar->hide();
        bar->deleteLater();
        if (action) action();
    });
    QObject::connect(dismiss, &QPushButton::clicked, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
    place(window, bar);
    return bar;
}
