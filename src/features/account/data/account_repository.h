/*
 * Gives the account panes one object to await for settings, devices, profile, credentials,
 * feedback and about data. It keeps no state besides the shared client, so the class itself asks
 * for no order of calls. Arguments that own memory are taken by value and moved on. The methods
 * hand back the client's task without awaiting it, so a failure surfaces where the caller awaits.
 */
#pragma once

// The account gateway: each operation forwards to one account endpoint of the REST client
// and passes its failures on unchanged. Virtual so that the profile panes are tested with a
// fake behind accountRepositoryProvider.

#include "data/remote/im_api_client.h"
#include "domain/account/account_models.h"

#include <memory>

namespace orvane {

class AccountRepository {
public:
    explicit AccountRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    // Virtual so that deleting a derived object through a base pointer runs the derived destructor
    // too.
    virtual ~AccountRepository();
    AccountRepository(const AccountRepository&) = delete;
    AccountRepository& operator=(const AccountRepository&) = delete;
    // The reference is to the member itself; copy the pointer to keep the client beyond this
    // object's life.
    const std::shared_ptr<ImApiClient>& api() const { return api_; }

    virtual QCoro::Task<AccountSettings> fetchSettings() { return api_->fetchAccountSettings(); }
    virtual QCoro::Task<void> updateSettings(AccountSettings settings) {
        return api_->updateAccountSettings(std::move(settings));
    }
    virtual QCoro::Task<QList<AccountDevice>> fetchDevices() { return api_->fetchAccountDevices(); }
    virtual QCoro::Task<void> kickDevice(QString deviceKey) { return api_->kickAccountDevice(std::move(deviceKey)); }
    virtual QCoro::Task<void> kickOtherDevices() { return api_->kickOtherAccountDevices(); }
    // gender: 0 not set, 1 male, 2 female.
    virtual QCoro::Task<UserProfile> updateProfile(QString avatarUrl, int gender, QString nickname, QString signature) {
        return api_->updateMyProfile(std::move(avatarUrl), gender, std::move(nickname), std::move(signature));
    }
    // 1 online, 2 busy, 3 do not disturb, 4 away.
    virtual QCoro::Task<void> setPresenceStatus(int status) { return api_->setPresenceStatus(status); }
    virtual QCoro::Task<void> changePassword(QString currentPassword, QString newPassword) {
        return api_->changePassword(std::move(currentPassword), std::move(newPassword));
    }
    virtual QCoro::Task<void> changeEmail(QString email, QString code) {
        return api_->changeEmail(std::move(email), std::move(code));
    }
    virtual QCoro::Task<void> changePhone(QString phone, QString code) {
        return api_->changePhone(std::move(phone), std::move(code));
    }
    virtual QCoro::Task<void> deactivate(QString password, QString reason) {
        return api_->deactivateAccount(std::move(password), std::move(reason));
    }
    virtual QCoro::Task<QList<UserFeedback>> fetchFeedback() { return api_->fetchMyFeedback(); }
    virtual QCoro::Task<UserFeedbackDetail> fetchFeedbackDetail(QString id) {
        return api_->fetchFeedbackDetail(std::move(id));
    }
    // The two optional arguments stand last so that they can have defaults. Defaults on a virtual
    // method come from the static type of the call, so an override should repeat the same ones.
    virtual QCoro::Task<QString> submitFeedback(QString contact, QString content, QString title, int feedbackType,
                                                QString clientDevice = {}, QStringList images = {}) {
        // The client takes these in another order: device, contact, content, images, title, type.
        // Four of them are QString, so a swapped pair would still compile.
        return api_->submitFeedback(std::move(clientDevice), std::move(contact), std::move(content),
                                    std::move(images), std::move(title), feedbackType);
    }
    virtual QCoro::Task<UserFeedbackMessage> appendFeedbackMessage(QString id, QString content) {
        return api_->appendFeedbackMessage(std::move(id), std::move(content));
    }
    virtual QCoro::Task<void> closeFeedback(QString id) { return api_->closeFeedback(std::move(id)); }
    virtual QCoro::Task<AccountAbout> fetchAbout() { return api_->fetchAccountAbout(); }

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
