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
// Palette derivations are the exception: re-polishing a widget under a style sheet puts back the
// palette it had at the previous polish, so they are checked at every such event and set again
// only when the colour in force is not theirs (cheap, and quiet once it is).
class ThemeFollower final : public QObject {
public:
    explicit ThemeFollower(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QString::fromLatin1(kFollowerName));
        dark_ = AppTheme::isDarkFor(widget);
        widget->installEventFilter(this);
    }

    void set(const QByteArray& key, std::function<void(const AppTheme&)> apply, bool everyEvent) {
        dark_ = AppTheme::isDarkFor(widget_);
        const AppTheme& theme = dark_ ? AppTheme::dark() : AppTheme::light();
        for (Entry& entry : entries_) {
            if (entry.key == key) {
                entry.apply = std::move(apply);
                entry.everyEvent = everyEvent;
                run(entry.apply, theme);
                return;
            }
        }
        entries_.push_back(Entry{key, std::move(apply), everyEvent});
        run(entries_.back().apply, theme);
    }

    void remove(const QByteArray& key) {
        std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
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
        const bool changed = dark != dark_;
        dark_ = dark;
        const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
        // A derivation may add or replace entries; run over a snapshot of the keys.
        std::vector<QByteArray> keys;
        keys.reserve(entries_.size());
        for (const Entry& entry : entries_) {
            if (changed || entry.everyEvent) keys.push_back(entry.key);
        }
        for (const QByteArray& key : keys) {
            for (const Entry& entry : entries_) {
                if (entry.key != key) continue;
                auto apply = entry.apply;  // a copy: the entry may be replaced while running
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

    struct Entry {
        QByteArray key;
        std::function<void(const AppTheme&)> apply;
        bool everyEvent = false;
    };

    QWidget* widget_;
    bool dark_ = false;
    bool applying_ = false;
    std::vector<Entry> entries_;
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
    followerOf(widget, true)->set(key, std::move(apply), false);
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
    followerOf(widget, true)
        ->set(QByteArrayLiteral("palette:") + QByteArray::number(int(role)),
              [widget, role, tint = std::move(tint)](const AppTheme& theme) {
                  const QColor color = tint(theme);
                  QPalette palette = widget->palette();
                  bool same = palette.isBrushSet(QPalette::Active, role);
                  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                      same = same && palette.color(group, role) == color;
                  if (same) return;
                  palette.setColor(role, color);
                  widget->setPalette(palette);
              },
              true);
}
