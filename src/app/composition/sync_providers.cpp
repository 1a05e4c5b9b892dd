#include "app/composition/sync_providers.h"

#include "app/composition/conversation_unread_tally.h"
#include "core/utils/async.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace orvane::composition {

namespace {

const QString kSystemNoticeServerId = QStringLiteral("system:0");
const QString kSystemNoticeTargetId = QStringLiteral("0");
const QString kSystemNoticeTitle = QStringLiteral("系统通知");
const QString kSystemSenderId = QStringLiteral("__system__");

// The last notice count the server gave, per user: a failed count request keeps it.
struct NoticeCountMemory {
    QString userId;
    int count = 0;
};
const ServiceProvider<NoticeCountMemory> noticeCountMemoryProvider{
    "noticeCountMemoryProvider", [](ProviderRef&) { return std::make_shared<NoticeCountMemory>(); },
    ProviderScope::perUser};

// The text of a packet field: "" when missing or null, any other value in its text form.
QString textAt(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    return value ? json::textOf(*value) : QString();
}

QString textAt(const Json& object, std::string_view key, std::string_view fallbackKey) {
    const Json* value = json::find(object, key);
    if (!value) value = json::find(object, fallbackKey);
    return value ? json::textOf(*value) : QString();
}

// Calls `handler` for every realtime packet until the provider is rebuilt or disposed.
template <typename Handler>
void subscribePackets(ProviderRef& ref, const char* where, Handler handler) {
    auto realtime = ref.watch(realtimeClientProvider);
    auto context = std::make_shared<QObject>();
    ProviderRef owner = ref;
    QObject::connect(realtime.get(), &ImRealtimeClient::packetReceived, context.get(),
                     [owner, handler, where](const Json& packet) {
                         guarded(QString::fromLatin1(where), [&] {
                             if (owner.mounted()) handler(owner, packet);
                         });
                     });
    ref.onDispose([context]() mutable { context.reset(); });
}

std::optional<QString> userIdOf(const std::optional<AuthState>& state) {
    if (!state || !state->session) return std::nullopt;
    return state->session->userId();
}

}  // namespace

void applyGroupAnnouncementPacket(const ProviderRef& ref, const Json& packet) {
    if (textAt(packet, "type", "messageType") != QLatin1String("group")) return;
    if (textAt(packet, "msgType", "msg_type") != QLatin1String("system")) return;
    const QString groupId = textAt(packet, "groupId");
    if (groupId.isEmpty()) return;
    const Json* content = json::find(packet, "content");
    if (!content) return;
    if (content->is_string()) {
        if (!json::textOf(*content).contains(QLatin1String("group_announcement"))) return;
    } else if (content->is_object()) {
        if (textAt(*content, "type") != QLatin1String("group_announcement")) return;
    } else {
        return;
    }
    ref.invalidate(groupDetailProvider(groupId));
}

void applyWorkflowNoticePacket(const ProviderRef& ref, const Json& packet) {
    const QString kind = textAt(packet, "type", "messageType");
    const bool workflow = kind == QLatin1String("workflow_update");
    const bool notice = kind == QLatin1String("system_notice") || kind == QLatin1String("interaction_notice");
    if (!workflow && !notice) return;
    ref.invalidate(interactionNoticesProvider);
    ref.invalidate(interactionUnreadCountProvider);
    if (notice) {
        const Json* payload = json::find(packet, "payload");
        const Json& details = payload && payload->is_object() ? *payload : packet;
        QString bizType = textAt(details, "bizType");
        if (bizType.isEmpty()) bizType = textAt(packet, "bizType");
        // The server writes its business types in capitals ("COMPANY_JOIN_REQUEST").
        bizType = bizType.toLower();
        if (bizType == QLatin1String("company_invite")) {
            ref.invalidate(myCompanyInvitesProvider);
            ref.invalidate(companiesProvider);
        } else if (bizType == QLatin1String("company_join_request")) {
            ref.invalidate(companyJoinRequestsProvider);
            ref.invalidate(companiesProvider);
        } else if (bizType == QLatin1String("announcement")) {
            ref.invalidate(companyAnnouncementsProvider);
            ref.invalidate(companyStatisticsProvider);
        } else if (bizType == QLatin1String("company_broadcast")) {
            ref.invalidate(conversationsProvider);
        }
    }
    if (workflow) {
        // The cached details the packet names (all when it names none) are stale now; the
        // cards and panels showing them load them again.
        ref.read(workflowRepositoryProvider)->dropDetails(workflowUpdateInstanceIds(packet));
        ref.invalidate(workflowListProvider);
    }
}

