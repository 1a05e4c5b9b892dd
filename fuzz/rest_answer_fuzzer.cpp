// libFuzzer target for the REST answers: the bytes of a response body go through the bounded
// parse, the envelope and the record readers of every endpoint family, in each shape an
// endpoint reads (one object, a list, a list or nothing, a page), as the client would read
// them. A reader may refuse the answer with an AppError; anything else escaping, or any fault
// the sanitizers see, is a finding.
#include "core/errors/app_errors.h"
#include "core/serialization/api_result.h"
#include "core/serialization/bounded_json.h"
#include "domain/account/account_models.h"
#include "domain/apps/app_models.h"
#include "domain/apps/connector_view.h"
#include "domain/auth/auth_session.h"
#include "domain/auth/login_source.h"
#include "domain/chat/agent_conversation.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/message_reaction.h"
#include "domain/chat/uploaded_file.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_extended_models.h"
#include "domain/company/company_models.h"
#include "domain/contacts/contact_models.h"
#include "domain/contacts/discoverable_group.h"
#include "domain/favorites/message_favorite.h"
#include "domain/notices/interaction_notice.h"
#include "domain/profile/user_profile.h"
#include "domain/search/conversation_search_hit.h"
#include "domain/search/global_search_result.h"
#include "domain/share/share_link.h"
#include "domain/upgrade/app_upgrade_check.h"
#include "domain/workflow/workflow_models.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

// Runs one decoding step; a refusal is the expected outcome of most inputs.
template <typename F>
void attempt(F&& step) {
    try {
        (void)step();
    } catch (const AppError&) {
    }
}

// Every shape of the envelope over one record reader.
template <typename Reader>
void readAllShapes(const ResponseBody& body, Reader reader) {
    attempt([&] { return requireObject(body, reader); });
    attempt([&] { return requireList(body, reader); });
    attempt([&] { return requireListData(body, reader); });
    attempt([&] { return requirePage(body, reader, 3); });
}

const Conversation& privateChat() {
    static const Conversation chat = Conversation::fromApi(Json{{"conversationId", "c1"}, {"targetId", "u2"}, {"type", 1}});
    return chat;
}

const Conversation& groupChat() {
    static const Conversation chat = Conversation::fromApi(Json{{"conversationId", "g1"}, {"targetId", "g1"}, {"type", 2}});
    return chat;
}

