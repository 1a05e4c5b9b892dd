/*
 * Builds the conversation side pane: a search row, a row of tabs and a stack showing a spinner, an
 * empty picture or the list. User input leaves through the callbacks, while lists, filter and
 * selection come in through the setters, which pass them to the model. The pane does not filter on
 * its own when the user types or picks a tab; rows change only when setFilter is called. The
 * model's rowsApplied leads to showContent, which picks the page from the loaded flag and the row
 * count. Mouse input on the rows is read in eventFilter, on the list's viewport.
 */
#include "shell/conversation_pane.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_uniform_list_view.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_popup_placement.h"
#include "core/widgets/app_progress_spinner.h"
#include "shell/conversation_row_painter.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSearchRowHeight = 48;
constexpr int kTabBarHeight = 36;
constexpr int kSpinnerSide = 20;
constexpr qreal kEmptyIconSize = 30;
constexpr qreal kSearchRowIconSize = 16;
constexpr int kSearchRowButtonSide = 28;
const QColor kAccent(0x0F, 0x62, 0xFE);
// Matched to kConversationTabKeys by position, so both lists need the same order and length: the
// constructor reads kTabLabels[i] for each key.
const QStringList kTabLabels{QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("@我"),
                             QStringLiteral("收藏")};

// The right-click menu's text for an action on a conversation.
QString contextMenuText(const Conversation& conversation, ConversationAction action) {
    // Pin and mute are toggles, so their text names what a click would do now: a pinned
    // conversation gets the text for unpinning.
    switch (action) {
    case ConversationAction::pin: return conversation.isPinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶会话");
    case ConversationAction::mute:
        return conversation.isMuted() ? QStringLiteral("取消免打扰") : QStringLiteral("消息免打扰");
    case ConversationAction::remove: return QStringLiteral("删除会话");
    }
    return {};
}

}  // namespace

