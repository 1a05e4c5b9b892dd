/*
 * Supplies the pieces company screens are assembled from: formatted texts, styled buttons and
 * tabs, dialogs, and the header and state containers of a pane. The small builders give a new
 * widget the parent passed in and mostly leave its placement to the caller. A failed action
 * becomes text in companyErrorText and appears in a transient bar, whereas CompanyStateArea shows
 * a failed load in place of the content, with a retry. The dialog and invite helpers are
 * coroutines that hand their outcome back as a value.
 */
#include "features/company/presentation/company_pane_kit.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_failure_state.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_transient_bar.h"
#include "features/providers/state_providers.h"

#include <QAction>
#include <QAbstractItemView>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kKitTitleSize = 18;
constexpr int kKitDialogTitleSize = 16;
constexpr int kKitSpinnerSide = 28;
constexpr int kKitSearchHeight = 36;
constexpr int kKitInset = 16;
constexpr int kKitConfirmWidth = 360;

QFont kitTitleFont(QFont font, int size) {
    font.setPixelSize(size);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// No time gives an empty text. The conversion to local time comes before formatting because it can
// change the day: 23:30 UTC on the 1st is 07:30 on the 2nd at UTC+8.
QString formatCompanyDate(const std::optional<QDateTime>& time) {
    return time ? localTimeOf(*time).toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString formatCompanyDateTime(const std::optional<QDateTime>& time) {
    return time ? localTimeOf(*time).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Rethrowing is how the type behind an exception_ptr is found out. HTTP client failures take the
// fixed texts; the rest use actionErrorText, and formatDesktopApiError with the fallback when that
// has nothing to say.
QString companyErrorText(std::exception_ptr error, const QString& fallback) {
    try {
        // Rethrowing a null pointer is undefined behaviour, hence the check. A null error goes on
        // to the texts below.
        if (error) std::rethrow_exception(error);
    } catch (const HttpClientException&) {
        // The HTTP client words its failures in English: they read as the fixed Chinese texts.
        return formatDesktopApiError(error, fallback);
    } catch (...) {
    }
    const QString text = actionErrorText(error);
    return text.isEmpty() ? formatDesktopApiError(error, fallback) : text;
}

void showCompanyError(QWidget* context, std::exception_ptr error) {
    showCompanyErrorText(context, companyErrorText(error));
}

void showCompanyErrorText(QWidget* context, const QString& text) {
    showTransientBar(context, text, companyRed(), kCompanyBarMs);
}

void showCompanyNotice(QWidget* context, const QString& text) {
    showTransientBar(context, text, AppTheme::of(context).colors().notice, kCompanyBarMs);
}

QLabel* companyDialogTitle(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(kitTitleFont(label->font(), kKitDialogTitleSize));
    return label;
}

QPushButton* companyOutlinedButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(plainActionText(text), parent);
    button->setProperty("variant", "outlined");
    // Qt makes push buttons in a dialog auto-default, so Enter in a text field could press one.
    // The kit turns this off on the buttons it creates.
    button->setAutoDefault(false);
    return button;
}

QPushButton* companyFilledButton(const QString& text, QWidget* parent, const QColor& fill) {
    auto* button = new QPushButton(plainActionText(text), parent);
    button->setAutoDefault(false);
    // An invalid colour leaves the button to the application's style. A valid one replaces its
    // look, so the disabled state needs a rule of its own or it would keep the fill and seem
    // clickable.
    if (fill.isValid())
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                           "padding: 6px 16px; } QPushButton:disabled { background: #c6c6c6; }")
                .arg(fill.name()));
    return button;
}

QWidget* companyDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // The line is nothing but its background: with this flag the widget fills itself with the
    // Window colour of its palette, which the next call ties to the theme.
    line->setAutoFillBackground(true);
    setThemedPaletteColor(line, QPalette::Window, [](const AppTheme& theme) { return theme.colors().divider; });
    return line;
}

