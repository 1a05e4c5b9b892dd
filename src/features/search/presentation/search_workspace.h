#pragma once

// The global search: one field that searches users, groups and messages on the server while
// the user types (280 ms after the last change, only the newest answer shown), and a list in
// three sections from which a user, a group or a message opens in the chats section. Shown as
// the whole content of a 780 × 640 dialog (showGlobalSearchDialog).

#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/conversation.h"
#include "domain/search/global_search_result.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace orvane {

class GlobalSearchResultsModel;
class GlobalSearchResultsView;

class SearchWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 280;
    static constexpr int kHeaderHeight = 112;

    enum class Body { placeholder, loading, error, noResults, results };

    // `close` ends the dialog that holds the workspace.
    SearchWorkspace(ProviderContainer& container, std::function<void()> close,
                    std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    ~SearchWorkspace() override;

    // What the user sees.
    Body body() const;
    QString errorText() const;
    QLineEdit* field() const { return field_; }
    QToolButton* closeButton() const { return closeButton_; }
    GlobalSearchResultsView* resultsView() const { return results_; }
    GlobalSearchResultsModel* resultsModel() const { return model_; }

    // What a click on a row does (the row of the results model).
    void openRow(int row);

private:
    void search(const QString& text);
    QCoro::Task<void> run(QString keyword, quint64 generation);
    void showBody(Body body);
    void watchIdentities();
    void refreshIdentities();
    void openMessageHit(const SearchMessageHit& hit);
    void openUserOrGroup(const Conversation& standIn);
    void openConversation(const Conversation& conversation);

    ProviderContainer& container_;
    std::function<void()> close_;
    std::shared_ptr<Clock> clock_;
    QLineEdit* field_;
    QToolButton* closeButton_;
    QStackedWidget* stack_;
    QLabel* error_;
    GlobalSearchResultsModel* model_;
    GlobalSearchResultsView* results_;
    std::unique_ptr<ScheduledCall> debounce_;
    quint64 generation_ = 0;  // the newest search; answers to any other are dropped
    bool watchingIdentities_ = false;
    std::vector<Subscription> subscriptions_;
};

// Opens the global search dialog over `context`; completes when it closes.
QCoro::Task<void> showGlobalSearchDialog(ProviderContainer& container, QWidget* context,
                                         std::shared_ptr<Clock> clock = Clock::system());

}  // namespace orvane