ConversationPane::ConversationPane(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), model_(new ConversationListModel(this)) {
    setObjectName(QStringLiteral("conversationPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Search row.
    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(kSearchRowHeight);
    auto* searchLayout = new QHBoxLayout(searchRow);
    // Of the 48 pixels of height the top and bottom margins take 16, leaving 32: enough for the 28
    // pixel buttons.
    searchLayout->setContentsMargins(12, 8, 8, 8);
    searchLayout->setSpacing(4);
    search_ = new QLineEdit(searchRow);
    search_->setObjectName(QStringLiteral("conversationSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索会话、联系人、群组"));
    // The row is 48 high: a slimmer field than the forms' (same look, less padding).
    search_->setStyleSheet(QStringLiteral("QLineEdit { padding: 4px 8px; } QLineEdit:focus { padding: 3px 7px; }"));
    // The action starts with an empty icon; the theme callback below fills it in the theme's icon
    // colour.
    QAction* searchIcon = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    followTheme(search_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& theme) {
        searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 14, theme.iconColor()));
    });
    searchLayout->addWidget(search_, 1);
    clear_ = makeAppIconButton(AppIcons::kX, QStringLiteral("清除"), searchRow, kSearchRowIconSize, kSearchRowButtonSide);
    clear_->setObjectName(QStringLiteral("conversationSearchClear"));
    clear_->setVisible(false);
    searchLayout->addWidget(clear_);
    auto* global = makeAppIconButton(AppIcons::kSearch, QStringLiteral("全局搜索"), searchRow, kSearchRowIconSize, kSearchRowButtonSide);
    global->setObjectName(QStringLiteral("globalSearchButton"));
    searchLayout->addWidget(global);
    auto* refresh = makeAppIconButton(AppIcons::kRefreshCw, QStringLiteral("刷新"), searchRow, kSearchRowIconSize, kSearchRowButtonSide);
    refresh->setObjectName(QStringLiteral("conversationRefresh"));
    searchLayout->addWidget(refresh);
    layout->addWidget(searchRow);
    // The field keeps the text as typed; the callback gets it trimmed and lower-cased, the form
    // the filter expects, so "  Ann " is handed on as "ann". Text of blanks alone still shows the
    // clear button but reports an empty search.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        if (callbacks_.onSearch) callbacks_.onSearch(text.trimmed().toLower());
    });
    // Clearing fires textChanged, so the handler above hides this button and reports the empty
    // search; nothing more is needed here.
    connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });
    connect(global, &QToolButton::clicked, this, [this] {
        if (callbacks_.onGlobalSearch) callbacks_.onGlobalSearch();
    });
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (callbacks_.onRefresh) callbacks_.onRefresh();
    });

    // Tabs.
    auto* tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("conversationTabs"));
    tabBar->setFixedHeight(kTabBarHeight);
    // The selector names the bar's object, so the divider is drawn under the bar alone and not
    // around the buttons inside it.
    setThemedStyleSheet(tabBar, [](const AppTheme& theme) {
        return QStringLiteral("#conversationTabs { border-bottom: 1px solid %1; }").arg(theme.colors().divider.name());
    });
    auto* tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(8, 0, 8, 0);
    tabLayout->setSpacing(0);
    for (int i = 0; i < kConversationTabKeys.size(); ++i) {
        auto* tab = new QPushButton(kTabLabels[i], tabBar);
        tab->setObjectName(QStringLiteral("tab_") + kConversationTabKeys[i]);
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFixedHeight(kTabBarHeight);
        // The unchecked state carries a transparent underline of the same 2 pixels, so checking a
        // tab does not change the height left for its label.
        setThemedStyleSheet(tab, [](const AppTheme& theme) {
            return QStringLiteral(
                       // Square corners: the buttons' rounded ones would bend the underline away.
                       "QPushButton { border: none; border-bottom: 2px solid transparent; border-radius: 0px; "
                       "color: %1; font-weight: 500; padding: 0 8px; background: transparent; }"
                       "QPushButton:checked { border-bottom: 2px solid %2; color: %2; font-weight: bold; }")
                .arg(theme.colors().onSurfaceVariant.name(), kAccent.name());
        });
        const QString key = kConversationTabKeys[i];
        // A click toggles a checkable button, so clicking the current tab would switch it off; the
        // loop sets every tab from the key and so turns it on again. setChecked does not emit
        // clicked, so the loop cannot re-enter this handler.
        connect(tab, &QPushButton::clicked, this, [this, key] {
            for (auto* t : tabs_) t->setChecked(t->objectName() == QStringLiteral("tab_") + key);
            if (callbacks_.onTab) callbacks_.onTab(key);
        });
        tabs_.append(tab);
        tabLayout->addWidget(tab);
    }
    tabLayout->addStretch(1);
    // Matches the model, whose tab is "all" until setFilter is called.
    tabs_.first()->setChecked(true);
    layout->addWidget(tabBar);

    // Loading, empty and list.
    stack_ = new QStackedWidget(this);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new AppProgressSpinner(kSpinnerSide, 2, std::nullopt, loading), 0, Qt::AlignCenter);
    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("emptyConversations"));
    auto* emptyLayout = new QVBoxLayout(empty);
    auto* emptyIcon = new AppIcon(AppIcons::kMessageCircle, kEmptyIconSize, std::nullopt, empty);
    followTheme(emptyIcon, QByteArrayLiteral("color"), [emptyIcon](const AppTheme& theme) {
        emptyIcon->setColor(theme.colors().onSurfaceVariant.lighter(140));
    });
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignCenter);
    list_ = new AppUniformListView(stack_);
    list_->setObjectName(QStringLiteral("conversationList"));
    list_->setModel(model_);
    list_->setItemDelegate(new ConversationRowDelegate(list_));
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    // The selected row is the model's, set by conversation key through setSelectedKey, so the view
    // keeps no selection of its own.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row menu is opened from the right button's release in eventFilter, not from a context
    // menu event.
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    // An item view gets its mouse events on the viewport, so a filter on the list itself would
    // miss them.
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    // The order of adding fixes the page numbers used by setLoading, setFailed and showContent: 0
    // loading, 1 empty, 2 list.
    stack_->addWidget(loading);
    stack_->addWidget(empty);
    stack_->addWidget(list_);
    layout->addWidget(stack_, 1);
    connect(model_, &ConversationListModel::rowsApplied, this, &ConversationPane::showContent);
    showContent();
}

// Finds the button by its object name, "tab_" and the key; null for an unknown key.
QPushButton* ConversationPane::tabButton(const QString& key) const {
    for (auto* tab : tabs_) {
        if (tab->objectName() == QStringLiteral("tab_") + key) return tab;
    }
    return nullptr;
}

void ConversationPane::setLoading() {
    if (loaded_) return;  // a reload keeps the previous list
    content_ = Content::Loading;
    stack_->setCurrentIndex(0);
}

void ConversationPane::setFailed() {
    loaded_ = false;
    // The flag is already false, so a rowsApplied coming out of this call makes showContent pick
    // the spinner. The empty page is therefore set after it; the other way round the spinner would
    // cover it.
    model_->setConversations(QList<Conversation>());
    content_ = Content::Empty;
    stack_->setCurrentIndex(1);
}