void setCompanyListGround(QAbstractItemView* view) {
    // The rule names QListView, so it works on list views and classes derived from them; another
    // kind of item view would keep its look.
    setThemedStyleSheet(view, [](const AppTheme& theme) {
        return QStringLiteral("QListView { background: %1; border: none; }").arg(theme.colors().pageBackground.name());
    });
}

// The parent also serves as the connection's context, so onTap is no longer called once it is
// destroyed. The tab does not look current or otherwise until markCompanyTab styles it.
QPushButton* addCompanyTab(QHBoxLayout* row, const QString& label, std::function<void()> onTap,
                           QWidget* parent) {
    auto* tab = new QPushButton(label, parent);
    tab->setProperty("variant", "text");
    tab->setAutoDefault(false);
    tab->setCursor(Qt::PointingHandCursor);
    QObject::connect(tab, &QPushButton::clicked, parent, std::move(onTap));
    row->addWidget(tab);
    return tab;
}

// Styles just the tab it is given. When the choice moves, the caller has to mark both the old and
// the new one.
void markCompanyTab(QPushButton* tab, bool current, bool underlined) {
    setThemedStyleSheet(tab, [current, underlined](const AppTheme& theme) {
        const QString accent = theme.colors().primary.name();
        // The transparent 2px border takes the same room as the coloured one of a current tab, so
        // labels do not shift when the choice moves.
        if (!current) {
            return QStringLiteral("background: transparent; color: %1; font-weight: 500; border: "
                                  "none; border-bottom: 2px solid transparent;")
                .arg(kCompanyGrey.name());
        }
        if (underlined) {
            return QStringLiteral("background: transparent; color: %1; font-weight: 700; text-decoration: underline;")
                .arg(accent);
        }
        // One arg call is enough for both places, as it replaces each occurrence of %1.
        return QStringLiteral("background: transparent; color: %1; font-weight: 700; border: "
                              "none; border-bottom: 2px solid %1;")
            .arg(accent);
    });
}

// takeAt hands over the item but not the widget in it, so both have to be released. A nested
// layout is its own item: it is emptied first, then deleted by the last line of the loop.
void clearCompanyLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deferred because the clearing may have been started by a signal of one of these widgets,
        // which must stay alive until its handler has returned.
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* inner = item->layout()) clearCompanyLayout(inner);
        delete item;
    }
}

