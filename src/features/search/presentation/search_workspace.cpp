/*
 * Turns what the user types into server searches, and a clicked hit into an open conversation.
 * Each change of the field restarts a short delay; when it ends, run() awaits the answer and shows
 * it if its generation number is still the newest. A stacked widget holds one page per state, and
 * the results model keeps the hits that openRow() looks up by row. Once message hits have come in,
 * four watched providers keep the model's identity context fresh. A message hit also leaves a
 * locate request for the chat before its conversation opens.
 */
#include "features/search/presentation/search_workspace.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/contacts/presentation/contact_chat_opening.h"
#include "features/providers/state_providers.h"
#include "features/search/presentation/search_hit_rules.h"
#include "features/search/presentation/search_results_list.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDialogWidth = 780;
constexpr int kDialogHeight = 640;
constexpr int kHeaderInset = 20;
constexpr int kSpinnerSide = 22;
constexpr qreal kSpinnerStroke = 2;
constexpr qreal kPlaceholderIconSize = 42;
constexpr qreal kFieldIconSize = 16;
constexpr qreal kDisabledOpacity = 0.38;
constexpr int kMissingInfoBarMs = 4000;
const QString kMissingInfoText = QStringLiteral("无法打开该聊天记录，缺少会话信息");

// Copies the list out of a provider's value. Without a value the result is empty, so a list still
// loading reads as one with no entries.
template <typename T>
QList<T> currentList(const AsyncValue<QList<T>>& value) {
    const QList<T>* list = value.valueOrNull();
    return list ? *list : QList<T>();
}

}  // namespace

