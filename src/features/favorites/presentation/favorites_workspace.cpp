/*
 * Shows the favourites screen: a sidebar with search, category tiles and the total, beside a
 * header and a stack of four pages for loading, failure, empty and list. Loaded favourites arrive
 * through one watch on favoritesProvider and are kept in loaded_; category and search only filter
 * that copy, without a request. Each change ends in redraw, which works out counts, texts and the
 * visible page afresh from the stored state. Removing runs as a coroutine that asks, sends the
 * request and then invalidates the provider, so the shorter list comes back through the same
 * watch.
 */
#include "features/favorites/presentation/favorites_workspace.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_failure_state.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_progress_spinner.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/favorites/data/favorites_repository.h"
#include "features/favorites/presentation/favorite_list.h"
#include "features/favorites/presentation/favorite_rules.h"
#include "features/providers/state_providers.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kTileHeight = 40;
constexpr int kTileIcon = 28;
constexpr int kSideInset = 16;

}  // namespace

// One category of the sidebar: its glyph in a small rounded square, its label and its count;
// the chosen one tinted, with an accent bar at its left edge.
class FavoriteCategoryTile : public QWidget {
public:
    FavoriteCategoryTile(FavoriteCategory category, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), category_(category), onTap_(std::move(onTap)) {
        setFixedHeight(kTileHeight);
        setCursor(Qt::PointingHandCursor);
        // Has Qt repaint the tile when the mouse enters and leaves, which the underMouse() test in
        // paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }
    // A negative count shows none (the favourites could not be loaded).
    void set(int count, bool chosen) {
        // redraw sets all the tiles on every keystroke in the search; those that did not change
        // skip the repaint.
        if (count == count_ && chosen == chosen_) return;
        count_ = count;
        chosen_ = chosen;
        update();
    }
    // The label and count are painted and not held in a child widget, so this gives the same
    // content as text.
    QString text() const {
        return count_ < 0 ? favoriteCategoryLabel(category_)
                          : favoriteCategoryLabel(category_) + u' ' + QString::number(count_);
    }

protected:
    // The background comes first, then the glyph's square, centred at (40 - 28) / 2 = 6 from the
    // top, then the label from 16 + 28 + 10 = 54, then the count at the right. The chosen tint
    // wins over the hover.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = AppTheme::of(this);
        const AppColors& colors = theme.colors();
        if (chosen_) {
            painter.fillRect(rect(), withAlpha(colors.primary, 0.10));
            painter.fillRect(QRect(0, 0, 3, height()), colors.primary);
        } else if (underMouse()) {
            painter.fillRect(rect(), colors.surfaceContainerHighest);
        }
        const QColor accent = chosen_ ? colors.primary : colors.onSurfaceVariant;
        const QRectF icon(kSideInset, (height() - kTileIcon) / 2.0, kTileIcon, kTileIcon);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(accent, 0.12));
        painter.drawRoundedRect(icon, 7, 7);
        AppIcon::paint(painter, icon, favoriteCategoryIcon(category_), 15, accent);
        QFont label = theme.font(AppTextRole::BodyMedium);
        label.setWeight(chosen_ ? QFont::DemiBold : QFont::Normal);
        painter.setFont(label);
        painter.setPen(colors.onSurface);
        const int left = int(icon.right()) + 10;
        painter.drawText(QRect(left, 0, width() - left - 48, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         favoriteCategoryLabel(category_));
        if (count_ < 0) return;
        painter.setFont(theme.font(AppTextRole::BodySmall));
        painter.setPen(accent);
        painter.drawText(QRect(width() - kSideInset - 40, 0, 40, height()), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(count_));
    }
    // Acts on release, and only inside the tile, so dragging off it before letting go cancels the
    // tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    FavoriteCategory category_;
    std::function<void()> onTap_;
    // Differs from the -1 that redraw passes for unknown counts, so the first call of set is never
    // taken for unchanged.
    int count_ = -2;  // none drawn yet
    bool chosen_ = false;
};

