/*
 * Stands in for the share and contacts backends in tests and reads back what the share screens
 * draw. The public creates hand a kind string to one private coroutine, which logs the call and
 * then throws, waits on a gate or answers with a numbered link. Previews and accepts follow the
 * same pattern with gates and failures of their own. A test sets the public fields before it
 * triggers a call and afterwards compares the recorded lists. Both fakes give their base class a
 * null client, so what they override never reaches a network.
 */
#pragma once

// A share gateway the test answers by hand: every call is recorded, creates can be held
// until the test lets them through, and any call can fail.

#include "core/errors/app_errors.h"
#include "core/state/state_test_helpers.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/share/data/share_repository.h"
#include "support/test_support.h"

// Must come before the ZXing include: it makes text() return a UTF-8 std::string, which decodeQr
// passes to fromStdString.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include <deque>
#include <memory>

namespace share_test {

using namespace orvane;

class FakeShareRepository : public ShareRepository {
public:
    FakeShareRepository() : ShareRepository(nullptr) {}

    QCoro::Task<ShareLink> createFriend(QString remark) override { return made(QStringLiteral("friend"), remark); }
    QCoro::Task<ShareLink> createGroupInvite(QString groupId, QString remark) override {
        return made(QStringLiteral("group:") + groupId, remark);
    }
    QCoro::Task<ShareLink> createCompany(QString companyId, QString remark) override {
        return made(QStringLiteral("company:") + companyId, remark);
    }
    QCoro::Task<ShareLink> createRegisterInvite(QString remark) override {
        return made(QStringLiteral("register"), remark);
    }
    QCoro::Task<void> revoke(QString code) override {
        calls << QStringLiteral("revoke ") + code;
        // A refused revoke is already in calls but never gets into revoked, so a test can tell
        // attempts from successes.
        if (failRevokeOf == code) throw ImApiException(QStringLiteral("服务器开小差了"));
        revoked << code;
        co_return;
    }
    QCoro::Task<SharePreview> preview(QString code) override {
        calls << QStringLiteral("preview ") + code;
        // With a gate set, the value it is opened with is the answer; previewFailure and
        // previewAnswer are then not looked at.
        if (previewGate) co_return co_await previewGate->wait();
        if (previewFailure) throw ImApiException(*previewFailure);
        co_return previewAnswer;
    }
    QCoro::Task<void> accept(QString code, bool apply) override {
        calls << (apply ? QStringLiteral("apply ") : QStringLiteral("accept ")) + code;
        // The gate's value is dropped and acceptFailure is read only after the wait, so a test can
        // still choose the outcome while the accept is held.
        if (acceptGate) co_await acceptGate->wait();
        if (acceptFailure) throw ImApiException(*acceptFailure);
    }

    // "create <kind> remark=<remark|none>" per create, then the other calls.
    QStringList calls;
    QStringList revoked;
    QString failRevokeOf;
    bool holdCreates = false;
    std::deque<std::shared_ptr<Gate<ShareLink>>> heldCreates;
    bool failCreates = false;
    bool emptyShortUrl = false;
    // Numbering starts at 1, so the default 0 matches no created link.
    int codelessLink = 0;  // the number of a created link that comes without any code
    SharePreview previewAnswer;
    std::optional<QString> previewFailure;
    std::shared_ptr<Gate<SharePreview>> previewGate;
    std::shared_ptr<Gate<bool>> acceptGate;
    std::optional<QString> acceptFailure;
    int created = 0;

    ShareLink linkNumber(int n) const {
        if (n == codelessLink) return {QString(), QStringLiteral("https://s.example/"), QString()};
        // For example n = 2 gives the code Lnk2x, and both addresses end in it.
        const QString code = QStringLiteral("Lnk%1x").arg(n);
        return {code, emptyShortUrl ? QString() : QStringLiteral("https://s.example/") + code,
                QStringLiteral("https://ziz.example/share?shortCode=") + code};
    }
    // Lets the oldest held create through.
    void releaseCreate() {
        // Needs at least one held create, since front() on an empty deque is undefined. The number
        // is given here, not at the call, so links are numbered in the order they are released.
        auto gate = heldCreates.front();
        heldCreates.pop_front();
        gate->open(linkNumber(++created));
    }

private:
    QCoro::Task<ShareLink> made(QString kind, QString remark) {
        calls << QStringLiteral("create %1 remark=%2").arg(kind, remark.isEmpty() ? QStringLiteral("none") : remark);
        // Checked before holdCreates: with both set, a create fails at once and no gate is queued.
        if (failCreates) throw ImApiException(QStringLiteral("创建太频繁"));
        if (holdCreates) {
            auto gate = std::make_shared<Gate<ShareLink>>();
            heldCreates.push_back(gate);
            co_return co_await gate->wait();
        }
        co_return linkNumber(++created);
    }
};

class FakeContacts : public ContactsRepository {
public:
    FakeContacts() : ContactsRepository(nullptr) {}
    QCoro::Task<void> applyFriend(QString targetUserId, QString remark) override {
        applied << targetUserId + QLatin1Char('|') + remark;
        co_return;
    }
    QStringList applied;
};

// The text of the one QR code in `image`, "" when none can be read.
inline QString decodeQr(const QImage& image) {
    // Fixes the byte order at R, G, B, A on any platform, as the RGBX view below expects. The view
    // only borrows these pixels, so this copy has to outlive the read.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::ImageView view(rgba.constBits(), rgba.width(), rgba.height(), ZXing::ImageFormat::RGBX,
                                int(rgba.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// The texts of the visible labels under `root`, in creation order.
inline QStringList visibleLabels(const QWidget& root) {
    QStringList texts;
    // The search covers all depths, and isVisible() is also false when an ancestor is hidden, so a
    // dialog that was never shown yields an empty list.
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    return texts;
}

}  // namespace share_test