void readEveryFamily(const ResponseBody& body) {
    // The envelope alone and its untyped shapes.
    attempt([&] { expectSuccess(body); return 0; });
    attempt([&] { return requireMap(body); });
    attempt([&] { return requireText(body); });
    attempt([&] { return requirePage(body, decodeJsonObject, 2); });
    attempt([&] {
        ResponseBody copy = body;
        return requireObjectPage(std::move(copy), 2);
    });

    // Messages and conversations: a message of a private and of a group chat, as history reads them.
    const auto message = [](const Conversation& chat) {
        return [&chat](const Json& item) {
            return ChatMessage::fromApi(chat, QStringLiteral("u1"), item, QDateTime::fromSecsSinceEpoch(1700000000));
        };
    };
    readAllShapes(body, message(privateChat()));
    readAllShapes(body, message(groupChat()));
    readAllShapes(body, &Conversation::fromApi);
    readAllShapes(body, &MessageReaction::fromJson);
    readAllShapes(body, &GroupPinnedMessage::fromJson);
    readAllShapes(body, &AudioTranscription::fromJson);
    readAllShapes(body, &AgentConversation::fromJson);
    readAllShapes(body, &AgentConversationMessage::fromJson);
    readAllShapes(body, &UploadedFile::fromJson);
    readAllShapes(body, &AuthSession::fromJson);
    readAllShapes(body, &LoginSource::fromJson);

    // Contacts and profiles.
    readAllShapes(body, &FriendContact::fromJson);
    readAllShapes(body, &FriendRequest::fromJson);
    readAllShapes(body, &SentFriendRequest::fromJson);
    readAllShapes(body, &GroupContact::fromJson);
    readAllShapes(body, &GroupMemberContact::fromJson);
    readAllShapes(body, &GroupPermissionInfo::fromJson);
    readAllShapes(body, &UserSearchResult::fromJson);
    readAllShapes(body, &UserBasicInfo::fromJson);
    readAllShapes(body, &DiscoverableGroup::fromJson);
    readAllShapes(body, &UserProfile::fromJson);
    readAllShapes(body, &AccountSettings::fromJson);
    readAllShapes(body, &AccountDevice::fromJson);
    readAllShapes(body, &UserFeedback::fromJson);
    readAllShapes(body, &UserFeedbackDetail::fromJson);
    readAllShapes(body, &AccountAbout::fromJson);

    // Companies and the organisation.
    readAllShapes(body, &CompanySummary::fromJson);
    readAllShapes(body, &CompanyContacts::fromJson);
    readAllShapes(body, &CompanyDetail::fromJson);
    readAllShapes(body, &CompanyMemberRecord::fromJson);
    readAllShapes(body, &CompanyAuditRecord::fromJson);
    readAllShapes(body, &CompanyAnnouncement::fromJson);
    readAllShapes(body, &CompanyRoleRecord::fromJson);
    readAllShapes(body, &CompanyJoinRequest::fromJson);
    readAllShapes(body, &CompanyStatistics::fromJson);
    readAllShapes(body, &CompanyBroadcastResult::fromJson);
    readAllShapes(body, &CompanyRoleTemplate::fromJson);
    readAllShapes(body, &CompanyPermission::fromJson);
    readAllShapes(body, &CompanyFieldConfig::fromJson);
    readAllShapes(body, &CompanyMemberHistory::fromJson);
    readAllShapes(body, &PublicCompany::fromJson);
    readAllShapes(body, &PublicCompanyDetail::fromJson);
    readAllShapes(body, &CompanyInvite::fromJson);
    readAllShapes(body, &CompanySubsidiary::fromJson);
    readAllShapes(body, &CompanyDepartmentRecord::fromJson);
    readAllShapes(body, &DepartmentMemberRecord::fromJson);
    readAllShapes(body, &DepartmentLeaderRecord::fromJson);

    // Workflows.
    readAllShapes(body, &WorkflowInstance::fromJson);
    readAllShapes(body, &WorkflowTemplate::fromJson);
    readAllShapes(body, &CompanyWorkflowTemplateDetail::fromJson);
    readAllShapes(body, &WorkflowBusinessRecord::fromJson);

    // Apps and connector views.
    readAllShapes(body, &AppCatalogItem::fromJson);
    readAllShapes(body, &AppInstalledItem::fromJson);
    readAllShapes(body, &AppInstallationEntry::fromJson);
    readAllShapes(body, &AppUserBinding::fromJson);
    readAllShapes(body, &AppBotInstallationResolve::fromJson);
    readAllShapes(body, &ConnectorView::fromJson);

    // Notices, favourites, search, share links and the upgrade check.
    readAllShapes(body, &InteractionNotice::fromJson);
    readAllShapes(body, &MessageFavorite::fromJson);
    readAllShapes(body, &GlobalSearchResult::fromJson);
    readAllShapes(body, &ConversationSearchHit::fromJson);
    readAllShapes(body, &ShareLink::fromJson);
    readAllShapes(body, &SharePreview::fromJson);
    readAllShapes(body, &AppUpgradeCheck::fromJson);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers log what they leave out; a million inputs of it is noise.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // As the client reads a body: an empty one is no body, anything else must be an object.
    // Both the whole parse and the bounded one a paged list gets.
    for (const std::int64_t bound : {std::int64_t(-1), std::int64_t(2)}) {
        std::int64_t leftOut = 0;
        ResponseBody body;
        if (!text.empty()) {
            Json parsed = json::parseListBounded(text, bound, leftOut);
            if (parsed.is_discarded() || !parsed.is_object()) continue;
            body = std::move(parsed);
        }
        readEveryFamily(body);
    }
    return 0;
}