// Builds every widget first and starts the watch last: its callback runs during the constructor
// and calls redraw, which touches the tiles, labels, stack and model.
FavoritesWorkspace::FavoritesWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("favoritesWorkspace"));
    // The default question before a removal. remove() calls it through this member, so another one
    // can be put in its place.
    confirmRemove = [](QWidget* context, MessageFavorite) {
        return confirmCompanyAction(context, QStringLiteral("取消收藏"), true,
                                    QStringLiteral("取消收藏后，这条收藏将从列表中移除。"),
                                    QStringLiteral("取消收藏"));
    };
    const AppTheme& theme = AppTheme::of(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("收藏"), sidebar);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme.font(AppTextRole::TitleMedium));
    title->setContentsMargins(kSideInset, 16, kSideInset, 10);
    side->addWidget(title);
    search_ = new QLineEdit(sidebar);
    search_->setObjectName(QStringLiteral("favoritesSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索收藏"));
    QAction* searchIcon = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The icon is a picture drawn in one colour, so it has to be made anew whenever the theme
    // changes; the empty QIcon above only reserves its place.
    followTheme(search_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& t) {
        searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 16, t.colors().onSurfaceVariant));
    });
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(kSideInset - 4, 0, kSideInset - 4, 12);
    searchBox->addWidget(search_);
    side->addLayout(searchBox);
    // Filters what is already loaded on every change of the text.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        redraw();
    });
    side->addWidget(companyDivider(sidebar));
    auto* scroll = new QScrollArea(sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* tileBox = new QWidget(scroll);
    auto* tiles = new QVBoxLayout(tileBox);
    tiles->setContentsMargins(0, 6, 0, 6);
    tiles->setSpacing(2);
    // `category` is captured by value, so that each tile keeps its own after the loop has moved
    // on.
    for (const FavoriteCategory category : kFavoriteCategories) {
        auto* tile = new FavoriteCategoryTile(category, [this, category] { chooseCategory(category); }, tileBox);
        tiles_.insert(category, tile);
        tiles->addWidget(tile);
    }
    tiles->addStretch();
    scroll->setWidget(tileBox);
    side->addWidget(scroll, 1);
    total_ = new QLabel(sidebar);
    total_->setTextFormat(Qt::PlainText);
    total_->setObjectName(QStringLiteral("favoritesTotal"));
    total_->setWordWrap(true);
    total_->setContentsMargins(kSideInset, 10, kSideInset, 14);
    total_->setFont(theme.font(AppTextRole::BodySmall));
    side->addWidget(total_);
    layout->addWidget(sidebar);
    auto* rule = new QWidget(this);
    rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    setThemedPaletteColor(rule, QPalette::Window, [](const AppTheme& t) { return t.colors().divider; });
    layout->addWidget(rule);

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    auto* header = new QWidget(main);
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 12, 0);
    headerLayout->setSpacing(8);
    headerTitle_ = new QLabel(header);
    headerTitle_->setTextFormat(Qt::PlainText);
    headerTitle_->setFont(theme.font(AppTextRole::TitleMedium));
    headerCount_ = new QLabel(header);
    headerCount_->setTextFormat(Qt::PlainText);
    headerCount_->setFont(theme.font(AppTextRole::BodySmall));
    refresh_ = new QToolButton(header);
    refresh_->setObjectName(QStringLiteral("favoritesRefresh"));
    AppIcon::setThemedIcon(refresh_, AppIcons::kRefreshCw, 16, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    refresh_->setToolTip(QStringLiteral("刷新收藏"));
    refresh_->setAutoRaise(true);
    connect(refresh_, &QToolButton::clicked, this, [this] { refresh(); });
    headerLayout->addWidget(headerTitle_);
    headerLayout->addWidget(headerCount_);
    headerLayout->addStretch();
    headerLayout->addWidget(refresh_);
    mainLayout->addWidget(header);
    mainLayout->addWidget(companyDivider(main));

    // The pages are added as spinner, failure, empty, list. showState uses the state's number as
    // the page index, so this order and the values of Shown must change together.
    body_ = new QStackedWidget(main);
    auto* loading = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new AppProgressSpinner(24, 2, std::nullopt, loading), 0, Qt::AlignCenter);
    body_->addWidget(loading);

    failure_ = new AppFailureState(QStringLiteral("重新加载"), body_);
    failure_->setAction([this] { refresh(); });
    body_->addWidget(failure_);

    auto* emptyBox = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(emptyBox);
    emptyLayout->addStretch();
    emptyIcon_ = new QLabel(emptyBox);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyText_ = new QLabel(emptyBox);
    emptyText_->setTextFormat(Qt::PlainText);
    emptyText_->setAlignment(Qt::AlignCenter);
    setThemedPaletteColor(emptyText_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    body_->addWidget(emptyBox);

    auto api = container_.read(apiClientProvider);
    model_ = new FavoriteListModel(
        [api](const QString& path) { return api ? api->resolveRemoteUrl(path) : path; }, this);
    list_ = new FavoriteListView(model_, body_);
    list_->setObjectName(QStringLiteral("favoritesList"));
    // The row counts in the filtered list the model shows, not in loaded_. It is turned into a
    // favourite at once, because a redraw may give the same row to another one.
    connect(list_, &FavoriteListView::removeRequested, this, [this](int row) {
        if (row < model_->favorites().size())
            fireAndForget(remove(model_->favorites()[row]), QStringLiteral("FavoritesWorkspace.remove"));
    });
    body_->addWidget(list_);
    mainLayout->addWidget(body_, 1);
    layout->addWidget(main, 1);

    subscriptions_.push_back(
        container_.watch(favoritesProvider, this, [this](const AsyncValue<MessageFavoritePage>& value) {
            // Merges the new value into value_, which redraw reads; when the call answers false,
            // the screen stays as it is.
            if (!takeCompanyLoad(value_, value)) return;
            // Only a page without an error replaces the stored favourites. A failed reload leaves
            // loaded_, leftOut_ and so the sidebar's counts at the last good page, and
            // everLoaded_, once set, stays set.
            if (const MessageFavoritePage* page = value_.valueOrNull(); page && !value_.hasError()) {
                loaded_ = page->items;
                leftOut_ = page->leftOut;
                everLoaded_ = true;
            }
            redraw();
        }));
    // The watch has drawn the screen with the current value already.
}

