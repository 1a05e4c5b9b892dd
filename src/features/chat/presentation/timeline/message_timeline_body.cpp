// The timeline's handling of a message's bubble: clicks on its header, content and reaction
// chips, and its context menu with the actions it runs.

#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_popup_placement.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/kinds/message_dialogs.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/message_context_menu.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "core/errors/api_error_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>

#include <algorithm>

namespace orvane {

// A closed menu can outlive its close until the event loop deletes it, so a non-null pointer is
// not enough and visibility is tested too.
MessageContextMenu* MessageTimeline::openMenu() const {
    return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
}

// Works in two steps: geometry() lays the row out again at its current width, then
// hitMessageBody() names the part of the bubble under the pointer. Nothing is cached between
// clicks, so the hit test matches the layout of the row as it is now.
void MessageTimeline::handleBodyClick(int row, const ChatMessage& message, QPoint viewportPos) {
    const QRect rect = list_->visualRect(model_->index(row));
    const AppTheme& theme = AppTheme::of(list_);
    const TimelineRowGeometry g = MessageTimelineDelegate::geometry(*model_, row, rect.width(), theme);
    // From viewport to bubble coordinates. With the row at (0, 200), the bubble at (60, 10) inside
    // it and a click at (75, 230), the point is (15, 20).
    const QPoint point = viewportPos - rect.topLeft() - g.body.topLeft();
    const MessageBodyHit hit = hitMessageBody(g.bodyParts, message, point, theme);
    switch (hit.part) {
        case MessageBodyHit::Part::chip: {
            // A chip's toggle is not guarded: a failure goes to the log and the chips stay.
            MessageReactionStore* store = kinds_->reactions();
            // The chip index is checked against the same geometry that the hit was tested on: with
            // three reactions, 0 to 2 pass. Without a reaction store the click does nothing. The
            // toggle runs detached, so the click handler does not wait for it.
            if (store && hit.chip >= 0 && hit.chip < int(g.bodyParts.reactions.size()))
                fireAndForget(store->toggle(message, g.bodyParts.reactions[size_t(hit.chip)]),
                              QStringLiteral("reaction chip"));
            return;
        }
        case MessageBodyHit::Part::header:
            // The header reacts when it names a message to locate and the workspace supplied a
            // callback; otherwise the click is swallowed here and does not reach the content.
            if (!g.bodyParts.locateId.isEmpty() && inputs_.onLocateMessage)
                inputs_.onLocateMessage(g.bodyParts.locateId);
            return;
        case MessageBodyHit::Part::content: {
            const MessageKindView& view = model_->registry().viewFor(message);
            // Cards take clicks on their own parts, in the list's coordinates.
            if (auto* card = dynamic_cast<const ClickableMessageKindView*>(&view)) {
                // Content is stored relative to the bubble, so both offsets are added back.
                // Content at (8, 6) in a bubble at (60, 10) of a row at (0, 200) becomes (68, 216)
                // in the viewport, the same system as viewportPos.
                const QRect content = g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft());
                card->click(message, content, viewportPos, list_->viewport());
                return;
            }
            // Other kinds get the content rectangle and the point both relative to the bubble.
            // Mixing the two systems would shift their click targets by the row's position.
            view.onClick(message, g.bodyParts.content, point, MessageKindContext{&theme, message.isMine(), kinds_});
            return;
        }
        default:
            return;
    }
}

