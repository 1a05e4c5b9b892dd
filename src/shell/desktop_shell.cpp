#include "shell/desktop_shell.h"

#include <algorithm>

#include "features/providers/state_providers.h"
#include "app/composition/sync_providers.h"
#include "core/errors/api_error_text.h"
#include "core/platform/desktop_shortcuts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_after_paint.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_modal_overlay.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"
#include "shell/application_rail.h"
#include "shell/chat_service_notices.h"
#include "shell/conversation_pane.h"
#include "shell/qr_code_scan.h"
#include "shell/shell_widgets.h"
#include "features/apps/presentation/app_chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/company/presentation/company_workspace_dialogs.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "features/search/presentation/search_workspace.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/share/presentation/share_link_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRailDividerWidth = 5;
constexpr int kConversationDividerWidth = 6;
constexpr qreal kEmptyChatIconSize = 72;

// The contacts feature's join-group dialog; whether a group was joined is not used here.
QCoro::Task<void> joinGroupDialog(ProviderContainer& container, QWidget* context) {
    co_await showJoinGroupDialog(container, context);
}

}  // namespace

DesktopShellHooks DesktopShellHooks::withDefaults(DesktopShellHooks hooks) {
    if (!hooks.upgradeCheck) hooks.upgradeCheck = [](QWidget*, ProviderContainer&) {};
    return hooks;
}

