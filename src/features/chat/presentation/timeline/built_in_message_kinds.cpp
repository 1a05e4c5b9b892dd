// The message kinds the client draws itself, registered in one place. Each view adapts the
// painters of the kinds module to the timeline's registry and routes clicks on its content.

#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"

namespace orvane {

namespace {

// Height of the strip at the top of a voice message that reacts to clicks.
constexpr int kVoiceHeight = 40;

// Without an environment the painters still get the theme, the side and the selection, with null
// for the two pointers between, so a message can be drawn though its clicks do nothing. The values
// are positional and must follow the field order of KindPaintContext.
KindPaintContext paintContext(const MessageKindContext& context) {
    if (context.kinds) return context.kinds->paintContext(context);
    return KindPaintContext{context.theme, nullptr, nullptr, context.mine, context.selection};
}

// Holds no state, like the other views here: whatever it needs arrives with the message and the
// context, so one instance can serve a whole timeline.
class ImageKindView : public MessageKindView {
public:
    QSize measure(const ChatMessage& m, int, const MessageKindContext& c) const override {
        return measureImageMessage(m, paintContext(c));
    }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintImageMessage(p, box, m, paintContext(c));
    }
    // A picture that failed to load still opens the preview, which shows its own placeholder.
    bool onClick(const ChatMessage& m, const QRect& box, QPoint point, const MessageKindContext& c) const override {
        // Besides deciding the click, this guarantees that `kinds` and `pictures()` are not null,
        // which the next line relies on.
        if (!takesClickAt(m, box, point, c)) return false;
        c.kinds->openPreview(c.kinds->pictures()->resolve(m.previewUrl()));
        return true;
    }
    // The position is ignored, so the whole box is clickable once the preview address resolves to
    // something. The null checks must stay in front of the lookup.
    bool takesClickAt(const ChatMessage& m, const QRect&, QPoint, const MessageKindContext& c) const override {
        return c.kinds && c.kinds->pictures() && !c.kinds->pictures()->resolve(m.previewUrl()).isEmpty();
    }
};

class VideoKindView : public MessageKindView {
public:
    // The measuring function receives neither message nor context, so the size cannot depend on
    // the video or its title.
    QSize measure(const ChatMessage&, int, const MessageKindContext&) const override { return measureVideoMessage(); }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintVideoMessage(p, box, m, paintContext(c));
    }
    // The address goes to the system as it is; the video is not downloaded first.
    bool onClick(const ChatMessage& m, const QRect& box, QPoint point, const MessageKindContext& c) const override {
        // Also covers the null checks for `kinds` and `services()`, both dereferenced below.
        if (!takesClickAt(m, box, point, c)) return false;
        c.kinds->openExternal(videoTargetUrl(m, *c.kinds->services()));
        return true;
    }
    // A video without a target address is still painted but takes no click.
    bool takesClickAt(const ChatMessage& m, const QRect&, QPoint, const MessageKindContext& c) const override {
        return c.kinds && c.kinds->services() && !videoTargetUrl(m, *c.kinds->services()).isEmpty();
    }
};

class FileKindView : public MessageKindView {
public:
    QSize measure(const ChatMessage& m, int, const MessageKindContext& c) const override {
        return measureFileMessage(m, paintContext(c));
    }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintFileMessage(p, box, m, paintContext(c));
    }
    // Needs only the environment, the same condition as takesClickAt; whether the message has
    // anything to save is left to saveAttachment.
    bool onClick(const ChatMessage& m, const QRect&, QPoint, const MessageKindContext& c) const override {
        if (!c.kinds) return false;
        c.kinds->saveAttachment(m);
        return true;
    }
    bool takesClickAt(const ChatMessage&, const QRect&, QPoint, const MessageKindContext& c) const override {
        return c.kinds != nullptr;
    }
};

