/*
 * Wires the cards into a timeline. A port bundles what cards may ask of the outside (report,
 * thinking flag, notice, link, clipboard), and an environment joins that port with a store and
 * editors owned by the view. attachCardKinds registers card views over the environment in a
 * registry of the timeline's own, then ties the store and the model together in both directions:
 * changed cards refresh their rows, and removed rows drop their card state. attachClientCardKinds
 * does the same with a port that looks its services up in the container when they are needed.
 */
#include "features/chat/presentation/timeline/cards/card_environment.h"

#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/state/provider_container.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/cards/card_input_editors.h"
#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"
#include "features/chat/presentation/timeline/message_timeline.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvane {

CardActionPort makeCardActionPort(OpenActionReporter report, std::shared_ptr<MessageKindServices> services,
                                  QPointer<QWidget> view, std::function<void(const QString&, bool)> setThinking) {
    CardActionPort port;
    port.reportOpenAction = std::move(report);
    port.setThinking = std::move(setThinking);
    port.notice = [view](const QString& text, bool isError) {
        // The weak pointer drops a notice that arrives after the view was destroyed, for example
        // from a report that ended late.
        if (view) showTimelineNotice(view, text, isError);
    };
    // The lambda holds its own copy of the notice callback, because the port itself is moved on to
    // the environment. Without services a link does nothing here; attachClientCardKinds passes
    // none and installs its own openUrl.
    port.openUrl = [services, view, notice = port.notice](const QString& url) {
        if (!services) return;
        const KindNotices notices{[notice](const QString& text, bool isError) { notice(text, isError); }, {}};
        openExternal(*services, notices, QPointer<QObject>(view.data()), url);
    };
    port.copyText = [](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    return port;
}

OpenActionReporter chatRepositoryReporter(std::shared_ptr<ChatRepository> chat) {
    return [chat](ChatMessage message, QString actionKey, QString displayText, Json meta) {
        return chat->reportOpenAction(std::move(message), std::move(actionKey), std::move(displayText), std::move(meta));
    };
}

std::function<void(const QString&, bool)> containerThinkingFlag(ProviderContainer& container) {
    // The container is held by reference, so it must outlive every copy of this function.
    return [&container](const QString& key, bool thinking) { container.set(assistantThinkingProvider(key), thinking); };
}

std::shared_ptr<CardEnvironment> makeCardEnvironment(QWidget* view, CardActionPort port, CardPickers pickers,
                                                     std::shared_ptr<Clock> clock) {
    auto environment = std::make_shared<CardEnvironment>();
    auto* store = new DynamicCardStore(std::move(clock), view);
    environment->store = store;
    environment->port = std::move(port);
    // The pickers are copied here before the next statement moves them into the editors; in the
    // other order the environment would keep a moved-from set.
    environment->pickers = pickers;
    environment->editors = new CardInputEditors(store, std::move(pickers), view);
    return environment;
}

namespace {

// The registry a timeline draws with once its cards are attached.
class TimelineCardKinds : public QObject {
public:
    // Takes the registry by value, so the card kinds are added to this object's copy and not to
    // the registry the model drew with before.
    TimelineCardKinds(MessageKindRegistry registry, QObject* parent) : QObject(parent), registry(std::move(registry)) {}
    MessageKindRegistry registry;
};

}  // namespace

std::shared_ptr<CardEnvironment> attachCardKinds(MessageTimeline& timeline, CardActionPort port, CardPickers pickers,
                                                 std::shared_ptr<Clock> clock) {
    auto environment = makeCardEnvironment(&timeline, std::move(port), std::move(pickers), std::move(clock));
    MessageTimelineModel* model = timeline.model();
    auto* kinds = new TimelineCardKinds(model->registry(), &timeline);
    registerCardMessageKinds(kinds->registry, environment);
    // The model is handed a pointer, so the registry must stay alive while it draws; the timeline
    // owns it as a child object. The cards are registered first, so the model sees the complete
    // set.
    model->setRegistry(&kinds->registry);
    QObject::connect(environment->store, &DynamicCardStore::cardChanged, model,
                     [model](const QString& localId, bool resized) { model->refreshMessage(localId, resized); });
    // Rows scrolled out of view stay in the model; only messages leaving the list lose their
    // card state.
    QPointer<DynamicCardStore> store = environment->store;
    // This must be the signal sent before removal, while the row numbers still lead to the
    // messages being removed. `first` and `last` are both included.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, store,
                     [model, store](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row) {
                             const TimelineRow& r = model->row(row);
                             if (r.message && store) store->forget(r.message->localId());
                         }
                     });
    return environment;
}

std::shared_ptr<CardEnvironment> attachClientCardKinds(MessageTimeline& timeline, ProviderContainer& container) {
    ProviderContainer* owner = &container;
    OpenActionReporter report = [owner](ChatMessage message, QString actionKey, QString displayText, Json meta) {
        // The repository is read at each report rather than captured at attach time, when it may
        // not exist yet.
        return owner->read(chatRepositoryProvider)
            ->reportOpenAction(std::move(message), std::move(actionKey), std::move(displayText), std::move(meta));
    };
    CardActionPort port = makeCardActionPort(std::move(report), nullptr, &timeline, containerThinkingFlag(container));
    QPointer<QWidget> view(&timeline);
    // The slot is shared, so copies of the openUrl function use the same services once one of them
    // has created them.
    auto services = std::make_shared<std::shared_ptr<MessageKindServices>>();
    port.openUrl = [owner, view, services, notice = port.notice](const QString& url) {
        const KindNotices notices{[notice](const QString& text, bool isError) { notice(text, isError); }, {}};
        try {
            // A throw while creating the services leaves the slot empty, so the next click tries
            // again.
            if (!*services)
                *services = makeMessageKindServices(owner->read(chatRepositoryProvider),
                                                    owner->read(desktopMediaServiceProvider));
        } catch (...) {
            // No engine yet: nothing can open the link.
            if (view) notices.show(kCannotOpenLinkText, true);
            return;
        }
        openExternal(**services, notices, QPointer<QObject>(view.data()), url);
    };
    return attachCardKinds(timeline, std::move(port));
}

}  // namespace orvane
