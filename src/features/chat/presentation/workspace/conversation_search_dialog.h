#pragma once

// The history search of one conversation: a modal dialog that asks the server for the
// messages of the open chat matching a keyword and the filters (a range of days, a message
// type and, in groups, a sender). Typing asks again 250 ms after the last change; a filter
// change asks at once. Only the newest request is shown: an older answer that arrives later
// is dropped. Choosing a hit closes the dialog and hands the hit back; the chat workspace
// then locates that message.

#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/conversation.h"
#include "features/chat/presentation/workspace/conversation_search_rules.h"
#include "features/chat/presentation/workspace/date_range_picker_dialog.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class AppElidedLabel;
class AppProgressSpinner;

namespace orvane {

class SearchResultsModel;
class SearchResultsView;

// A filter chip: an icon and a label, drawn in the primary colours with a bold label while
// selected; a clearable chip carries a small clear mark whose click clears the filter instead
// of opening it.
class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    FilterChip(char32_t icon, QString label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setClearable(bool clearable);
    bool isClearable() const { return clearable_; }
    // Where the clear mark is drawn (empty when not clearable).
    QRect clearMarkRect() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void clearRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    char32_t icon_;
    bool selected_ = false;
    bool clearable_ = false;
};

// The pickers the dialog opens; tests put their own.
struct ConversationSearchPickers {
    // The chosen range of days, or none when cancelled.
    std::function<QCoro::Task<std::optional<DayRange>>(QWidget* context, QDate firstAllowed,
                                                       QDate lastAllowed, std::optional<DayRange> current)>
        pickDayRange;
    // Opens the member picker, which calls `onChosen` once with the chosen member.
    std::function<void(QWidget* context, const Conversation& conversation,
                       std::function<void(const QString& userId, const QString& name)> onChosen)>
        pickMember;
};

class ConversationSearchDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 600;
    static constexpr qint64 kDebounceMs = 250;
    static constexpr int kSpinnerSide = 22;

    enum class ResultsState { idle, loading, failed, empty, hits };

    ConversationSearchDialog(ProviderContainer& container, Conversation conversation,
                             ConversationSearchPickers pickers = {}, QWidget* parent = nullptr);
    ~ConversationSearchDialog() override;

    // The hit chosen with its row, or none.
    const std::optional<ConversationSearchHit>& chosenHit() const { return chosen_; }

    // ---- actions (the controls call these) ----
    void setQueryText(const QString& text);
    void toggleType(MessageTypeFilter type);
    QCoro::Task<void> showDatePicker();
    void clearDate();
    void showMemberPicker();
    void clearSender();
    void clearAllFilters();
    void locate(int row);
    // Highlights the hit `step` rows below (above, when negative) the highlighted one: the
    // first (last) when none is.
    void moveHighlight(int step);

    // ---- what a user sees ----
    const QString& query() const { return query_; }
    const SearchFilters& filters() const { return filters_; }
    ResultsState resultsState() const { return state_; }
    QString headerText() const;
    QString failureText() const;
    QString emptyText() const;    // the empty state's message; empty for the idle state
    QString summaryText() const;  // "" while hidden
    bool isSummaryShown() const;
    QLineEdit* searchField() const { return search_; }
    FilterChip* dateChip() const { return dateChip_; }
    FilterChip* typeChip(MessageTypeFilter type) const { return typeChips_.value(type); }
    FilterChip* senderChip() const { return senderChip_; }  // null outside groups
    QPushButton* clearFiltersButton() const { return clearFilters_; }
    QToolButton* closeButton() const { return close_; }
    SearchResultsView* resultsView() const { return results_; }
    SearchResultsModel* resultsModel() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Up and Down move the highlight through the hits, Enter locates the highlighted one; the
    // typing stays in the search field.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runQuery();
    QCoro::Task<void> search(quint64 serial, QString query, SearchFilters filters);
    void setState(ResultsState state);
    void refreshFilters();
    // Identities of the rows from what is loaded; asks for the profiles still missing.
    void refreshIdentities();
    QList<SenderIdentity> identitiesFor(const QList<ConversationSearchHit>& hits,
                                        QStringList* missingProfiles) const;
    void watchIdentitySources();

    ProviderContainer& container_;
    Conversation conversation_;
    ConversationSearchPickers pickers_;
    std::shared_ptr<Clock> clock_;

    QString query_;
    SearchFilters filters_;
    std::unique_ptr<ScheduledCall> debounce_;
    quint64 serial_ = 0;  // the newest search; an answer of an older one is dropped
    ResultsState state_ = ResultsState::idle;
    QString failure_;
    std::optional<ConversationSearchHit> chosen_;

    SenderIdentitySources sources_;
    QHash<QString, std::optional<UserProfile>> profiles_;
    std::vector<Subscription> subscriptions_;

    AppElidedLabel* header_ = nullptr;
    QToolButton* close_ = nullptr;
    QLineEdit* search_ = nullptr;
    FilterChip* dateChip_ = nullptr;
    QMap<MessageTypeFilter, FilterChip*> typeChips_;
    FilterChip* senderChip_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QPushButton* clearFilters_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* idle_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* failed_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    SearchResultsModel* model_ = nullptr;
    SearchResultsView* results_ = nullptr;
};

// Shows the dialog window-modal over `context`; the chosen hit, or none when it was closed.
QCoro::Task<std::optional<ConversationSearchHit>> showConversationSearchDialog(QWidget* context,
                                                                               ProviderContainer& container,
                                                                               Conversation conversation);
// The same, for the chat workspace: the id of the message to locate, or none.
QCoro::Task<std::optional<QString>> historySearchMessageId(QWidget* context, ProviderContainer& container,
                                                           Conversation conversation);

}  // namespace orvane