void applyPeerRelationChange(const ProviderRef& ref) {
    // A request accepted, a friend removed or blocked elsewhere: the lists that show who is a
    // friend and how a request stands load again wherever they are shown.
    ref.invalidate(friendsProvider);
    ref.invalidate(friendRequestsProvider);
    ref.invalidate(sentFriendRequestsProvider);
}

NoValue subscribePeerRelationSync(ProviderRef& ref) {
    auto chat = ref.watch(chatRepositoryProvider);
    if (!chat) return {};
    auto context = std::make_shared<QObject>();
    ProviderRef owner = ref;
    // A burst of relation events asks for one reload of each list, not one per event: every
    // event names a change the same reload shows. Events among a batch of received packets
    // reload once the batch is handled (a blocking one waits on the store before the next, so
    // the loop turns between them); others on the next turn.
    struct Reload {
        bool owed = false;
        bool posted = false;
    };
    auto reload = std::make_shared<Reload>();
    QObject* receiver = context.get();
    ChatRepository* repository = chat.get();
    const auto post = [owner, reload, receiver, repository = QPointer<ChatRepository>(repository)] {
        if (reload->posted) return;
        reload->posted = true;
        QTimer::singleShot(0, receiver, [owner, reload, repository] {
            reload->posted = false;
            // Within a batch, its end posts again.
            if (!reload->owed || !repository || repository->isHandlingPacketBatch()) return;
            reload->owed = false;
            guarded(QStringLiteral("peerRelationSync"), [&] {
                if (owner.mounted()) applyPeerRelationChange(owner);
            });
        });
    };
    QObject::connect(repository, &ChatRepository::peerRelationChanged, receiver,
                     [reload, post, repository](const ChatPeerRelationSync&) {
                         reload->owed = true;
                         if (!repository->isHandlingPacketBatch()) post();
                     });
    QObject::connect(repository, &ChatRepository::packetBatchHandled, receiver, [reload, post] {
        if (reload->owed) post();
    });
    ref.onDispose([context]() mutable { context.reset(); });
    return {};
}

NoValue subscribeGroupAnnouncementSync(ProviderRef& ref) {
    subscribePackets(ref, "groupAnnouncementSync", applyGroupAnnouncementPacket);
    return {};
}

NoValue subscribeWorkflowRealtimeSync(ProviderRef& ref) {
    subscribePackets(ref, "workflowRealtimeSync", applyWorkflowNoticePacket);
    return {};
}

Conversation systemNoticeConversation(const QString& body) {
    ConversationFields fields;
    fields.serverId = kSystemNoticeServerId;
    fields.targetId = kSystemNoticeTargetId;
    fields.type = ConversationType::Private;
    fields.title = kSystemNoticeTitle;
    fields.preview = body;
    return Conversation(std::move(fields));
}

ChatMessage systemNoticeMessage(const QString& body, qint64 nowMs) {
    ChatMessageFields fields;
    fields.localId = QStringLiteral("sys:") + QString::number(nowMs);
    fields.conversationKey = systemNoticeConversation(body).localKey();
    fields.targetId = kSystemNoticeTargetId;
    fields.conversationType = ConversationType::Private;
    fields.senderId = kSystemSenderId;
    fields.msgType = QStringLiteral("text");
    fields.content = body;
    fields.contentText = body;
    fields.sentAt = QDateTime::fromMSecsSinceEpoch(nowMs);
    fields.isMine = false;
    fields.status = 0;
    fields.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(fields));
}

qint64 nextSystemNoticeTimeMs(qint64 nowMs, qint64& lastMs) {
    lastMs = std::max(nowMs, lastMs + 1);
    return lastMs;
}

QCoro::Task<void> writeSystemNotice(std::shared_ptr<LocalDatabase> store, QString userId, QString body, qint64 nowMs) {
    const Conversation conversation = systemNoticeConversation(body);
    std::vector<Conversation> conversations;
    conversations.push_back(conversation);
    co_await store->upsertConversations(userId, std::move(conversations));
    std::vector<ChatMessage> messages;
    messages.push_back(systemNoticeMessage(body, nowMs));
    co_await store->upsertMessages(userId, std::move(messages));
    co_await store->incrementConversationUnread(userId, conversation.localKey(), false);
}