// The container is kept by reference and must outlive the workspace. `close` may be empty: both
// places that call it check first.
SearchWorkspace::SearchWorkspace(ProviderContainer& container, std::function<void()> close,
                                 std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), container_(container), close_(std::move(close)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("searchWorkspace"));
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("searchHeader"));
    header->setFixedHeight(kHeaderHeight);
    header->setAutoFillBackground(true);
    setThemedPaletteColor(header, QPalette::Window, [](const AppTheme& t) { return t.colors().surface; });
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(kHeaderInset, 12, kHeaderInset, 12);
    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel(QStringLiteral("全局搜索"), header);
    title->setFont(theme.font(AppTextRole::TitleLarge));
    titleRow->addWidget(title);
    titleRow->addStretch();
    closeButton_ = makeAppIconButton(AppIcons::kX, QStringLiteral("关闭"), header);
    closeButton_->setObjectName(QStringLiteral("searchClose"));
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (close_) close_();
    });
    titleRow->addWidget(closeButton_);
    headerColumn->addLayout(titleRow);
    field_ = new QLineEdit(header);
    field_->setObjectName(QStringLiteral("globalSearchField"));
    field_->setPlaceholderText(QStringLiteral("搜索联系人、群聊和消息"));
    field_->addAction(AppIcon::icon(AppIcons::kSearch, kFieldIconSize, colors.onSurfaceVariant),
                      QLineEdit::LeadingPosition);
    // textChanged also fires when code sets the text, so filling the field from outside starts a
    // search just as typing does.
    connect(field_, &QLineEdit::textChanged, this, &SearchWorkspace::search);
    headerColumn->addWidget(field_);
    column->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    setThemedTextColor(divider, &AppColors::outlineVariant);
    column->addWidget(divider);

    // Pages are added in the order of Body, because showBody() and body() cast between the enum
    // and the stack index: placeholder 0, loading 1, error 2, noResults 3, results 4. A page
    // inserted in between without a matching enum value would make every later state show the
    // wrong page.
    stack_ = new QStackedWidget(this);
    auto* placeholder = new QLabel(stack_);
    placeholder->setObjectName(QStringLiteral("searchPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setPixmap(
        AppIcon::pixmap(AppIcons::kTextSearch, kPlaceholderIconSize, withAlpha(colors.onSurface, kDisabledOpacity)));
    stack_->addWidget(placeholder);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new AppProgressSpinner(kSpinnerSide, kSpinnerStroke, std::nullopt, loading), 0,
                             Qt::AlignCenter);
    stack_->addWidget(loading);
    error_ = plainLabel({}, stack_);
    error_->setObjectName(QStringLiteral("searchError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    setThemedTextColor(error_, &AppColors::error);
    stack_->addWidget(error_);
    auto* noResults = plainLabel(QStringLiteral("没有找到匹配结果"), stack_);
    noResults->setObjectName(QStringLiteral("searchNoResults"));
    noResults->setAlignment(Qt::AlignCenter);
    stack_->addWidget(noResults);
    model_ = new GlobalSearchResultsModel(this);
    results_ = new GlobalSearchResultsView(model_, stack_);
    // The view reports a row number, not a hit; openRow() asks the model what that row stands for.
    connect(results_, &GlobalSearchResultsView::hitClicked, this, &SearchWorkspace::openRow);
    stack_->addWidget(results_);
    column->addWidget(stack_, 1);
    // Focus given to the workspace as a whole lands in the field, so a caller need not know the
    // child.
    setFocusProxy(field_);
}

SearchWorkspace::~SearchWorkspace() = default;

// Valid as long as the stack holds exactly the pages of Body in their order.
SearchWorkspace::Body SearchWorkspace::body() const { return Body(stack_->currentIndex()); }

// The label keeps its last text after the page changes, so the text counts only while the error
// page is showing.
QString SearchWorkspace::errorText() const { return body() == Body::error ? error_->text() : QString(); }

void SearchWorkspace::showBody(Body body) { stack_->setCurrentIndex(int(body)); }

// Restarts the wait on each change. With changes at 0 ms and 100 ms, the first call is dropped and
// the search starts at 380 ms, which is 100 plus the 280 of kDebounceMs.
void SearchWorkspace::search(const QString& text) {
    // Comes before the empty check, so that clearing the field also drops a search that has not
    // started yet.
    debounce_.reset();
    const QString keyword = text.trimmed();
    if (keyword.isEmpty()) {
        ++generation_;  // a request still running is no longer shown; numbers never repeat
        showBody(Body::placeholder);
        return;
    }
    // The scheduled call may come due after the workspace is gone, hence the guarded pointer
    // instead of `this`.
    QPointer<SearchWorkspace> self(this);
    debounce_ = clock_->schedule(kDebounceMs, [self, keyword] {
        if (!self) return;
        // The number is taken when the delay ends, not at the keystroke, and goes along with the
        // request, so run() can compare it with the newest one when the answer arrives.
        const quint64 generation = ++self->generation_;
        self->showBody(Body::loading);
        fireAndForget(self->run(keyword, generation), QStringLiteral("global search"));
    });
}

// Keyword and number are taken by value because the coroutine goes on after the timer callback
// that started it has returned.
QCoro::Task<void> SearchWorkspace::run(QString keyword, quint64 generation) {
    QPointer<SearchWorkspace> self(this);
    // The local shared pointer keeps the repository alive while the request is suspended, even if
    // the workspace goes away meanwhile.
    const std::shared_ptr<SearchRepository> repository = container_.read(searchRepositoryProvider);
    std::optional<GlobalSearchResult> result;
    QString failure;
    try {
        auto searching = repository->searchAll(keyword);
        result = co_await std::move(searching);
    } catch (const std::exception& error) {
        // The failure is only noted here. Whether it may be shown is decided below, by the same
        // check that a successful answer has to pass.
        failure = actionErrorText(error);
    }
    // `self` is tested first, since reading generation_ of a deleted workspace would be invalid.
    // If request 3 answers after request 4 has started, 3 != 4 and its result or error is dropped.
    if (!self || generation != generation_) co_return;  // closed, or a newer search is pending
    if (!result) {
        error_->setText(failure);
        showBody(Body::error);
        co_return;
    }
    if (result->isEmpty()) {
        // Empties the model too, so that the hits of the previous keyword do not stay behind the
        // noResults page.
        model_->setResult({}, {});
        showBody(Body::noResults);
        co_return;
    }
    // The identities serve the message rows, so an answer with just users or groups does not start
    // the watching.
    if (!result->messages.isEmpty()) watchIdentities();
    SearchIdentityContext context;
    // The rows go in with an empty context first; refreshIdentities() then fills in what the
    // providers hold at this moment, and later changes arrive through the watches.
    model_->setResult(std::move(*result), context);
    refreshIdentities();
    showBody(Body::results);
}

// The message rows follow the signed-in user, his profile, groups and friends; watching
// them also starts their loading.
void SearchWorkspace::watchIdentities() {
    // Runs once per workspace. Without the flag, each answer with messages would add four more
    // subscriptions and repeat the refresh on every change.
    if (watchingIdentities_) return;
    watchingIdentities_ = true;
    auto again = [this](const auto&) { refreshIdentities(); };
    subscriptions_.push_back(container_.watch(authControllerProvider, this, again));
    subscriptions_.push_back(container_.watch(currentUserProfileProvider, this, again));
    subscriptions_.push_back(container_.watch(groupsProvider, this, again));
    subscriptions_.push_back(container_.watch(friendsProvider, this, again));
}

// Builds the whole context anew from all four providers, whichever of them changed, so the model
// does not get a mix of old and new parts.
void SearchWorkspace::refreshIdentities() {
    // Before the first message hit nothing is watched, and run() may call this without reading the
    // providers.
    if (!watchingIdentities_) return;
    SearchIdentityContext context;
    const AuthState auth = container_.read(authControllerProvider);
    // Signed out means an empty user id.
    context.ownUserId = auth.session ? auth.session->userId() : QString();
    const auto profile = container_.read(currentUserProfileProvider);
    if (const auto* value = profile.valueOrNull()) context.profile = *value;
    context.groups = currentList(container_.read(groupsProvider));
    context.friends = currentList(container_.read(friendsProvider));
    model_->setIdentityContext(std::move(context));
}

void SearchWorkspace::openRow(int row) {
    // The index counts within the list of the row's own kind, so it is used only after the switch
    // below has chosen that list. Section and tail rows have no hit and fall to the default
    // branch.
    const int n = model_->hitIndexAt(row);
    const GlobalSearchResult& result = model_->result();
    switch (model_->kindAt(row)) {
        case SearchRowKind::user:
            openUserOrGroup(userHitStandIn(result.users[n]));
            break;
        case SearchRowKind::group:
            openUserOrGroup(groupHitStandIn(result.groups[n]));
            break;
        case SearchRowKind::message:
            openMessageHit(result.messages[n]);
            break;
        default:
            break;
    }
}

void SearchWorkspace::openMessageHit(const SearchMessageHit& hit) {
    const QString target = hit.conversationTargetId().trimmed();
    const QString messageId = hit.messageId.trimmed();
    // Both ids are needed: the target finds the conversation, the message id the place in it. If
    // either is blank after trimming, the dialog stays open and a bar explains why.
    if (target.isEmpty() || messageId.isEmpty()) {
        showTransientBar(this, kMissingInfoText, AppTheme::of(this).colors().notice, kMissingInfoBarMs);
        return;
    }
    const ConversationType type = hit.isGroup() ? ConversationType::Group : ConversationType::Private;
    // The type is matched along with the id, so a private chat and a group are kept apart.
    std::optional<Conversation> conversation =
        findConversation(currentList(container_.read(conversationsProvider)), target, type);
    if (!conversation) {
        conversation = messageHitStandIn(hit, currentList(container_.read(groupsProvider)),
                                         currentList(container_.read(friendsProvider)));
    }
    container_.set(pendingChatLocateProvider, PendingChatLocate(ChatLocate{conversation->localKey(), messageId}));
    openConversation(*conversation);
    if (close_) close_();
}

// A conversation the list already holds opens as it is: a stand-in would show it unpinned,
// unmuted and read, under a server id the server does not know.
void SearchWorkspace::openUserOrGroup(const Conversation& standIn) {
    const std::optional<Conversation> known =
        findConversation(currentList(container_.read(conversationsProvider)), standIn.targetId(), standIn.type());
    openConversation(known ? *known : standIn);
}

void SearchWorkspace::openConversation(const Conversation& conversation) {
    openContactConversation(container_, conversation, this);
}

QCoro::Task<void> showGlobalSearchDialog(ProviderContainer& container, QWidget* context, std::shared_ptr<Clock> clock) {
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("globalSearchDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("全局搜索"));
    dialog->resize(kDialogWidth, kDialogHeight);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QDialog> guard(dialog);
    auto* workspace = new SearchWorkspace(
        container, [guard] {
            // The dialog deletes itself on close, so the callback holds a guarded pointer and does
            // nothing once it is gone.
            if (guard) guard->accept();
        },
        std::move(clock), dialog);
    layout->addWidget(workspace);
    // Once shown, so that the dialog's own choice of focus does not take it away.
    QLineEdit* field = workspace->field();
    // The field is the timer's context object: if it is destroyed before the event loop comes
    // round, the call is dropped.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    co_await awaitDialog(dialog);
}

}  // namespace orvane

#include "moc_search_workspace.cpp"