// Decides in order of precedence: a hand over click targets, a text cursor over selectable text,
// otherwise the default cursor. The row may be -1 when the pointer is over none. While messages
// are being ticked neither special cursor appears, since both branches check selecting_.
void MessageTimeline::updateCursor(int row, QPoint viewportPos) {
    bool hand = false;
    if (row >= 0 && row < model_->rowCount() && model_->row(row).message && !state_->selecting_) {
        const ChatMessage& message = *model_->row(row).message;
        const QRect rect = list_->visualRect(model_->index(row));
        const AppTheme& theme = AppTheme::of(list_);
        switch (MessageTimelineDelegate::hitAt(*model_, row, rect, viewportPos, theme)) {
            case TimelineHit::avatar:
            case TimelineHit::reedit:
            case TimelineHit::announcement:
                hand = true;
                break;
            case TimelineHit::stateMark:
                // The state mark reacts to the pointer just for a message that failed to sync; in
                // other states it is a plain indicator.
                hand = message.syncState() == MessageSyncState::Failed;
                break;
            case TimelineHit::body: {
                const TimelineRowGeometry g = MessageTimelineDelegate::geometry(*model_, row, rect.width(), theme);
                const QPoint point = viewportPos - rect.topLeft() - g.body.topLeft();
                const MessageBodyHit hit = hitMessageBody(g.bodyParts, message, point, theme);
                if (hit.part == MessageBodyHit::Part::chip) hand = true;
                if (hit.part == MessageBodyHit::Part::header) hand = !g.bodyParts.locateId.isEmpty();
                if (hit.part == MessageBodyHit::Part::content) {
                    const MessageKindView& view = model_->registry().viewFor(message);
                    // The same split as in handleBodyClick: clickable cards are asked in viewport
                    // coordinates, other kinds in bubble coordinates. Change both places together,
                    // or the hand will show where a click does something else.
                    if (auto* card = dynamic_cast<const ClickableMessageKindView*>(&view))
                        hand = card->clickableAt(
                            message, g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft()), viewportPos);
                    else
                        hand = view.takesClickAt(message, g.bodyParts.content, point,
                                                 MessageKindContext{&theme, message.isMine(), kinds_});
                }
                break;
            }
            default:
                break;
        }
    }
    if (hand) {
        // The hand wins over the text cursor, so a click target lying inside selectable text still
        // looks clickable.
        list_->viewport()->setCursor(Qt::PointingHandCursor);
    } else if (const std::optional<SelectableText> text = state_->selecting_ ? std::nullopt : selectableTextOf(row);
               text && text->area.contains(viewportPos)) {
        list_->viewport()->setCursor(Qt::IBeamCursor);
    } else {
        list_->viewport()->unsetCursor();
    }
}

void MessageTimeline::showMessageMenu(const ChatMessage& message, QPoint globalPos) {
    // One menu at a time. The old one deletes itself on close, and menu_ is then pointed at the
    // new one.
    if (menu_) menu_->close();
    // The recall window is measured when the menu opens.
    std::vector<MessageMenuEntry> entries = messageMenuEntries(message, inputs_.conversation, clock_->nowMs());
    // Text selected in the message is copied from its menu, also where the kind offers no copy.
    const bool copyOffered = std::any_of(entries.begin(), entries.end(),
                                         [](const MessageMenuEntry& e) { return e.action == MessageAction::Copy; });
    if (model_->textSelectionIn(message) && !copyOffered) {
        // The entry goes before the first action that ranks after Copy in the enum, or at the end
        // if there is none. This puts it in its usual place as long as messageMenuEntries() lists
        // actions in enum order.
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [](const MessageMenuEntry& e) { return e.action > MessageAction::Copy; });
        entries.insert(at, MessageMenuEntry{MessageAction::Copy, QStringLiteral("复制")});
    }
    // Tested after the insertion, so selected text alone is enough to open a menu for a message
    // that offers nothing else.
    if (entries.empty()) return;
    auto* menu = new MessageContextMenu(entries, AppTheme::of(this), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    // The handler keeps the id and not the message, because the reference may be dead by the time
    // an entry is chosen. Looking it up again also hands the action the message's current content.
    const QString localId = message.localId();
    connect(menu, &MessageContextMenu::chosen, this, [this, localId](MessageAction action) {
        // The message may have left the timeline while the menu was open.
        const int row = model_->rowOfId(localId);
        if (row < 0 || !model_->row(row).message) return;
        // The message is copied into the coroutine's parameter, so the action keeps it even if the
        // row changes or goes while it waits.
        fireAndForget(runMessageAction(action, *model_->row(row).message), QStringLiteral("message action"));
    });
    // Inside the window: near its bottom edge the menu opens upwards.
    menu->popup(popupPositionInWindow(menu->sizeHint(), globalPos, this));
}

