#pragma once

// The share-link gateway: each operation forwards to one endpoint of the REST client and
// passes its failures on. Virtual so that the share dialogs are tested with a fake behind
// shareRepositoryProvider.

#include "data/remote/im_api_client.h"
#include "domain/share/share_link.h"

#include <memory>

namespace orvane {

class ShareRepository {
public:
    explicit ShareRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~ShareRepository();
    ShareRepository(const ShareRepository&) = delete;
    ShareRepository& operator=(const ShareRepository&) = delete;

    virtual QCoro::Task<ShareLink> createFriend(QString remark) { return api_->createFriendShare(std::move(remark)); }
    virtual QCoro::Task<ShareLink> createGroupInvite(QString groupId, QString remark) {
        return api_->createGroupInviteShare(std::move(groupId), std::move(remark));
    }
    virtual QCoro::Task<ShareLink> createCompany(QString companyId, QString remark) {
        return api_->createCompanyShare(std::move(companyId), std::move(remark));
    }
    virtual QCoro::Task<ShareLink> createRegisterInvite(QString remark) {
        return api_->createRegisterShare(std::move(remark));
    }
    virtual QCoro::Task<void> revoke(QString shortCode) { return api_->revokeShare(std::move(shortCode)); }
    virtual QCoro::Task<SharePreview> preview(QString shortCode) { return api_->previewShare(std::move(shortCode)); }
    virtual QCoro::Task<void> accept(QString shortCode, bool apply) {
        return api_->acceptShare(std::move(shortCode), apply);
    }

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