// Both buttons close the dialog at once, with Rejected or Accepted as the result. A dialog that
// must check input first needs addCompanyFormButtons, which leaves the confirming button
// unconnected.
void addCompanyConfirmButtons(QDialog* dialog, QBoxLayout* layout, const QString& confirmLabel,
                              bool destructive) {
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("companyConfirmCancel"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(plainActionText(confirmLabel), dialog);
    ok->setObjectName(QStringLiteral("companyConfirmOk"));
    ok->setAutoDefault(false);
    layout->addLayout(
        makeDialogButtonRow(cancel, ok, destructive ? DialogConfirm::Destructive : DialogConfirm::Normal));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

// True only when the dialog ends as Accepted; cancelling or closing the window gives false. The
// strings are taken by value because a coroutine does not keep what a reference parameter refers
// to, and a temporary could be gone when it resumes.
QCoro::Task<bool> confirmCompanyAction(QWidget* context, QString confirmLabel, bool destructive,
                                       QString message, QString title) {
    // The dialog belongs to the context widget and is deleted with it if that goes away during the
    // wait. The QPointer then turns null, which the check after the wait relies on.
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("companyConfirmDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(companyDialogTitle(title, dialog));
    auto* text = plainLabel(message, dialog);
    text->setWordWrap(true);
    text->setMinimumWidth(kKitConfirmWidth);
    layout->addWidget(text);
    addCompanyConfirmButtons(dialog, layout, confirmLabel, destructive);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// A failure is returned as the exception inside the answer rather than thrown, so callers need no
// try around the call. A default answer means it went through. The container is read before the
// first wait and not used afterwards.
QCoro::Task<CompanyInviteAnswer> answerCompanyInvite(ProviderContainer& container, QString inviteId, bool accept) {
    auto repository = container.read(companyRepositoryProvider);
    try {
        auto call = repository->handleMyInvite(inviteId, accept);
        co_await call;
    } catch (...) {
        co_return CompanyInviteAnswer{std::current_exception()};
    }
    co_return CompanyInviteAnswer{};
}

void openMemberChat(ProviderContainer& container, const QString& userId, const QString& displayName,
                    const QString& avatarUrl) {
    ConversationFields fields;
    // Marks an id made up on this side: user "42" gives "local:42". The plain user id travels
    // separately as the target.
    fields.serverId = QStringLiteral("local:") + userId;
    fields.targetId = userId;
    fields.type = ConversationType::Private;
    fields.title = displayName;
    fields.avatarUrl = avatarUrl;
    const Conversation conversation(fields);
    // The conversation is selected before the section changes, so the chat screen opens with it
    // already chosen and does not wait for the call below.
    container.set(selectedConversationProvider, std::optional<Conversation>(conversation));
    container.set(desktopSectionProvider, DesktopSection::chats);
    auto chat = container.read(chatRepositoryProvider);
    // Not awaited, and not reported here: the chat screen shows what the engine does.
    fireAndForget(chat->openOrCreateConversation(conversation), QStringLiteral("openMemberChat"));
}

// ---- toolbar ----

PaneToolbar::PaneToolbar(const QString& title, const QString& hint,
                         std::function<void(const QString&)> onChanged, QWidget* action, QWidget* parent)
    : QWidget(parent), action_(action) {
    setMinimumHeight(kMinHeight);
    auto* layout = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the last pixel row, where paintEvent draws the
    // divider.
    layout->setContentsMargins(kKitInset, 0, kKitInset, 1);
    layout->setSpacing(12);
    title_ = plainLabel(title, this);
    title_->setFont(kitTitleFont(title_->font(), kKitTitleSize));
    layout->addWidget(title_);
    // Without a callback there is no search field, and a stretch takes its place so that the
    // action still sits at the right edge.
    if (onChanged) {
        search_ = new QLineEdit(this);
        search_->setFixedHeight(kKitSearchHeight);
        makeCompactField(search_);
        search_->setPlaceholderText(hint);
        QAction* searchIcon = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
        // The action starts with an empty icon and gets it here. An icon is drawn in a fixed
        // colour, so it has to be made again for another theme.
        followTheme(search_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& theme) {
            searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 16, theme.iconColor()));
        });
        // Fires on each change, including one made by setText, and passes the text on untrimmed
        // and without delay.
        connect(search_, &QLineEdit::textChanged, this,
                [onChanged](const QString& text) { onChanged(text); });
        layout->addWidget(search_, 1);
    } else {
        layout->addStretch(1);
    }
    if (action_) layout->addWidget(action_);
}

QString PaneToolbar::title() const {
    return title_->text();
}

// Colours are read at each paint, so no stored style can go stale. The divider is the last pixel
// row: at a height of 56 it lies at y = 55.
void PaneToolbar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.colors().surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.colors().divider);
}

// ---- pane frame ----

CompanyPaneFrame::CompanyPaneFrame(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("companyPaneHeader"));
    header_->setFixedHeight(kHeaderHeight);
    headerLayout_ = new QHBoxLayout(header_);
    headerLayout_->setContentsMargins(kKitInset, 0, kKitInset, 0);
    title_ = new AppElidedLabel(title, header_);
    title_->setFont(kitTitleFont(title_->font(), kKitTitleSize));
    // The stretch gives the title the free width, which pushes an action added later to the right
    // edge.
    headerLayout_->addWidget(title_, 1);
    layout->addWidget(header_);
    layout->addWidget(companyDivider(this));
}

