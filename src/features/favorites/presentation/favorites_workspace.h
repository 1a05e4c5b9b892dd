#pragma once

// The favourites section: a sidebar with the search field and the nine categories with
// their counts, and a main pane with the chosen category's header and its cards. The
// favourites come from favoritesProvider; refreshing and removing reload it by invalidation.
// Removing asks first; a removal in flight ignores further clicks on its card.

#include "core/state/provider_container.h"
#include "domain/favorites/message_favorite.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class AppFailureState;

namespace orvane {

class FavoriteCategoryTile;
class FavoriteListModel;
class FavoriteListView;

class FavoritesWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 236;
    static constexpr int kHeaderHeight = 52;
    enum class Shown { Loading, Error, Empty, List };
    using Confirm = std::function<QCoro::Task<bool>(QWidget*, MessageFavorite)>;

    explicit FavoritesWorkspace(ProviderContainer& container, QWidget* parent = nullptr);
    ~FavoritesWorkspace() override;

    // Asks before a favourite is removed; tests answer for the user.
    Confirm confirmRemove;

    void chooseCategory(FavoriteCategory category);
    QCoro::Task<void> remove(MessageFavorite favorite);
    void refresh();

    // What a user sees.
    FavoriteCategory category() const { return category_; }
    QLineEdit* searchField() const { return search_; }
    QString tileText(FavoriteCategory category) const;  // label and count
    QString totalText() const;
    QString headerText() const;  // label and number shown
    QToolButton* refreshButton() const { return refresh_; }
    Shown shown() const { return shown_; }
    QString stateText() const;  // the error or empty text
    QPushButton* reloadButton() const;
    FavoriteListView* list() const { return list_; }
    QList<MessageFavorite> shownFavorites() const;

private:
    void redraw();
    void showState(Shown state);

    ProviderContainer& container_;
    FavoriteCategory category_ = FavoriteCategory::all;
    QString query_;
    AsyncValue<MessageFavoritePage> value_;
    QList<MessageFavorite> loaded_;  // the favourites last loaded; kept while a reload fails
    qint64 leftOut_ = 0;              // what the bounds of that load left out
    bool everLoaded_ = false;         // a load succeeded once: its counts stand beside a later failure
    QSet<QString> removing_;
    Shown shown_ = Shown::Loading;
    QLineEdit* search_;
    QMap<FavoriteCategory, FavoriteCategoryTile*> tiles_;
    QLabel* total_;
    QLabel* headerTitle_;
    QLabel* headerCount_;
    QToolButton* refresh_;
    QStackedWidget* body_;
    AppFailureState* failure_;
    QLabel* emptyIcon_;
    QLabel* emptyText_;
    FavoriteListModel* model_;
    FavoriteListView* list_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
