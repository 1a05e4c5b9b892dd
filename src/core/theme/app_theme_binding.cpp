#include "core/theme/app_theme_binding.h"

#include <QEvent>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

constexpr auto kFollowerName = "orvaneThemeFollower";

// Child of the widget it follows, so it goes with it. Watches the events Qt sends when the
// palette or style sheet in force may have changed and re-runs the derivations only when the
// variant really changed: the derivations set style sheets, which send the same events again.
class ThemeFollower final : public QObject {
public:
    explicit ThemeFollower(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QString::fromLatin1(kFollowerName));
        dark_ = AppTheme::isDarkFor(widget);
        widget->installEventFilter(this);
    }

    void set(const QByteArray& key, std::function<void(const AppTheme&)> apply) {
        dark_ = AppTheme::isDarkFor(widget_);
        const AppTheme& theme = dark_ ? AppTheme::dark() : AppTheme::light();
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(apply);
                run(entry.second, theme);
                return;
            }
        }
        entries_.emplace_back(key, std::move(apply));
        run(entries_.back().second, theme);
    }

    void remove(const QByteArray& key) {
        std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && !applying_) {
            switch (event->type()) {
                case QEvent::PaletteChange:
                case QEvent::ApplicationPaletteChange:
                case QEvent::StyleChange:
                case QEvent::ParentChange:
                case QEvent::Show: refresh(); break;
                default: break;
            }
        }
        return false;
    }

private:
    void refresh() {
        const bool dark = AppTheme::isDarkFor(widget_);
        if (dark == dark_) return;
        dark_ = dark;
        const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
        // A derivation may add or replace entries; run over a snapshot of the keys.
        std::vector<QByteArray> keys;
        keys.reserve(entries_.size());
        for (const auto& entry : entries_) keys.push_back(entry.first);
        for (const QByteArray& key : keys) {
            for (auto& entry : entries_) {
                if (entry.first != key) continue;
                auto apply = entry.second;  // a copy: the entry may be replaced while running
                run(apply, theme);
                break;
            }
        }
    }

    void run(const std::function<void(const AppTheme&)>& apply, const AppTheme& theme) {
        if (!apply) return;
        const bool was = applying_;
        applying_ = true;
        apply(theme);
        applying_ = was;
    }

    QWidget* widget_;
    bool dark_ = false;
    bool applying_ = false;
    std::vector<std::pair<QByteArray, std::function<void(const AppTheme&)>>> entries_;
};

ThemeFollower* followerOf(QWidget* widget, bool create) {
    for (QObject* child : widget->children()) {
        if (child->objectName() == QLatin1String(kFollowerName)) {
            if (auto* follower = dynamic_cast<ThemeFollower*>(child)) return follower;
        }
    }
    return create ? new ThemeFollower(widget) : nullptr;
}

}  // namespace

void followTheme(QWidget* widget, const QByteArray& key, std::function<void(const AppTheme&)> apply) {
    if (!widget) return;
    followerOf(widget, true)->set(key, std::move(apply));
}

void unfollowTheme(QWidget* widget, const QByteArray& key) {
    if (!widget) return;
    if (ThemeFollower* follower = followerOf(widget, false)) follower->remove(key);
}

void setThemedStyleSheet(QWidget* widget, std::function<QString(const AppTheme&)> build) {
    if (!widget || !build) return;
    followTheme(widget, QByteArrayLiteral("styleSheet"), [widget, build = std::move(build)](const AppTheme& theme) {
        const QString sheet = build(theme);
        if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
    });
}

void setThemedTextColor(QWidget* widget, QColor AppColors::*role, const QString& extra) {
    setThemedStyleSheet(widget, [role, extra](const AppTheme& theme) {
        const QColor& value = theme.colors().*role;
        const QString color =
            QStringLiteral("color: %1;").arg(value.name(value.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
        return extra.isEmpty() ? color : color + QLatin1Char(' ') + extra;
    });
}

void setThemedPaletteColor(QWidget* widget, QPalette::ColorRole role, ThemeTint tint) {
    if (!widget || !tint) return;
    followTheme(widget, QByteArrayLiteral("palette:") + QByteArray::number(int(role)),
                [widget, role, tint = std::move(tint)](const AppTheme& theme) {
                    QPalette palette = widget->palette();
                    const QColor color = tint(theme);
                    if (palette.color(role) == color && palette.isBrushSet(QPalette::Active, role)) return;
                    palette.setColor(role, color);
                    widget->setPalette(palette);
                });
}