FavoritesWorkspace::~FavoritesWorkspace() = default;

// Needs no load: redraw filters loaded_ again for the new category.
void FavoritesWorkspace::chooseCategory(FavoriteCategory category) {
    category_ = category;
    redraw();
}

// Only marks the provider's value as outdated; the new page, or the failure, reaches the screen
// through the watch set up in the constructor.
void FavoritesWorkspace::refresh() { container_.invalidate(favoritesProvider); }

void FavoritesWorkspace::showState(Shown state) {
    shown_ = state;
    body_->setCurrentIndex(int(state));
}

// What the model was last given. While the spinner or the failure page shows, this can still be
// the previous list, since redraw leaves those branches without touching the model.
QList<MessageFavorite> FavoritesWorkspace::shownFavorites() const { return model_->favorites(); }

// Brings the whole screen in line with category_, query_, loaded_ and value_. The sidebar and
// header are set before a page is chosen, because the branches below return early and the counts
// must be right for every page.
void FavoritesWorkspace::redraw() {
    // One moment for both countFavorites and filterFavorites, so that a tile's count and its list
    // cannot disagree over a favourite at the edge of a time range.
    const QDateTime now = QDateTime::currentDateTime();
    // Until a page has arrived nothing is known (a first load still running, or failed, or
    // reloading after a failure): no count at all, never a zero.
    const bool countsKnown = everLoaded_;
    const FavoriteCategoryCounts counts = countFavorites(loaded_, now);
    // The tiles count all loaded favourites, whatever is typed in the search; only the header's
    // count follows the query.
    for (auto it = tiles_.begin(); it != tiles_.end(); ++it)
        it.value()->set(countsKnown ? counts[size_t(it.key())] : -1, it.key() == category_);
    QString total = QStringLiteral("共 ") + QString::number(loaded_.size()) + QStringLiteral(" 条收藏");
    if (leftOut_ > 0) total += QStringLiteral("\n另有 ") + QString::number(leftOut_) + QStringLiteral(" 条未加载");
    total_->setText(countsKnown ? total : QString());
    total_->setVisible(countsKnown);
    const QList<MessageFavorite> shown = filterFavorites(loaded_, category_, query_, now);
    headerTitle_->setText(favoriteCategoryLabel(category_));
    headerCount_->setText(countsKnown ? QString::number(shown.size()) : QString());
    // Tested before the error, so trying again after a failed first load shows the spinner and not
    // the old failure. Once a page has arrived, a reload skips this branch and the cards can stay
    // in view.
    if (!everLoaded_ && value_.isLoading()) {
        showState(Shown::Loading);
        return;
    }
    // Also taken when a reload fails after an earlier success: the failure page covers the list,
    // while the counts keep describing the last good page.
    if (value_.hasError()) {
        failure_->setText(companyErrorText(value_.error(), QStringLiteral("收藏加载失败，请稍后重试")));
        showState(Shown::Error);
        return;
    }
    // Neither an error nor a value yet: nothing can be listed, and calling it empty would be
    // wrong.
    if (!value_.hasValue()) {
        showState(Shown::Loading);
        return;
    }
    if (shown.isEmpty()) {
        // A query of blanks only does not count as searching, so the page names the category
        // instead, such as "暂无链接" for the links.
        const bool searching = !query_.trimmed().isEmpty();
        const char32_t glyph = searching ? AppIcons::kSearch : favoriteCategoryIcon(category_);
        emptyIcon_->setPixmap(AppIcon::pixmap(glyph, 40, withAlpha(AppTheme::of(this).colors().onSurfaceVariant, 0.5),
                                              devicePixelRatioF()));
        emptyText_->setText(searching ? QStringLiteral("没有找到相关收藏")
                                      : QStringLiteral("暂无") + favoriteCategoryLabel(category_));
        // The list is covered, but shownFavorites() reads the model, which would otherwise still
        // hold the previous cards.
        model_->setFavorites({});
        showState(Shown::Empty);
        return;
    }
    // Rebuilds the cards and then passes the busy ids on. removing_ lives here by id, so a card
    // that a filter hides and later shows again is still busy.
    model_->setFavorites(shown);
    model_->setRemoving(removing_);
    showState(Shown::List);
}

