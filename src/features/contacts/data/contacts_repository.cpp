/*
 * Compares a friend application's target with the signed-in user and passes it to the REST client
 * only when they differ.
 */
#include "features/contacts/data/contacts_repository.h"

namespace orvane {

ContactsRepository::~ContactsRepository() = default;

QCoro::Task<void> ContactsRepository::applyFriend(QString targetUserId, QString remark) {
    const auto& session = api_->session();
    // Trimmed only for the comparison; without a session or user id the check does not apply.
    if (session && !session->userId().isEmpty() && session->userId() == targetUserId.trimmed())
        throw ImApiException(QStringLiteral("不能添加自己为好友"));
    co_await api_->applyFriend(std::move(targetUserId), std::move(remark));
}

}  // namespace orvane
