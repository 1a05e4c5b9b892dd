/*
 * Plays the native end of the channel: decodes each message, notes the method name and replies in
 * the way the test selected. Replies go out at once or are queued until the test releases them,
 * which keeps a call in flight for as long as needed.
 */
#pragma once

#include "core/channel/method_channel.h"
#include "core/channel/standard_codec.h"
#include "core/lifecycle/desktop_window_attention.h"

#include <QList>
#include <QStringList>

// The host's side of the window-attention channel: records each method and answers it
// at once, or later when `deferReplies` is on.
class FakeWindowAttentionHost {
public:
    enum class Answer { Success, Error, NotImplemented };

    explicit FakeWindowAttentionHost(LocalBinaryMessenger& messenger) : messenger_(messenger) {
        // The handler captures `this`, so the object must stay at its address, and the destructor
        // has to unregister it while the messenger still exists.
        messenger_.setMessageHandler(DesktopWindowAttention::kChannelName,
                                     [this](const QByteArray& message, BinaryMessenger::Reply reply) {
                                         const auto call = standard_codec::decodeMethodCall(message);
                                         // A message that cannot be decoded is noted as "?" and
                                         // still gets an answer.
                                         methods << (call ? call->first : QStringLiteral("?"));
                                         if (deferReplies) {
                                             pending_ << reply;
                                         } else {
                                             answer(reply);
                                         }
                                     });
    }
    ~FakeWindowAttentionHost() { messenger_.setMessageHandler(DesktopWindowAttention::kChannelName, {}); }

    void releaseAll() {
        // The list is taken out first because an answer may resume a caller that sends its next
        // call at once. With deferral on, that reply joins the new list and waits for the next
        // release.
        const auto pending = std::exchange(pending_, {});
        for (const auto& reply : pending) answer(reply);
    }
    int pendingCount() const { return static_cast<int>(pending_.size()); }

    QStringList methods;
    Answer answerWith = Answer::Success;
    bool deferReplies = false;

private:
    void answer(const BinaryMessenger::Reply& reply) const {
        // Read when the answer goes out, so a change made while replies are held applies to them
        // too.
        switch (answerWith) {
        case Answer::Success:
            reply(standard_codec::encodeSuccess({}));
            break;
        case Answer::Error:
            reply(standard_codec::encodeError(QStringLiteral("failed"), QStringLiteral("host failed")));
            break;
        case Answer::NotImplemented:
            reply({});
            break;
        }
    }
    LocalBinaryMessenger& messenger_;
    QList<BinaryMessenger::Reply> pending_;
};