// A category without a tile gives "".
QString FavoritesWorkspace::tileText(FavoriteCategory category) const {
    return tiles_.contains(category) ? tiles_.value(category)->text() : QString();
}

QPushButton* FavoritesWorkspace::reloadButton() const { return failure_->button(); }

QString FavoritesWorkspace::totalText() const { return total_->text(); }

// Before the first page has arrived the count is empty, and the title stands alone without a
// trailing space.
QString FavoritesWorkspace::headerText() const {
    return headerCount_->text().isEmpty() ? headerTitle_->text()
                                          : headerTitle_->text() + u' ' + headerCount_->text();
}

// The message of the failure or empty page; the spinner and the list have none and give "".
QString FavoritesWorkspace::stateText() const {
    if (shown_ == Shown::Error) return failure_->text();
    if (shown_ == Shown::Empty) return emptyText_->text();
    return {};
}

// Takes the favourite by value, because the list it came from may be replaced while the coroutine
// waits. The order is: mark busy, ask, send, clear the mark, then report the failure or reload.
// The busy mark goes by favorite.id, while the request names the message by messageId and
// messageType.
QCoro::Task<void> FavoritesWorkspace::remove(MessageFavorite favorite) {
    if (removing_.contains(favorite.id)) co_return;  // no second request for the same card
    // The workspace can be destroyed during either wait. `self` turns null then, and it is tested
    // after each one before any member is touched.
    QPointer<FavoritesWorkspace> self(this);
    // Marked before the question is asked, so a second click while the dialog is open is refused
    // as well.
    removing_.insert(favorite.id);
    model_->setRemoving(removing_);
    // A local copy lives in the coroutine's frame until the answer is there, even if the member is
    // replaced meanwhile.
    auto confirm = confirmRemove;
    const bool confirmed = co_await callHeld(confirm, static_cast<QWidget*>(this), favorite);
    if (!self) co_return;
    // Declining has to clear the mark too, or the star would stay faded and ignore clicks.
    if (!confirmed) {
        removing_.remove(favorite.id);
        model_->setRemoving(removing_);
        co_return;
    }
    auto repository = container_.read(favoritesRepositoryProvider);
    // The exception is only stored in the handler, so that success and failure go through the same
    // check of `self` and the same clearing of the mark.
    std::exception_ptr failure;
    try {
        auto removing = repository->remove(favorite.messageId, favorite.messageType);
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the workspace gone there is nothing to show the outcome on: a failure is dropped, and
    // no reload is asked for from here.
    if (!self) co_return;
    removing_.remove(favorite.id);
    model_->setRemoving(removing_);
    // The favourite is still in loaded_, so after a failure its card remains and can be clicked
    // again.
    if (failure) {
        showCompanyErrorText(this, QStringLiteral("取消收藏失败：") + companyErrorText(failure));
        co_return;
    }
    // Nothing is taken out of loaded_ by hand. The card goes when the reloaded page arrives
    // without it, and the counts and total are worked out from the same page.
    refresh();
}

}  // namespace orvane

#include "moc_favorites_workspace.cpp"
