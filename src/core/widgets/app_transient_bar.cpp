#include "core/widgets/app_transient_bar.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {
constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 16;
constexpr int kMaxWidth = 560;
}  // namespace

QWidget* showTransientBar(QWidget* context, const QString& text, const QColor& background, int visibleMs) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    auto* bar = new QLabel(text, window);
    bar->setObjectName(QStringLiteral("appTransientBar"));
    bar->setWordWrap(true);
    bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setStyleSheet(QStringLiteral("QLabel#appTransientBar { background: %1; color: white; border-radius: 8px;"
                                      " padding: 12px 16px; font-size: 14px; }")
                           .arg(background.name(QColor::HexArgb)));
    const int width = qMin(kMaxWidth, qMax(0, window->width() - 2 * kSideMargin));
    bar->setFixedWidth(width);
    bar->adjustSize();
    bar->move((window->width() - bar->width()) / 2, window->height() - bar->height() - kBottomMargin);
    bar->show();
    bar->raise();
    QPointer<QLabel> guard(bar);
    QTimer::singleShot(visibleMs, bar, [guard] {
        if (guard) guard->deleteLater();
    });
    return bar;
}