std::shared_ptr<DesktopIncomingNotificationCoordinator> makeNotificationCoordinator(ProviderRef& ref) {
    const AuthState auth = ref.watch(authControllerProvider);
    auto realtime = ref.watch(realtimeClientProvider);
    auto toasts = ref.watch(desktopNotificationServiceProvider);
    const QString userId = auth.session ? auth.session->userId() : QString();
    ProviderRef reader = ref;
    std::optional<DesktopIncomingNotificationCoordinator::SystemNoticeWriter> writer;
    std::optional<DesktopIncomingNotificationCoordinator::ConversationFinder> finder;
    if (!userId.isEmpty()) {
        auto lastNoticeMs = std::make_shared<qint64>(0);
        writer = [reader, userId, lastNoticeMs](QString, QString body, QString) {
            return writeSystemNotice(reader.read(localDatabaseProvider), userId, std::move(body),
                                     nextSystemNoticeTimeMs(QDateTime::currentMSecsSinceEpoch(), *lastNoticeMs));
        };
        finder = [reader, userId](QString localKey) {
            return reader.read(localDatabaseProvider)->findConversation(userId, std::move(localKey));
        };
    }
    auto loadSettings = accountSettingsLoader(ref);
    DesktopIncomingNotificationCoordinator::SettingsLoader settings =
        [loadSettings]() -> QCoro::Task<std::optional<Json>> {
        const std::optional<AccountSettings> loaded = co_await loadSettings();
        if (!loaded) co_return std::nullopt;
        co_return loaded->toJson();
    };
    auto coordinator = std::make_shared<DesktopIncomingNotificationCoordinator>(
        userId, std::move(toasts), std::move(writer), std::move(realtime), std::move(settings), std::move(finder));
    ref.onDispose([coordinator] {
        fireAndForget(coordinator->dispose(), QStringLiteral("DesktopIncomingNotificationCoordinator.dispose"));
    });
    return coordinator;
}

void streamNotificationClicks(ProviderRef& ref, StreamSink<QString> sink) {
    auto toasts = ref.watch(desktopNotificationServiceProvider);
    auto context = std::make_shared<QObject>();
    QObject::connect(toasts.get(), &DesktopNotificationService::conversationClicked, context.get(),
                     [sink](const QString& key) { sink.add(key); });
    ref.onDispose([context]() mutable { context.reset(); });
}

int noticeUnreadBadge(ProviderRef& ref) {
    const AsyncValue<int> count = ref.watch(interactionUnreadCountProvider);
    const std::shared_ptr<NoticeCountMemory> memory = ref.read(noticeCountMemoryProvider);
    const AuthState auth = ref.read(authControllerProvider);
    const QString userId = auth.session ? auth.session->userId() : QString();
    const bool userChanged = memory->userId != userId;
    if (userChanged) *memory = NoticeCountMemory{userId, 0};
    // A failed request says nothing about the count: the badge keeps what it last showed.
    // The data kept through a reload that began for another user is not this user's.
    if (count.hasValue() && !(userChanged && count.isReloading())) memory->count = *count.valueOrNull();
    return memory->count;
}

qint64 chatUnreadBadge(ProviderRef& ref) {
    const AsyncValue<QList<Conversation>> list = ref.watch(conversationsProvider);
    const auto* conversations = list.hasError() ? nullptr : list.valueOrNull();
    if (!conversations) return 0;
    // A running total: a list that differs from the last in a few rows costs those rows.
    return ref.read(chatUnreadTallyProvider)->update(*conversations);
}

void resetForUserChange(const ProviderRef& ref) {
    // Every provider defined as per-user: the lists, the server data of every section, the
    // selections and the one-shot requests. A new one needs no line here.
    ref.resetPerUser();
}

NoValue listenForUserChange(ProviderRef& ref) {
    ProviderRef owner = ref;
    ref.listen(authControllerProvider, [owner](const std::optional<AuthState>& previous, const AuthState& next) {
        // A token refresh keeps the user: nothing to drop.
        if (userIdOf(previous) == userIdOf(next)) return;
        resetForUserChange(owner);
        // A share link clicked while nobody was signed in opens for whoever signs in next; one
        // left by a user who goes is dropped.
        if (userIdOf(previous)) owner.set(pendingShareShortCodeProvider, OneShotText{});
    });
    return {};
}