DesktopShell::DesktopShell(ProviderContainer& container, std::vector<ShellSection> sections, DesktopShellHooks hooks,
                           QWidget* parent)
    : QWidget(parent),
      container_(container),
      sections_(std::move(sections)),
      hooks_(DesktopShellHooks::withDefaults(std::move(hooks))) {
    setObjectName(QStringLiteral("desktopShell"));
    if (!hooks_.discoverCompany) {
        hooks_.discoverCompany = [&container](QWidget* context) { return showCompanyDiscoverDialog(context, container); };
    }
    if (!hooks_.joinGroup) {
        hooks_.joinGroup = [&container](QWidget* context) { return joinGroupDialog(container, context); };
    }
    if (!hooks_.globalSearch) {
        hooks_.globalSearch = [&container](QWidget* context) { return showGlobalSearchDialog(container, context); };
    }
    if (!hooks_.openShareDialog) {
        hooks_.openShareDialog = [&container](QWidget* context, QString code) {
            return showOpenShareDialogFor(container, context, std::move(code));
        };
    }
    if (!hooks_.myQrCode) {
        hooks_.myQrCode = [&container](QWidget* context) {
            return showShareLinkDialogFor(container, context, ShareOpener::myQrCode);
        };
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    notices_ = new ChatServiceNotices(container_, this);
    outer->addWidget(notices_);
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    outer->addLayout(layout, 1);

    QPointer<DesktopShell> self(this);
    ApplicationRail::Callbacks railCallbacks;
    railCallbacks.onMyQrCode = [self] {
        if (self) fireAndForget(callHeld(self->hooks_.myQrCode, self), QStringLiteral("my QR code"));
    };
    railCallbacks.onDiscoverCompany = [self] {
        if (self)
            fireAndForget(callHeld(self->hooks_.discoverCompany, self), QStringLiteral("discover company"));
    };
    railCallbacks.onJoinGroup = [self] {
        if (self) fireAndForget(callHeld(self->hooks_.joinGroup, self), QStringLiteral("join group"));
    };
    railCallbacks.onScan = [self] {
        if (self) fireAndForget(self->scanQrCode(), QStringLiteral("scan QR code"));
    };
    rail_ = new ApplicationRail(container_, sections_, std::move(railCallbacks), this);
    layout->addWidget(rail_);
    railDivider_ = new ShellDivider(kRailDividerWidth, ShellDivider::LineAt::Right, [this](double dx) {
        container_.holder(railWidthProvider)->controller().resizeBy(dx);
    }, this);
    layout->addWidget(railDivider_);

    body_ = new QStackedWidget(this);
    layout->addWidget(body_, 1);

    // The chats section.
    chatsPage_ = new QWidget(body_);
    chatsPage_->setObjectName(QStringLiteral("chatsSection"));
    auto* chatsLayout = new QHBoxLayout(chatsPage_);
    chatsLayout->setContentsMargins(0, 0, 0, 0);
    chatsLayout->setSpacing(0);
    ConversationPane::Callbacks paneCallbacks;
    paneCallbacks.onSearch = [this](const QString& text) {
        search_ = text;
        pane_->setFilter(search_, tab_);
    };
    paneCallbacks.onTab = [this](const QString& tab) {
        tab_ = tab;
        pane_->setFilter(search_, tab_);
    };
    paneCallbacks.onOpen = [this](const Conversation& conversation) {
        // A click's chat is built over a few turns as well: the frame that shows the selection
        // does not wait for it, and no block runs longer than a frame (in one block it took
        // 15-23 ms).
        QScopedValueRollback<bool> inSteps(openingInSteps_, true);
        openDetached(conversation);
    };
    paneCallbacks.onAction = [self](const Conversation& conversation, ConversationAction action) {
        if (self)
            fireAndForget(self->handleConversationAction(conversation, action), QStringLiteral("conversation action"));
    };
    paneCallbacks.onGlobalSearch = [self] {
        if (self) fireAndForget(callHeld(self->hooks_.globalSearch, self), QStringLiteral("global search"));
    };
    paneCallbacks.onRefresh = [this] {
        auto sync = [](std::shared_ptr<ChatRepository> chat) -> QCoro::Task<void> {
            try {
                co_await chat->syncConversations();
            } catch (...) {
                // The refresh button stays quiet; the list shows what the store holds.
            }
        };
        fireAndForget(sync(container_.read(chatRepositoryProvider)), QStringLiteral("conversation refresh"));
    };
    paneCallbacks.onAvatar = [self](const QString& url) {
        if (self) fireAndForget(showAvatarPreview(self, url), QStringLiteral("avatar preview"));
    };
    pane_ = new ConversationPane(std::move(paneCallbacks), chatsPage_);
    pane_->setFixedWidth(qRound(listWidth_));
    chatsLayout->addWidget(pane_);
    conversationDivider_ = new ShellDivider(kConversationDividerWidth, ShellDivider::LineAt::Centre,
                                            [this](double dx) { handleConversationResize(dx); }, chatsPage_);
    chatsLayout->addWidget(conversationDivider_);
    chatArea_ = new QStackedWidget(chatsPage_);
    chatArea_->setObjectName(QStringLiteral("chatArea"));
    noConversation_ = new QWidget(chatArea_);
    noConversation_->setObjectName(QStringLiteral("noConversationSelected"));
    auto* emptyLayout = new QVBoxLayout(noConversation_);
    auto* emptyIcon = new AppIcon(AppIcons::kMessageCircle, kEmptyChatIconSize, std::nullopt, noConversation_);
    followTheme(emptyIcon, QByteArrayLiteral("color"), [emptyIcon](const AppTheme& theme) {
        emptyIcon->setColor(theme.colors().onSurfaceVariant.lighter(150));
    });
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignCenter);
    chatArea_->addWidget(noConversation_);
    chatsLayout->addWidget(chatArea_, 1);
    body_->addWidget(chatsPage_);
    connect(pane_->model(), &ConversationListModel::rowsApplied, this, &DesktopShell::scheduleAutoOpen);

    // Every build keeps these alive while the shell is shown.
    guarded(QStringLiteral("shell services"), [this] {
        subscriptions_.push_back(container_.watch(incomingNotificationCoordinatorProvider, this, [](const auto&) {}));
        subscriptions_.push_back(container_.watch(workflowRealtimeSyncProvider, this, [](const auto&) {}));
        subscriptions_.push_back(container_.watch(groupAnnouncementSyncProvider, this, [](const auto&) {}));
        subscriptions_.push_back(container_.watch(peerRelationSyncProvider, this, [](const auto&) {}));
    });
    subscriptions_.push_back(
        container_.watch(desktopSectionProvider, this, [this](DesktopSection section) { showSection(section); }));
    subscriptions_.push_back(container_.watch(selectedConversationProvider, this,
                                              [this](const std::optional<Conversation>& open) {
                                                  pane_->setSelectedKey(open ? std::optional(open->localKey())
                                                                             : std::nullopt);
                                                  updateChatArea();
                                                  scheduleAutoOpen();
                                              }));
    subscriptions_.push_back(container_.watch(selectedAppChatProvider, this, [this](const auto&) { updateChatArea(); }));
    subscriptions_.push_back(container_.watch(conversationsProvider, this, [this](const auto& list) {
        applyConversations(list);
    }));
    bindReactions();

    qApp->installEventFilter(this);
    // A share code that arrived before the shell existed (a cold start from a share link)
    // opens once the shell is up.
    if (isPending(container_.read(pendingShareShortCodeProvider))) {
        afterFrame([this] { fireAndForget(openPendingShare(*container_.read(pendingShareShortCodeProvider)), QStringLiteral("pending share")); });
    }
}