void ConversationPane::setConversations(QList<Conversation> conversations) {
    // Set before the model gets the list, since showContent, run by rowsApplied, shows the spinner
    // as long as this is false.
    loaded_ = true;
    model_->setConversations(std::move(conversations));
}

// Checks the matching tab without calling onTab, as setChecked emits no clicked. A key without a
// button leaves all tabs unchecked. The search field's text is not touched.
void ConversationPane::setFilter(const QString& search, const QString& tab) {
    for (auto* t : tabs_) t->setChecked(t->objectName() == QStringLiteral("tab_") + tab);
    model_->setFilter(search, tab);
}

void ConversationPane::setSelectedKey(const std::optional<QString>& localKey) { model_->setSelectedKey(localKey); }

void ConversationPane::showContent() {
    if (!loaded_) {
        content_ = Content::Loading;
        stack_->setCurrentIndex(0);
        return;
    }
    // Counts the rows left after filtering, so a search without matches shows the same empty page
    // as an account with no conversations.
    content_ = model_->rowCount() == 0 ? Content::Empty : Content::List;
    stack_->setCurrentIndex(content_ == Content::Empty ? 1 : 2);
}

void ConversationPane::showContextMenu(int row, const QPoint& globalPos) {
    // A copy, because the menu stays open after this method returns and the list may change
    // meanwhile: the chosen action goes to the conversation that was clicked, not to whatever is
    // in that row by then.
    const Conversation conversation = model_->at(row);
    // Rows that offer nothing open no menu.
    const QList<ConversationAction> actions = offeredConversationActions(conversation);
    if (actions.isEmpty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("conversationContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (ConversationAction chosen : actions) {
        // Delete is set apart only when something stands above it; a row offering delete alone
        // gets no separator.
        if (chosen == ConversationAction::remove && !menu->isEmpty()) menu->addSeparator();
        QAction* action = menu->addAction(contextMenuText(conversation, chosen));
        QPointer<ConversationPane> self(this);
        connect(action, &QAction::triggered, this, [self, conversation, chosen] {
            // After the menu has closed.
            QTimer::singleShot(0, self, [self, conversation, chosen] {
                if (self && self->callbacks_.onAction) self->callbacks_.onAction(conversation, chosen);
            });
        });
    }
    // Comes after the actions are added, since the size hint used for placing the menu depends on
    // them. popup returns at once, without waiting for a choice.
    menu->popup(popupPositionInWindow(menu->sizeHint(), globalPos, this));
}

bool ConversationPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove: {
        const QPoint pos = event->type() == QEvent::MouseMove
                               ? static_cast<QMouseEvent*>(event)->position().toPoint()
                               : static_cast<QHoverEvent*>(event)->position().toPoint();
        const QModelIndex index = list_->indexAt(pos);
        // Off the rows, as in the space below the last one, no row is hovered. The event is not
        // consumed, so the list still handles it.
        model_->setHoveredRow(index.isValid() ? index.row() : -1);
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave: model_->setHoveredRow(-1); break;
    // One release does one thing, tried in this order: menu for the right button, then hover
    // action, avatar and opening for the left. Other buttons are left to the view.
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = list_->indexAt(pos);
        if (!index.isValid()) break;
        const QRect rect = list_->visualRect(index);
        // A copy, as at() returns a reference into the model's rows and a callback below may lead
        // to a new list.
        const Conversation conversation = model_->at(index.row());
        if (mouse->button() == Qt::RightButton) {
            showContextMenu(index.row(), mouse->globalPosition().toPoint());
            // Consumed even when the row offers no actions and no menu opened.
            return true;
        }
        if (mouse->button() != Qt::LeftButton) break;
        // Action spots count only on the hovered row; on any other row the same position falls
        // through to the avatar test or opens the conversation.
        if (index.row() == model_->hoveredRow()) {
            if (auto action = ConversationRowDelegate::hoverActionAt(conversation, rect, pos)) {
                if (callbacks_.onAction) callbacks_.onAction(conversation, *action);
                return true;
            }
        }
        const QString avatarUrl = ConversationListModel::avatarImageUrl(conversation);
        // Without an image to show, a click on the avatar opens the conversation like the rest of
        // the row.
        if (!avatarUrl.isEmpty() && ConversationRowDelegate::avatarRect(rect).contains(pos)) {
            if (callbacks_.onAvatar) callbacks_.onAvatar(avatarUrl);
            return true;
        }
        if (callbacks_.onOpen) callbacks_.onOpen(conversation);
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane

#include "moc_conversation_pane.cpp"