NoValue syncSelectedCompany(ProviderRef& ref) {
    const AsyncValue<QList<CompanySummary>> companies = ref.watch(companiesProvider);
    // Only a freshly loaded list counts: while a reload runs the value still carries the
    // previous list, which lacks a company that was just created and selected.
    if (companies.isLoading() || !companies.hasValue()) return {};
    QStringList ids;
    for (const CompanySummary& company : *companies.valueOrNull()) ids.append(company.id);
    std::weak_ptr<SelectedCompanyController> controller = ref.holder(selectedCompanyIdProvider)->shared();
    // Right after the current work, so the current company is computed first; a list that a
    // reload replaced in the meantime (this build is no longer mounted) is not applied.
    ProviderRef owner = ref;
    QTimer::singleShot(0, [owner, controller, ids] {
        if (!owner.mounted()) return;
        if (auto live = controller.lock()) fireAndForget(live->reconcile(ids), QStringLiteral("selectedCompanySync"));
    });
    return {};
}

std::optional<CompanySummary> currentCompany(ProviderRef& ref) {
    ref.watch(selectedCompanySyncProvider);
    const std::optional<QString> selected = ref.watch(selectedCompanyIdProvider);
    const AsyncValue<QList<CompanySummary>> companies = ref.watch(companiesProvider);
    const auto* list = companies.hasError() ? nullptr : companies.valueOrNull();
    if (!list || list->isEmpty()) return std::nullopt;
    if (!selected || selected->isEmpty()) return std::nullopt;
    for (const CompanySummary& company : *list) {
        if (company.id == *selected) return company;
    }
    return list->first();
}

QCoro::Task<void> renewCompanyRights(ProviderRef ref) {
    try {
        AuthController* controller = ref.holder(authControllerProvider)->controller();
        if (controller) {
            auto renewal = controller->renewRights();
            co_await renewal;
        }
    } catch (...) {
        // The server has applied the change; the rights catch up at the next renewal.
        reportUncaughtError(std::current_exception(), QStringLiteral("renewCompanyRights"));
    }
    if (!ref.mounted()) co_return;  // the container went meanwhile
    ref.invalidate(companiesProvider);
    ref.invalidate(myCompanyInvitesProvider);
}

std::optional<CompanyRoleAccess> companyAccess(ProviderRef& ref, const QString& companyId) {
    const AuthState auth = ref.watch(authControllerProvider);
    if (!auth.session) return std::nullopt;
    if (const CompanyRoleAccess* access = auth.session->roleFor(companyId)) return *access;
    return std::nullopt;
}

}  // namespace orvane::composition

namespace orvane {

const DerivedProvider<NoValue> groupAnnouncementSyncProvider{"groupAnnouncementSyncProvider",
                                                             composition::subscribeGroupAnnouncementSync};
const DerivedProvider<NoValue> workflowRealtimeSyncProvider{"workflowRealtimeSyncProvider",
                                                            composition::subscribeWorkflowRealtimeSync};
const DerivedProvider<NoValue> peerRelationSyncProvider{"peerRelationSyncProvider",
                                                        composition::subscribePeerRelationSync};
const ServiceProvider<DesktopIncomingNotificationCoordinator> incomingNotificationCoordinatorProvider{
    "incomingNotificationCoordinatorProvider", composition::makeNotificationCoordinator};
const StreamProvider<QString> notificationConversationClicksProvider{"notificationConversationClicksProvider",
                                                                     composition::streamNotificationClicks};
const DerivedProvider<int> noticeUnreadBadgeProvider{"noticeUnreadBadgeProvider",
                                                     composition::noticeUnreadBadge};
const ServiceProvider<ConversationUnreadTally> chatUnreadTallyProvider{
    "chatUnreadTallyProvider", [](ProviderRef&) { return std::make_shared<ConversationUnreadTally>(); },
    ProviderScope::perUser};
const DerivedProvider<qint64> chatUnreadBadgeProvider{"chatUnreadBadgeProvider",
                                                      composition::chatUnreadBadge};
const DerivedProvider<NoValue> authSessionCleanupProvider{"authSessionCleanupProvider",
                                                          composition::listenForUserChange};
const DerivedProvider<NoValue> selectedCompanySyncProvider{"selectedCompanySyncProvider",
                                                           composition::syncSelectedCompany};
const DerivedProvider<std::optional<CompanySummary>> currentCompanyProvider{"currentCompanyProvider",
                                                                            composition::currentCompany};
const ServiceProvider<CompanyRightsRenewal> renewCompanyRightsProvider{
    "renewCompanyRightsProvider", [](ProviderRef& ref) {
        return std::make_shared<CompanyRightsRenewal>([ref] { return composition::renewCompanyRights(ref); });
    }};
const DerivedFamily<std::optional<CompanyRoleAccess>, QString> companyAccessProvider{
    "companyAccessProvider", composition::companyAccess};

}  // namespace orvane