DesktopShell::~DesktopShell() { qApp->removeEventFilter(this); }

void DesktopShell::bindReactions() {
    // Each start of the chat engine (sign-in, a token renewal, a retried start) begins without
    // an open conversation: the one on screen is opened in it again, or its messages would
    // count as unread while the user reads them. This touches no widget, so it runs on the
    // next turn whether or not the shell is shown: a renewal while the window sits in the
    // tray must not leave the chat the user comes back to closed in the engine.
    subscriptions_.push_back(container_.listen(
        authControllerProvider,
        [this](const std::optional<AuthState>&, const AuthState&) {
            QTimer::singleShot(
                0, this, [this] { guarded(QStringLiteral("shell reaction"), [this] { reopenInEngine(); }); });
        },
        ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(
        desktopSectionProvider, [this](const std::optional<DesktopSection>& before, DesktopSection next) {
            if (before && *before == next) return;
            afterFrame([this, next] { refreshDesktopSection(container_, next); });
        },
        ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(
        realtimeStateProvider,
        [this](const std::optional<AsyncValue<RealtimeState>>& before, const AsyncValue<RealtimeState>& next) {
            const bool connected = next.valueOrNull() && *next.valueOrNull() == RealtimeState::connected;
            const bool wasConnected = before && before->valueOrNull() && !before->isLoading() &&
                                      *before->valueOrNull() == RealtimeState::connected;
            if (!connected || wasConnected) return;
            afterFrame([this] { refreshDesktopSection(container_, container_.read(desktopSectionProvider)); });
        },
        ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(
        pendingShareShortCodeProvider,
        [this](const std::optional<OneShotText>&, const OneShotText& next) {
            if (!isPending(next)) return;
            const QString code = *next;
            afterFrame([this, code] { fireAndForget(openPendingShare(code), QStringLiteral("pending share")); });
        },
        ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(
        notificationConversationClicksProvider,
        [this](const auto&, const AsyncValue<QString>& next) {
            const QString* key = next.valueOrNull();
            if (!key || next.isLoading()) return;
            const auto list = container_.read(conversationsProvider);
            const QList<Conversation>* loaded = list.valueOrNull();
            if (!loaded) return;
            for (const Conversation& conversation : *loaded) {
                if (conversation.localKey() != *key) continue;
                container_.set(desktopSectionProvider, DesktopSection::chats);
                openDetached(conversation);
                return;
            }
        },
        ListenOptions{this, false}));
}

void DesktopShell::afterFrame(std::function<void()> work) {
    QPointer<DesktopShell> self(this);
    QTimer::singleShot(0, this, [self, work = std::move(work)] {
        if (self && self->isVisible()) guarded(QStringLiteral("shell reaction"), work);
    });
}

void DesktopShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (upgradeCheckStarted_) return;
    upgradeCheckStarted_ = true;
    afterFrame([this] { hooks_.upgradeCheck(this, container_); });
}

QWidget* DesktopShell::currentBody() const { return body_->currentWidget(); }

void DesktopShell::showSection(DesktopSection section) {
    const bool entering = shown_ != section;
    shown_ = section;
    if (section == DesktopSection::chats) {
        body_->setCurrentWidget(chatsPage_);
        if (focusSearchWhenShown_) {
            focusSearchWhenShown_ = false;
            pane_->searchField()->setFocus(Qt::ShortcutFocusReason);
        }
        return;
    }
    for (auto it = sectionPages_.begin(); it != sectionPages_.end(); ++it) {
        if (it->first != section) continue;
        const bool fresh = std::any_of(sections_.begin(), sections_.end(),
                                       [&](const ShellSection& e) { return e.id == section && e.freshOnEntry; });
        if (!fresh || !entering) {
            body_->setCurrentWidget(it->second);
            return;
        }
        // A section that starts afresh on every entry drops the page of its last visit.
        body_->removeWidget(it->second);
        it->second->deleteLater();
        sectionPages_.erase(it);
        break;
    }
    for (const ShellSection& entry : sections_) {
        if (entry.id != section) continue;
        QWidget* page = entry.workspace ? entry.workspace(container_, body_)
                                        : new SectionPlaceholder(entry.icon, entry.name, body_);
        page->setObjectName(QStringLiteral("section_") + desktopSectionName(section));
        sectionPages_.emplace_back(section, page);
        body_->addWidget(page);
        body_->setCurrentWidget(page);
        return;
    }
}

void DesktopShell::updateChatArea() {
    const auto open = container_.read(selectedConversationProvider);
    const auto appChat = container_.read(selectedAppChatProvider);
    QString key;
    QString label;
    if (open) {
        if (appChat && appChat->localKey == open->localKey()) {
            key = QStringLiteral("appchat_") + appChat->installationId + QLatin1Char('_') + open->localKey();
            label = open->title() + QStringLiteral(" · 应用");
        } else {
            key = open->localKey();
            label = open->title();
        }
    }
    if (key == chatKey_) {
        // The same conversation under a new title: the workspace stays.
        if (chatWorkspace_) {
            chatWorkspace_->setProperty("title", label);
            if (auto* workspace = qobject_cast<ChatWorkspace*>(chatWorkspace_)) {
                workspace->setConversation(*open);
            } else if (auto* appWorkspace = qobject_cast<AppChatWorkspace*>(chatWorkspace_)) {
                appWorkspace->setTarget(*open, appChat->installationId, appChat->botUserId);
            } else if (auto* title = chatWorkspace_->findChild<QLabel*>(QStringLiteral("chatTitle"))) {
                title->setText(label);
            }
        }
        return;
    }
    chatKey_ = key;
    // A locate belongs to its conversation: another one opened drops it.
    if (const PendingChatLocate locate = container_.read(pendingChatLocateProvider);
        locate && (!open || locate->conversationKey != open->localKey()))
        container_.set(pendingChatLocateProvider, PendingChatLocate{});
    if (chatWorkspace_) {
        // A chat still building stops here rather than at its deletion.
        if (auto* replaced = qobject_cast<ChatWorkspace*>(chatWorkspace_)) replaced->retire();
        if (chatArea_->currentWidget() == chatWorkspace_ && !key.isEmpty()) {
            // The chat on screen stays there until its successor is built, so a click never
            // flashes the empty page; one not shown yet has nothing to keep.
            dropLeavingChat();
            leavingChat_ = chatWorkspace_;
        } else {
            chatArea_->removeWidget(chatWorkspace_);
            chatWorkspace_->deleteLater();
        }
        chatWorkspace_ = nullptr;
    }
    if (key.isEmpty()) {
        chatArea_->setCurrentWidget(noConversation_);
        dropLeavingChat();
        holdListWhileChatBuilds();
        return;
    }
    // A fresh workspace for every conversation.
    QWidget* workspace = nullptr;
    try {
        if (key.startsWith(QLatin1String("appchat_"))) {
            workspace =
                new AppChatWorkspace(container_, *open, appChat->installationId, appChat->botUserId, {}, chatArea_);
        } else {
            ChatWorkspaceHooks hooks;
            hooks.confirm = [](QWidget* context, QString title, QString text, QString confirmText, bool danger) {
                return askConfirmation(context, std::move(title), std::move(text), std::move(confirmText),
                                       danger);
            };
            ChatWorkspaceOptions options;
            options.buildInSteps = openingInSteps_;
            if (hooks_.chatOptions) hooks_.chatOptions(options);
            workspace = new ChatWorkspace(container_, *open, std::move(options), std::move(hooks), chatArea_);
        }
    } catch (...) {
        reportUncaughtError(std::current_exception(), QStringLiteral("chat area"));
        showChatFailure();
        return;
    }
    workspace->setProperty("identityKey", key);
    workspace->setProperty("title", label);
    chatWorkspace_ = workspace;
    const auto show = [this, workspace] {
        chatArea_->addWidget(workspace);
        chatArea_->setCurrentWidget(workspace);
        dropLeavingChat();
    };
    auto* chat = qobject_cast<ChatWorkspace*>(workspace);
    if (!chat || chat->isBuilt()) {
        show();
        holdListWhileChatBuilds();
        return;
    }
    // Until it is built the chat area shows what it showed; a newer opening replaces it, and a
    // replaced one (on its way out) is never shown.
    chat->hide();
    connect(chat, &ChatWorkspace::built, this, [this, chat, show] {
        if (chatWorkspace_ != chat) return;
        show();
        holdListWhileChatBuilds();
    });
    connect(chat, &ChatWorkspace::buildFailed, this, [this, chat] {
        if (chatWorkspace_ == chat) showChatFailure();
    });
    holdListWhileChatBuilds();
}

void DesktopShell::holdListWhileChatBuilds() {
    // A click during a long list's table build would otherwise see its chat's steps take turns
    // with the table's slices, the chat shown some 50 ms after the click.
    const auto* chat = qobject_cast<const ChatWorkspace*>(chatWorkspace_);
    pane_->model()->holdSlices(chat && !chat->isBuilt() && !chat->hasFailed());
}

void DesktopShell::showChatFailure() {
    // Never the chat that was to be replaced: the user would type into the wrong conversation.
    if (chatWorkspace_) {
        chatArea_->removeWidget(chatWorkspace_);
        chatWorkspace_->deleteLater();
        chatWorkspace_ = nullptr;
    }
    chatArea_->setCurrentWidget(noConversation_);
    dropLeavingChat();
    holdListWhileChatBuilds();
    // Nothing is on screen for the open conversation: opening it again builds it again.
    chatKey_.clear();
    if (isVisible())
        showTransientBar(this, QStringLiteral("会话打开失败，请重试"), AppTheme::of(this).colors().error);
}

void DesktopShell::dropLeavingChat() {
    if (!leavingChat_) return;
    chatArea_->removeWidget(leavingChat_);
    leavingChat_->deleteLater();
    leavingChat_ = nullptr;
}

void DesktopShell::applyConversations(const AsyncValue<QList<Conversation>>& list) {
    if (const QList<Conversation>* loaded = list.valueOrNull()) {
        // Handed on shared: a list that differs in one row costs that row, not a copy.
        pane_->setConversations(*loaded);
        followOpenConversation();
    } else if (list.hasError()) {
        pane_->setFailed();
    } else {
        pane_->setLoading();
    }
}

void DesktopShell::followOpenConversation() {
    const auto open = container_.read(selectedConversationProvider);
    if (!open) return;
    // Looked up by type and target in the model's index, not by a walk over the list.
    const auto entry = pane_->model()->listedConversation(open->type(), open->targetId());
    if (entry && (entry->title() != open->title() || entry->avatarUrl() != open->avatarUrl()))
        container_.set(selectedConversationProvider, entry);
}

void DesktopShell::scheduleAutoOpen() {
    if (autoOpenScheduled_ || !pane_->hasLoaded()) return;
    if (container_.read(selectedConversationProvider) || pane_->model()->rowCount() == 0) return;
    autoOpenScheduled_ = true;
    QPointer<DesktopShell> self(this);
    // After the frame that shows the list: opening builds a whole chat area, which that frame
    // need not wait for.
    afterNextPaint(pane_->listView()->viewport(), [self] {
        if (!self) return;
        ConversationListModel* model = self->pane_->model();
        if (model->isIndexed()) {
            self->autoOpenNow();
            return;
        }
        // A long first list builds its tables in slices after that frame; the opening waits for
        // the last one and runs on a turn of its own, so the two never add up to one long block.
        self->autoOpenWait_ = connect(model, &ConversationListModel::indexingFinished, self.data(), [self] {
            QObject::disconnect(self->autoOpenWait_);
            QTimer::singleShot(0, self.data(), [self] { self->autoOpenNow(); });
        });
    });
}

void DesktopShell::autoOpenNow() {
    autoOpenScheduled_ = false;
    if (!isVisible() || container_.read(selectedConversationProvider)) return;
    if (pane_->model()->rowCount() == 0) return;
    // Right after sign-in, while the list may still be settling: the chat is built over a few
    // turns rather than in one block longer than a frame.
    QScopedValueRollback<bool> inSteps(openingInSteps_, true);
    openDetached(pane_->model()->at(0));
}

void DesktopShell::reopenInEngine() {
    const std::optional<Conversation> open = container_.read(selectedConversationProvider);
    if (!open || container_.read(desktopSectionProvider) != DesktopSection::chats) return;
    auto chat = container_.read(chatRepositoryProvider);
    if (!chat->isStarted() || chat->openConversationKey() == open->localKey()) return;
    fireAndForget(
        [](std::shared_ptr<ChatRepository> chat, Conversation conversation) -> QCoro::Task<void> {
            try {
                co_await chat->openConversation(std::move(conversation));
            } catch (...) {
                // Stopped again meanwhile: its next start comes back here.
            }
        }(chat, *open),
        QStringLiteral("open conversation"));
}

void DesktopShell::openDetached(const Conversation& conversation) {
    fireAndForget(openConversation(conversation), QStringLiteral("open conversation"));
}

QCoro::Task<void> DesktopShell::openConversation(Conversation conversation) {
    QPointer<DesktopShell> self(this);
    const quint64 generation = ++openGeneration_;
    ProviderContainer& container = container_;
    container.set(selectedConversationProvider, std::optional<Conversation>(conversation));
    // The same conversation again after its chat failed to build (an equal value notifies
    // nobody): it is built again.
    if (chatKey_.isEmpty() && !chatWorkspace_ && container.read(selectedConversationProvider)) updateChatArea();
    std::optional<SelectedAppChat> appChat;
    // A value written while the lookup ran (the app market entering an app) is newer than this
    // opening and stays.
    const std::optional<SelectedAppChat> appChatBefore = container.read(selectedAppChatProvider);
    const std::optional<QString> companyId = container.read(selectedCompanyIdProvider);
    if (conversation.type() == ConversationType::Private && companyId && !companyId->isEmpty()) {
        auto companies = container.read(companyRepositoryProvider);
        try {
            const AppBotInstallationResolve found =
                co_await companies->resolveAppInstallationByBot(conversation.targetId(), *companyId);
            if (!found.installationId.trimmed().isEmpty()) {
                const QString bot = found.botUserId.trimmed();
                appChat = SelectedAppChat{found.installationId.trimmed(), bot.isEmpty() ? conversation.targetId() : bot,
                                          conversation.localKey()};
            }
        } catch (...) {
            // No app chat: the plain chat opens, without a message.
        }
        // A later opening has taken over while the lookup ran.
        if (!self || generation != self->openGeneration_) co_return;
        if (container.read(selectedAppChatProvider) != appChatBefore) co_return;
    }
    container.set(selectedAppChatProvider, appChat);
    auto chat = container.read(chatRepositoryProvider);
    // An engine between sessions (a token renewal restarts it) takes the open conversation
    // when it starts again: see reopenInEngine.
    if (!chat->isStarted()) co_return;
    if (appChat) {
        fireAndForget(chat->openConversation(conversation), QStringLiteral("open conversation"));
    } else {
        co_await chat->openConversation(conversation);
    }
}

QCoro::Task<void> DesktopShell::handleConversationAction(Conversation conversation, ConversationAction action) {
    if (!isConversationActionOffered(conversation, action)) co_return;
    QPointer<DesktopShell> self(this);
    auto chat = container_.read(chatRepositoryProvider);
    std::exception_ptr failure;
    try {
        if (action == ConversationAction::pin) {
            co_await chat->setPinned(conversation, !conversation.isPinned());
        } else if (action == ConversationAction::mute) {
            co_await chat->setMuted(conversation, !conversation.isMuted());
        } else {
            const QString text = QStringLiteral("从会话列表删除“") + conversation.title() +
                                 QStringLiteral("”？聊天记录不会被删除。");
            const bool yes = co_await askConfirmation(this, QStringLiteral("删除会话"), text, QStringLiteral("删除"), true);
            if (!yes || !self) co_return;
            co_await chat->deleteConversation(conversation);
            if (!self) co_return;
            const auto open = self->container_.read(selectedConversationProvider);
            if (open && open->localKey() == conversation.localKey())
                self->container_.set(selectedConversationProvider, std::optional<Conversation>{});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && self->isVisible())
        showTransientBar(self, formatDesktopApiError(failure, QStringLiteral("操作失败")), AppTheme::of(self).colors().error);
}

void DesktopShell::handleConversationResize(double delta) {
    listWidth_ = qBound(kMinListWidth, listWidth_ + delta, kMaxListWidth);
    pane_->setFixedWidth(qRound(listWidth_));
}

void DesktopShell::showConversationSearch() {
    if (container_.read(desktopSectionProvider) == DesktopSection::chats && pane_->isVisible()) {
        pane_->searchField()->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    focusSearchWhenShown_ = true;
    container_.set(desktopSectionProvider, DesktopSection::chats);
}

bool DesktopShell::handleShortcutKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || !isVisible()) return false;
    // Only while nothing is stacked above the shell.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || AppModalOverlay::isActiveIn(window()))
        return false;
    const DesktopShortcutPrefsState prefs = container_.read(desktopShortcutPrefsProvider);
    if (prefs.globalSearch.matchesKeyEvent(event)) {
        fireAndForget(callHeld(hooks_.globalSearch, this), QStringLiteral("global search"));
        return true;
    }
    if (prefs.conversationSearch.matchesKeyEvent(event)) {
        showConversationSearch();
        return true;
    }
    return false;
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        // Key events reach the filter once per receiver up the chain; only the first one
        // counts: the widget that holds the focus in this shell's window (the composer's editor
        // in a chat), else the window. The window's own focus widget, as the window hands it its
        // keys: a window that gets keys without being the active one (a display without a
        // window manager) has no application focus widget.
        QWidget* top = window();
        QWidget* first = top->focusWidget() ? top->focusWidget() : top;
        if (target == first && target->window() == top) {
            bool handled = false;
            guarded(QStringLiteral("shortcut key"),
                    [&] { handled = handleShortcutKey(*static_cast<QKeyEvent*>(event)); });
            if (handled) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> DesktopShell::scanQrCode() {
    QPointer<DesktopShell> self(this);
    const std::optional<QString> code = co_await showQRCodeScanDialog(rail_->addButton());
    if (!self || !code || code->isEmpty() || !self->rail_->addButton()->isVisible()) co_return;
    fireAndForget(callHeld(self->hooks_.openShareDialog, self, *code), QStringLiteral("open share"));
}

QCoro::Task<void> DesktopShell::openPendingShare(QString code) {
    if (code.isEmpty()) co_return;
    // Taken at once, also while a dialog is open: a code left pending would make every later
    // click on the same link an equal write that notifies nobody.
    container_.set(pendingShareShortCodeProvider, OneShotText{});
    if (shareDialogOpen_) {
        queuedShareCode_ = code;  // the newest one waits for the open dialog
        co_return;
    }
    QPointer<DesktopShell> self(this);
    while (!code.isEmpty()) {
        shareDialogOpen_ = true;
        try {
            co_await callHeld(hooks_.openShareDialog, this, code);
        } catch (...) {
            if (self) {
                self->shareDialogOpen_ = false;
                self->queuedShareCode_.clear();
            }
            throw;
        }
        if (!self) co_return;
        shareDialogOpen_ = false;
        code = std::exchange(queuedShareCode_, QString());
    }
}

}  // namespace orvane

#include "moc_desktop_shell.cpp"