// Cases that end with co_return finish without a notice from here; cases that break set a success
// text, shown after the switch. An exception from any case lands in the one catch block, so a new
// action needs no error handling of its own.
QCoro::Task<void> MessageTimeline::runMessageAction(MessageAction action, ChatMessage message) {
    // The timeline can be destroyed during any co_await. After one, members may be touched only
    // once self has been checked.
    QPointer<MessageTimeline> self(this);
    // These copies live in the coroutine, so they outlast the widget. The conversation also stays
    // the one the action began in, even if setInputs() switches the timeline to another while a
    // dialog is open.
    const Conversation conversation = inputs_.conversation;
    const std::shared_ptr<TimelineActions> actions = actions_;
    const std::shared_ptr<MessageKindServices> services = kinds_->services();
    const KindNotices notices = kinds_->notices();
    QString success;
    try {
        switch (action) {
            case MessageAction::Reply:
                if (inputs_.onReply) inputs_.onReply(message);
                co_return;
            case MessageAction::Forward: {
                auto forwarding = forwardTask({message});
                co_await std::move(forwarding);
                co_return;
            }
            case MessageAction::React: {
                // The dialog is a child of the timeline and goes with it, hence the guarded
                // pointer. The choice is read before deleteLater(); if the dialog is gone, no
                // emoji is set and the action ends.
                QPointer<ReactionChooserDialog> dialog = new ReactionChooserDialog(this);
                dialog_ = dialog.data();
                co_await awaitDialog(dialog);
                std::optional<QString> emoji;
                if (dialog) {
                    emoji = dialog->chosen();
                    dialog->deleteLater();
                }
                if (!self || !emoji) co_return;
                MessageReactionStore* store = kinds_->reactions();
                if (!store) co_return;
                // A chosen emoji is always added, also when the user had already given it.
                auto adding = store->setReaction(message, *emoji, true);
                co_await std::move(adding);
                co_return;
            }
            case MessageAction::Copy:
                // A selection in this message takes precedence over its whole text. A selection in
                // another message does not count.
                if (model_->textSelectionIn(message))
                    copySelectedText();
                else
                    QGuiApplication::clipboard()->setText(messageCopyText(message));
                co_return;
            case MessageAction::CopyImage: {
                if (!services) co_return;
                auto copying = copyImageToClipboard(services, notices, self.data(), message);
                co_await std::move(copying);
                co_return;
            }
            case MessageAction::Transcribe:
                // Nothing happens when the message has no audio controller.
                if (AudioMessageController* voice = kinds_->audio(message)) voice->requestTranscription();
                co_return;
            case MessageAction::Favorite: {
                auto adding = actions->addFavorite(message);
                co_await std::move(adding);
                // Invalidated after the add has succeeded, so that favourites are read again with
                // the new entry. container_ is reached through the timeline, so this is skipped if
                // it is gone.
                if (self) container_.invalidate(favoritesProvider);
                success = QStringLiteral("已收藏");
                break;
            }
            case MessageAction::Save: {
                if (!services) co_return;
                auto saving = saveAttachment(services, notices, self.data(), message, kinds_->saveChooser());
                co_await std::move(saving);
                co_return;
            }
            case MessageAction::Recall: {
                auto recalling = actions->recallMessage(conversation, message);
                co_await std::move(recalling);
                success = QStringLiteral("消息已撤回");
                break;
            }
            case MessageAction::Pin: {
                // Taken once, so the pin and the later invalidation concern the same group.
                const QString groupId = conversation.targetId();
                auto pinning = actions->pinMessage(groupId, message);
                co_await std::move(pinning);
                if (self) container_.invalidate(groupPinnedMessageProvider(groupId));
                success = QStringLiteral("消息已置顶");
                break;
            }
            case MessageAction::Report: {
                QPointer<ReportMessageDialog> dialog = new ReportMessageDialog(this);
                dialog_ = dialog.data();
                co_await awaitDialog(dialog);
                std::optional<QString> reason;
                if (dialog) {
                    reason = dialog->reason();
                    dialog->deleteLater();
                }
                // Blanks only send nothing and say nothing.
                if (!self || !reason) co_return;
                auto reporting = actions->reportMessage(message, *reason);
                co_await std::move(reporting);
                success = QStringLiteral("已提交举报");
                break;
            }
            case MessageAction::Select:
                startSelecting(message);
                co_return;
            case MessageAction::Delete: {
                QPointer<DeleteMessageDialog> dialog = new DeleteMessageDialog(this);
                dialog_ = dialog.data();
                const int answer = co_await awaitDialog(dialog);
                if (dialog) dialog->deleteLater();
                // Anything but an explicit acceptance, such as dismissing the dialog, deletes
                // nothing.
                if (!self || answer != QDialog::Accepted) co_return;
                auto deleting = actions->deleteMessage(conversation, message);
                co_await std::move(deleting);
                co_return;
            }
        }
    } catch (...) {
        // If the timeline has gone there is nowhere to show the error, and it is dropped.
        if (self) showTimelineNotice(self, actionErrorText(std::current_exception()), true);
        co_return;
    }
    if (self && !success.isEmpty()) showTimelineNotice(self, success);
}

}  // namespace orvane