// The voice bubble reads its player's state; the player is made on the first click, so a
// long history of voice messages holds no players until one is played.
class VoiceKindView : public MessageKindView {
public:
    QSize measure(const ChatMessage& m, int, const MessageKindContext& c) const override {
        // Measuring and painting get the same player state and transcript, so the space reserved
        // matches what is drawn. A change in either can therefore call for a new measurement.
        return measureAudioMessage(m, state(m, c), paintContext(c), transcript(m, c));
    }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintAudioMessage(p, box, m, state(m, c), paintContext(c), transcript(m, c));
    }
    // The transcript, while shown, can be selected.
    std::optional<SelectableText> selectableText(const ChatMessage& m, const QRect& box,
                                                 const MessageKindContext& c) const override {
        // Null when there is no environment, theme or transcript to show, and then nothing can be
        // selected.
        QTextDocument* document = transcript(m, c);
        if (!document) return std::nullopt;
        // The rectangle is computed from the same inputs as the painting, which keeps the
        // selection on top of the drawn text.
        return SelectableText{document, audioTranscriptTextRect(box, m, state(m, c), paintContext(c), document)};
    }
    bool onClick(const ChatMessage& m, const QRect& box, QPoint point, const MessageKindContext& c) const override {
        if (!takesClickAt(m, box, point, c)) return false;
        // Unlike audioIfAny, this lookup may create the player. If it yields none, the click still
        // counts as handled.
        if (AudioMessageController* player = c.kinds->audio(m)) player->toggle();
        return true;
    }
    bool takesClickAt(const ChatMessage& m, const QRect& box, QPoint point, const MessageKindContext& c) const override {
        // Limits clicks to the bubble, since the message box can be larger; a click on the
        // transcript must not start playback.
        if (!c.kinds) return false;
        // Rounded up so that a fractional last pixel of the bubble is still clickable.
        const int width = qCeil(audioBubbleWidth(m.audioDuration()));
        // Own messages sit at the right edge. QRect::right() is left + width - 1, hence the + 1:
        // in a box from 0 to 299, a bubble 120 wide starts at 180 and ends at 299.
        const QRect bubble(c.mine ? box.right() + 1 - width : box.left(), box.top(), width, kVoiceHeight);
        return bubble.contains(point);
    }

private:
    // Looks up without creating, so measuring and painting a message never make a player. Null
    // means that none exists yet.
    static const AudioMessageController* state(const ChatMessage& m, const MessageKindContext& c) {
        return c.kinds ? c.kinds->audioIfAny(m.localId()) : nullptr;
    }
    // The theme is passed by reference, so it has to be checked along with the environment.
    static QTextDocument* transcript(const ChatMessage& m, const MessageKindContext& c) {
        return c.kinds && c.theme ? c.kinds->transcriptText(m, *c.theme) : nullptr;
    }
};

// Overrides only measuring and painting; clicks and text selection keep the base class's
// behaviour.
class TableKindView : public MessageKindView {
public:
    QSize measure(const ChatMessage& m, int, const MessageKindContext& c) const override {
        return measureTableMessage(m, paintContext(c));
    }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintTableMessage(p, box, m, paintContext(c));
    }
};

class BusinessCardKindView : public MessageKindView {
public:
    QSize measure(const ChatMessage& m, int, const MessageKindContext& c) const override {
        return measureBusinessCard(m, paintContext(c));
    }
    void paint(QPainter& p, const QRect& box, const ChatMessage& m, const MessageKindContext& c) const override {
        paintBusinessCard(p, box, m, paintContext(c));
    }
    bool onClick(const ChatMessage& m, const QRect& box, QPoint point, const MessageKindContext& c) const override {
        // Guarantees a non-null environment and a user id that is not blank before the profile is
        // opened.
        if (!takesClickAt(m, box, point, c)) return false;
        c.kinds->openProfile(businessCardView(m).userId, false);
        return true;
    }
    // Trimming serves only this test; onClick passes the id on as the card holds it.
    bool takesClickAt(const ChatMessage& m, const QRect&, QPoint, const MessageKindContext& c) const override {
        return c.kinds && !businessCardView(m).userId.trimmed().isEmpty();
    }
};

}  // namespace

// The keys are the message types that decoding stores, so they must match those texts exactly.
// "text", the type decoding falls back to, is not registered here.
void registerBuiltInMessageKinds(MessageKindRegistry& registry) {
    registry.add(QStringLiteral("image"), std::make_shared<ImageKindView>());
    registry.add(QStringLiteral("video"), std::make_shared<VideoKindView>());
    registry.add(QStringLiteral("file"), std::make_shared<FileKindView>());
    registry.add(QStringLiteral("audio"), std::make_shared<VoiceKindView>());
    registry.add(QStringLiteral("table"), std::make_shared<TableKindView>());
    // Both card names share one instance, which works because the view has no fields. Decoding
    // already turns "contact_card" into "business_card"; the second key covers messages that still
    // carry the first name.
    auto card = std::make_shared<BusinessCardKindView>();
    registry.add(QStringLiteral("business_card"), card);
    registry.add(QStringLiteral("contact_card"), card);
    registry.add(QStringLiteral("workflow_card"), std::make_shared<WorkflowMessageCard>());
}

}  // namespace orvane
