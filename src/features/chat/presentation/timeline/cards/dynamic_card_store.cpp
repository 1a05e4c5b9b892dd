/*
 * Keeps one state per local message id and moves it forward from three sides: message objects
 * given to stateFor(), the user's edits and actions, and one timer shared by the running reveals.
 * stateFor() either rebuilds a state through reset() or leaves local progress in place;
 * setDraft(), setCreditHint() and runAction() call it first, so they work on a state that matches
 * their message. Edits, reveal steps and reports are announced through cardChanged, while
 * stateFor() itself emits nothing. runAction() suspends during its report and must look the state
 * up again afterwards.
 */
#include "features/chat/presentation/timeline/cards/dynamic_card_store.h"

#include "core/validation/view_input_validation.h"
#include "core/errors/api_error_text.h"

#include <QPointer>

namespace orvane {

QString DynamicCardState::errorFor(const QString& inputId) const {
    const Json* message = inputId.isEmpty() ? nullptr : json::find(errors, inputId.toStdString());
    return message ? json::textOf(*message) : QString();
}

DynamicCardStore::DynamicCardStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

DynamicCardStore::~DynamicCardStore() = default;

const DynamicCardState* DynamicCardStore::find(const QString& localId) const {
    const auto it = states_.constFind(localId);
    return it == states_.constEnd() ? nullptr : &*it;
}

// The returned reference points into states_, so a later insertion or forget() may invalidate it;
// use it at once rather than keeping it.
const DynamicCardState& DynamicCardStore::stateFor(const ChatMessage& message) {
    auto it = states_.find(message.localId());
    if (it == states_.end()) {
        DynamicCardState& state = states_[message.localId()];
        reset(state, message);
        return state;
    }
    DynamicCardState& state = *it;
    // A server id that changes from none to a value counts as a change too, and the restart
    // replaces the drafts with the start values.
    if (state.serverId != message.serverId() || state.content != message.content()) {
        reset(state, message);
    } else if (state.messageConsumed != message.actionConsumed() ||
               state.messageConsumedKey != message.consumedActionKey()) {
        // The comparison is with what the message said last time, not with `consumed`. After a
        // successful report `consumed` is true while messageConsumed may still be false; a redraw
        // from a message that also says false changes nothing, so the card stays consumed.
        state.messageConsumed = message.actionConsumed();
        state.messageConsumedKey = message.consumedActionKey();
        state.consumed = message.actionConsumed();
        if (!state.consumed) state.selectedIndex.reset();
    }
    return state;
}

// Wipes the state except for two values carried across: the credit hint and the draft revision,
// which goes up by one so that a holder of the old number can tell the drafts were replaced.
void DynamicCardStore::reset(DynamicCardState& state, const ChatMessage& message) {
    const int revision = state.draftRevision + 1;
    const int creditHint = state.creditHintIndex;
    state = DynamicCardState{};
    state.creditHintIndex = creditHint;
    state.serverId = message.serverId();
    state.content = message.content();
    state.messageConsumed = message.actionConsumed();
    state.messageConsumedKey = message.consumedActionKey();
    state.card = readDynamicCard(message);
    state.draftRevision = revision;
    state.draft = initialDynamicDraft(state.card.inputs);
    state.consumed = message.actionConsumed();

    state.segments = buildTypingSegments(state.card.allBlocks);
    state.typingTotal = typingTotal(state.segments);
    state.typingKey = typingMessageKey(message);
    // Needs the card, the segments and the key set above, and must run before the key is added to
    // typedMessageKeys() below, since a key already there rules the reveal out.
    state.typingActive = shouldTypeCard(message, state.card, state.segments, clock_->nowMs());
    if (state.typingActive) {
        state.typedChars = 0;
        state.ticking = true;
        ensureTimer();
    } else {
        state.typedChars = state.typingTotal;
        // A card that is shown whole is marked as typed at once, so a later reset() of it does not
        // start a reveal.
        if (!state.segments.empty()) typedMessageKeys().insert(state.typingKey);
    }
}

void DynamicCardStore::ensureTimer() {
    if (timer_) return;
    timer_ = clock_->schedule(kTypingTickMs, [this] {
        // Cleared before tick(), because tick() schedules the next step through ensureTimer(),
        // which does nothing while timer_ is set.
        timer_.reset();
        tick();
    });
}

void DynamicCardStore::tick() {
    bool more = false;
    for (auto it = states_.begin(); it != states_.end(); ++it) {
        DynamicCardState& s = *it;
        if (!s.ticking) continue;
        if (s.typingActive && s.typedChars < s.typingTotal) {
            // The step is capped at the total. With a total of 10 and a step of 4, typedChars goes
            // 4, 8, 10; one further tick then takes the else branch and clears `ticking`.
            s.typedChars = std::min(s.typingTotal, s.typedChars + typingCharsPerTick(s.typingTotal));
            if (s.typedChars >= s.typingTotal) typedMessageKeys().insert(s.typingKey);
            more = true;
            // The last step shows the buttons, so the row may grow.
            Q_EMIT cardChanged(it.key(), s.typedChars >= s.typingTotal);
        } else {
            s.ticking = false;
            typedMessageKeys().insert(s.typingKey);
            Q_EMIT cardChanged(it.key(), true);
        }
    }
    if (more) ensureTimer();
}

// Editing drops the input's validation message without validating again; the next callback action
// does that. The card is reported as resized only when such a message was there to vanish.
void DynamicCardStore::setDraft(const ChatMessage& message, const QString& inputId, const Json& value) {
    DynamicCardState& state = const_cast<DynamicCardState&>(stateFor(message));
    if (inputId.isEmpty()) return;
    state.draft[inputId.toStdString()] = value;
    const bool hadError = state.errors.contains(inputId.toStdString());
    if (hadError) state.errors.erase(inputId.toStdString());
    Q_EMIT cardChanged(message.localId(), hadError);
}

void DynamicCardStore::setCreditHint(const ChatMessage& message, int index) {
    DynamicCardState& state = const_cast<DynamicCardState&>(stateFor(message));
    state.creditHintIndex = index;
    Q_EMIT cardChanged(message.localId(), true);
}

QCoro::Task<void> DynamicCardStore::runAction(ChatMessage message, int index, CardActionPort port) {
    const QString localId = message.localId();
    DynamicCardState* state = &const_cast<DynamicCardState&>(stateFor(message));
    // `submitting` is set before the report suspends, so a second click during the report ends
    // here, as does a click on a consumed card.
    if (state->submitting || state->consumed) co_return;
    if (index < 0 || index >= int(state->card.actions.size())) co_return;
    const Json action = state->card.actions[size_t(index)];
    const QString kind = dynamicActionKind(action);
    // Opening an address and copying finish here: they skip validation, report nothing and leave
    // the card unconsumed.
    if (kind == u"open_url" || kind == u"url") {
        const Json* url = json::find(action, "url");
        if (port.openUrl) port.openUrl(url ? json::textOf(*url) : QString());
        co_return;
    }
    if (kind == u"copy") {
        const Json* value = json::find(action, "value");
        if (port.copyText) port.copyText(value ? json::textOf(*value) : QString());
        co_return;
    }
    const std::vector<Json>& inputs = state->card.inputs;
    if (isCallbackKind(kind)) {
        Json inputList = Json::array();
        for (const Json& input : inputs) inputList.push_back(input);
        // Validation runs for callback kinds alone; other kinds that get this far report their
        // values unchecked. On a problem the new messages replace the old set and nothing is sent.
        const ViewInputMessages problems = validateViewInputs(inputList, state->draft);
        if (!problems.isEmpty()) {
            Json errors = Json::object();
            for (const auto& [id, text] : problems.entries()) errors[id.toStdString()] = text.toStdString();
            state->errors = std::move(errors);
            Q_EMIT cardChanged(localId, true);
            co_return;
        }
    }
    const Json* params = json::find(action, "pageParams");
    const Json pageParams = params && params->is_object() ? *params : Json::object();
    QString token = json::find(action, "callbackToken") ? json::textOf(action["callbackToken"]).trimmed() : QString();
    // The action's own token wins. One that is missing or blank, such as "  ", trims to empty and
    // gives way to the token in the page parameters.
    if (token.isEmpty() && pageParams.contains("callbackToken")) token = json::textOf(pageParams["callbackToken"]).trimmed();
    const QString reportKey = dynamicActionReportKey(action);
    if (isCallbackKind(kind) && token.isEmpty()) {
        if (port.notice) port.notice(kExpiredActionText, false);
        co_return;
    }
    if (reportKey.isEmpty()) {
        if (port.notice) port.notice(kMissingActionIdText, false);
        co_return;
    }
    // The values, meta and display text are built before the suspension, so the report carries the
    // drafts as they stood at the click.
    const Json values = collectDynamicValues(inputs, state->draft);
    const Json meta = dynamicActionMeta(action, pageParams, token, values);
    const QString displayText =
        dynamicActionDisplayText(action, state->card.actions, index, inputs, values, state->card.choice);

    const QString conversationKey = message.conversationKey();
    if (port.setThinking) port.setThinking(conversationKey, true);
    state->submitting = true;
    Q_EMIT cardChanged(localId, true);

    // `state` and `inputs` point into states_ and are not used past the co_await: the store may be
    // destroyed or the entry moved or removed meanwhile.
    QPointer<DynamicCardStore> self(this);
    std::exception_ptr failure;
    try {
        co_await port.reportOpenAction(message, reportKey, displayText, meta);
    } catch (...) {
        // Kept for later so that success and failure share the steps below.
        failure = std::current_exception();
    }
    // Runs before the check on `self`, so a failed report clears the thinking flag even when the
    // store is gone. On success the flag is left set here.
    if (failure && port.setThinking) port.setThinking(conversationKey, false);
    // The card may have gone meanwhile: the report still counted, nothing is drawn.
    if (!self) co_return;
    const auto it = states_.find(localId);
    // forget() removed the entry during the report; creating a new one would bring back a card
    // that has left.
    if (it == states_.end()) co_return;
    state = &*it;
    state->submitting = false;
    if (failure) {
        if (port.notice) port.notice(actionErrorText(failure), true);
    } else {
        // A failed report skips this, so the card stays open with its drafts and can be submitted
        // again.
        state->consumed = true;
        state->selectedIndex = index;
    }
    Q_EMIT cardChanged(localId, true);
}

}  // namespace orvane

#include "moc_dynamic_card_store.cpp"