void CompanyPaneFrame::setTitle(const QString& title) {
    title_->setFullText(title);
}
QString CompanyPaneFrame::title() const {
    return title_->fullText();
}

// The frame deletes the action it held, so pass a different widget, or null to leave the title
// alone.
void CompanyPaneFrame::setAction(QWidget* action) {
    if (action_) action_->deleteLater();
    action_ = action;
    if (action_) headerLayout_->addWidget(action_);
}

// Adds below the header without removing an earlier body, so call it once. The cast relies on the
// vertical layout made in the constructor.
void CompanyPaneFrame::setBody(QWidget* body) {
    static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
}

// ---- states ----

CompanyStateArea::CompanyStateArea(QWidget* parent) : QStackedWidget(parent) {
    loading_ = new QWidget(this);
    (new QVBoxLayout(loading_))
        ->addWidget(new AppProgressSpinner(kKitSpinnerSide, 2, std::nullopt, loading_), 0, Qt::AlignCenter);
    // The failure's look is the one every failed load has; its retry comes with each failure.
    auto* failure = new AppFailureState(QStringLiteral("重试"), this);
    errorBox_ = failure;
    errorLabel_ = failure->label();
    retry_ = failure->button();
    message_ = plainLabel({}, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    // The first page added to an empty stack becomes the current one, so the area opens on the
    // spinner.
    addWidget(loading_);
    addWidget(errorBox_);
    addWidget(message_);
}

// Only adds the page; it is seen once showContent is called.
void CompanyStateArea::setContent(QWidget* content) {
    content_ = content;
    addWidget(content);
}

void CompanyStateArea::showLoading() {
    shown_ = Shown::Loading;
    setCurrentWidget(loading_);
}

void CompanyStateArea::showError(const QString& text, std::function<void()> retry) {
    shown_ = Shown::Error;
    // errorBox_ was created as an AppFailureState in the constructor, which this cast depends on.
    auto* failure = static_cast<AppFailureState*>(errorBox_);
    failure->setText(text);
    failure->setAction(std::move(retry));
    setCurrentWidget(failure);
}

void CompanyStateArea::showMessage(const QString& text) {
    shown_ = Shown::Message;
    message_->setText(text);
    setCurrentWidget(message_);
}

void CompanyStateArea::showContent() {
    shown_ = Shown::Content;
    // With no content set yet the page on screen stays, although the state already counts as
    // content.
    if (content_) setCurrentWidget(content_);
}

// Gives the text of a failure or message; loading and content have none and give an empty string.
QString CompanyStateArea::stateText() const {
    switch (shown_) {
        case Shown::Error:
            return errorLabel_->text();
        case Shown::Message:
            return message_->text();
        default:
            return {};
    }
}

// The returned button is left unconnected so the caller can check the fields and keep the dialog
// open on a mistake. Cancel already rejects the dialog and is handed back through the pointer,
// which must not be null.
QPushButton* addCompanyFormButtons(QDialog* dialog, QVBoxLayout* layout, const QString& okLabel,
                                   QPushButton** cancel) {
    *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    (*cancel)->setObjectName(QStringLiteral("companyFormCancel"));
    (*cancel)->setAutoDefault(false);
    auto* ok = new QPushButton(plainActionText(okLabel), dialog);
    ok->setObjectName(QStringLiteral("companyFormOk"));
    ok->setAutoDefault(false);
    layout->addLayout(makeDialogButtonRow(*cancel, ok));
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}

QLabel* companyFormError(QWidget* parent) {
    auto* error = plainLabel({}, parent);
    error->setObjectName(QStringLiteral("companyFormError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    // Starts hidden and takes no room in the form until the caller sets a text and shows it.
    error->hide();
    return error;
}

}  // namespace orvane

#include "moc_company_pane_kit.cpp"
