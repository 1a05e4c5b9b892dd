/*
 * Takes a share code or link, previews it on the server and lets the user carry out what the share
 * offers. Text from the field or the opening options passes takeCode() and then runPreview(),
 * whose answer is kept in preview_; act() works from that answer. Three members, preview_, busy_
 * and error_, decide what is visible, and redraw() turns them into widgets, so code that changes
 * them calls redraw() afterwards. The coroutines hold a guarded pointer to the dialog, since it
 * may be deleted while a request is running. The functions at the end fill the options from the
 * providers and show the dialog.
 */
#include "features/share/presentation/open_share_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/providers/app_providers.h"
#include "features/providers/share_opener.h"
#include "features/share/data/share_repository.h"
#include "features/share/presentation/share_dialog_parts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kOpenShareSpinnerPadding = 28;
constexpr qreal kOpenShareIconSize = 16;
constexpr int kCardTextLines = 2;
const QString kPreviewFailedText = QStringLiteral("预览失败");
const QString kLinkInvalidText = QStringLiteral("分享链接已失效或不存在，请核对分享码");
const QString kActionFailedText = QStringLiteral("操作失败");
const QString kInvalidTargetText = QStringLiteral("分享中的用户信息无效");

// Indexes into body_, so the constructor must add the pages in this order.
enum OpenSharePage { kInputPage = 0, kSpinnerPage = 1, kCardPage = 2 };

// A link the server refused (revoked, expired away, never issued) is worded as such; a
// transport failure keeps its own wording.
bool refusedByServer(const std::exception& failure) {
    // An API exception counts as a refusal whatever its content; for plain HTTP failures the
    // status decides.
    if (dynamic_cast<const ImApiException*>(&failure)) return true;
    if (const auto* http = dynamic_cast<const HttpClientException*>(&failure)) {
        const int status = http->statusCode();
        // 404 and 410 count as a refused link. 401 and 403 do not, as they concern the caller's
        // sign-in or rights rather than the code, and neither does a 500.
        return status >= 400 && status < 500 && status != 401 && status != 403;
    }
    return false;
}

}  // namespace

OpenShareDialog::OpenShareDialog(OpenShareOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    // With text to start from, the dialog counts as busy from the beginning, so the redraw() at
    // the end shows the spinner and the field does not flash up first. showEvent() starts the
    // preview itself.
    busy_ = !options_.initialInput.trimmed().isEmpty();
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    setObjectName(QStringLiteral("openShareDialog"));
    setWindowTitle(QStringLiteral("打开分享"));

    auto* layout = new QVBoxLayout(this);
    auto* heading = plainLabel(QStringLiteral("打开分享"), this);
    heading->setFont(theme.font(AppTextRole::TitleLarge));
    layout->addWidget(heading);

    body_ = new QStackedWidget(this);
    body_->setFixedWidth(kContentWidth);
    layout->addWidget(body_);

    inputPage_ = new QWidget(body_);
    auto* inputLayout = new QVBoxLayout(inputPage_);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->addWidget(plainLabel(QStringLiteral("分享码或链接"), inputPage_));
    // Holds the initial text even while the spinner covers it: showEvent() reads the code from
    // here, and after a failed preview the user finds it ready to correct.
    input_ = new QLineEdit(options_.initialInput, inputPage_);
    input_->setObjectName(QStringLiteral("shareCodeField"));
    input_->addAction(AppIcon::icon(AppIcons::kLink, kOpenShareIconSize, colors.onSurfaceVariant),
                      QLineEdit::LeadingPosition);
    inputLayout->addWidget(input_);
    inputError_ = shareErrorLabel(QStringLiteral("openShareInputError"), inputPage_);
    inputLayout->addWidget(inputError_);
    body_->addWidget(inputPage_);

    auto* spinnerPage = new QWidget(body_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->setContentsMargins(0, kOpenShareSpinnerPadding, 0, kOpenShareSpinnerPadding);
    spinnerLayout->addWidget(new AppProgressSpinner(32, 3, std::nullopt, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);

    card_ = new QWidget(body_);
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    auto* cardRow = new QHBoxLayout;
    avatar_ = new AppAvatar({}, {}, kAvatarSize, colors.primary, false, {}, card_);
    followThemeColor(avatar_, &AppColors::primary);
    cardRow->addWidget(avatar_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    // Group, company and inviter names come from whoever made the link: two lines each at most.
    title_ = new AppElidedLabel({}, card_, kCardTextLines);
    title_->setObjectName(QStringLiteral("openShareTitle"));
    title_->setFont(theme.font(AppTextRole::TitleMedium));
    texts->addWidget(title_);
    subtitle_ = new AppElidedLabel({}, card_, kCardTextLines);
    subtitle_->setObjectName(QStringLiteral("openShareSubtitle"));
    setThemedTextColor(subtitle_, &AppColors::onSurfaceVariant);
    texts->addWidget(subtitle_);
    status_ = plainLabel({}, card_);
    status_->setObjectName(QStringLiteral("openShareStatus"));
    status_->setWordWrap(true);
    texts->addWidget(status_);
    cardRow->addLayout(texts, 1);
    cardColumn->addLayout(cardRow);
    actionError_ = shareErrorLabel(QStringLiteral("openShareActionError"), card_);
    cardColumn->addWidget(actionError_);
    body_->addWidget(card_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setProperty("variant", QStringLiteral("outlined"));
    previewButton_ = new QPushButton(QStringLiteral("预览"), this);
    previewButton_->setObjectName(QStringLiteral("openSharePreview"));
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("openShareAction"));
    for (QPushButton* b : {close_, previewButton_, action_}) {
        // Buttons in a QDialog are auto-default unless told otherwise, and Return could then press
        // close or the action. Here preview is the one default button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    previewButton_->setDefault(true);
    layout->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(previewButton_, &QPushButton::clicked, this, &OpenShareDialog::previewFromField);
    // Return in the field reaches the dialog as well and may press the default button, so one key
    // press can lead to both submitInput() and previewFromField().
    connect(input_, &QLineEdit::returnPressed, this, &OpenShareDialog::submitInput);
    connect(action_, &QPushButton::clicked, this, [this] { fireAndForget(act(), QStringLiteral("open share action")); });
    redraw();
}

OpenShareDialog::~OpenShareDialog() = default;

// Starts the preview of the initial text at the first showing. The flag keeps a later show event
// from starting it again.
void OpenShareDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (autoPreviewDone_ || !busy_) return;
    autoPreviewDone_ = true;
    // Waits for the event loop, so the dialog is on screen before the request begins. The dialog
    // is the timer's context, which drops the call if it is deleted first.
    QTimer::singleShot(0, this, [this] {
        const std::optional<QString> code = takeCode(input_->text());
        if (!code) {
            // No usable code in the initial text: leaving the busy state brings back the field,
            // with the error if takeCode() set one.
            busy_ = false;
            redraw();
            return;
        }
        fireAndForget(runPreview(*code), QStringLiteral("share preview"));
    });
}

bool OpenShareDialog::isFieldShown() const { return body_->currentIndex() == kInputPage; }
bool OpenShareDialog::isSpinnerShown() const { return body_->currentIndex() == kSpinnerPage; }
QString OpenShareDialog::errorText() const { return error_; }
QString OpenShareDialog::cardTitle() const {
    return preview_ ? title_->fullText() : QString();
}
QString OpenShareDialog::cardSubtitle() const {
    // isVisibleTo() looks at the hidden flags up to the dialog, so the answer also holds while the
    // dialog itself is not shown.
    return preview_ && subtitle_->isVisibleTo(this) ? subtitle_->fullText() : QString();
}
QString OpenShareDialog::statusLine() const { return preview_ ? status_->text() : QString(); }
QColor OpenShareDialog::statusColor() const { return status_->palette().color(QPalette::WindowText); }

// Has three outcomes: no code found gives nullopt and leaves error_ alone, a malformed code gives
// nullopt and sets error_, a well-formed one is returned. As error_ is not reset here,
// submitInput() and previewFromField() clear it first; blank input therefore shows no error.
std::optional<QString> OpenShareDialog::takeCode(const QString& text) {
    const QString code = extractShareShortCode(text);
    if (code.isEmpty()) return std::nullopt;
    if (!isShareShortCode(code)) {
        error_ = kInvalidShareCodeText;
        return std::nullopt;
    }
    return code;
}

void OpenShareDialog::submitInput() {
    // Ignored while a request runs or once the card is up; nothing below clears preview_ again.
    if (busy_ || preview_) return;
    error_.clear();
    const std::optional<QString> code = takeCode(input_->text());
    if (code) {
        busy_ = true;
        // busy_ is set at once but the request starts on the next turn of the event loop. The
        // state thus stays busy until the key press is fully handled, and the default button
        // cannot start a second preview with the same press.
        QTimer::singleShot(0, this, [this, c = *code] { fireAndForget(runPreview(c), QStringLiteral("share preview")); });
    }
    redraw();
}

void OpenShareDialog::previewFromField() {
    if (busy_ || preview_) return;
    error_.clear();
    const std::optional<QString> code = takeCode(input_->text());
    if (code) {
        busy_ = true;
        fireAndForget(runPreview(*code), QStringLiteral("share preview"));
    }
    redraw();
}

// Ends in one of two states: the card with the answer, or the field with an error. The code is
// taken by value because the caller's string is gone after the first suspension.
QCoro::Task<void> OpenShareDialog::runPreview(QString code) {
    QPointer<OpenShareDialog> self(this);
    busy_ = true;
    redraw();
    std::optional<SharePreview> answer;
    QString failure;
    try {
        if (!options_.repository) throw ImApiException(kPreviewFailedText);
        // A copy in the coroutine frame keeps the repository alive if the dialog, and its options,
        // are deleted during the request.
        auto repository = options_.repository;
        answer = co_await repository->preview(code);
    } catch (const std::exception& e) {
        failure = formatDesktopApiError(e, refusedByServer(e) ? kLinkInvalidText : kPreviewFailedText);
    }
    // Members may be touched only after this check.
    if (!self) co_return;
    if (answer) preview_ = answer;
    // Empty after a success, which also clears an earlier error.
    error_ = failure;
    busy_ = false;
    redraw();
}

// Carries out the previewed share in one of three ways: open the company invites, apply to the
// user as a friend, or accept the code. Success closes the dialog; a failure stays on the card.
QCoro::Task<void> OpenShareDialog::act() {
    if (!preview_ || busy_) co_return;
    // A copy, because the values are still needed after suspensions during which the dialog may be
    // deleted.
    const SharePreview preview = *preview_;
    // The same conditions under which redraw() disables the button, checked again here so the rule
    // does not hang on the button's state.
    if (preview.isSelfLink(options_.currentUserId) || preview.actionDisabled()) co_return;
    QPointer<OpenShareDialog> self(this);
    if (preview.opensCompanyInvites()) {
        auto invites = options_.showCompanyInvites;
        if (invites) co_await callHeld(invites, static_cast<QWidget*>(this));
        // The user may have closed this dialog while the invites were open, so it is accepted only
        // if it still exists and is visible.
        if (self && isVisible()) accept();
        co_return;
    }
    busy_ = true;
    error_.clear();
    redraw();
    // Kept until after the check of `self`, because wording the error and showing it both belong
    // to a living dialog.
    std::exception_ptr failure;
    QString refusal;  // a check of our own, shown as it is
    try {
        QString code = preview.shortCode;
        // The code from the server's answer comes first; the field's text is used only when the
        // answer carries none.
        if (code.isEmpty()) code = extractShareShortCode(input_->text());
        // A friend request goes to the contacts repository by user id, not by share code, so the
        // code's form is not checked on this path.
        if (preview.action == u"apply_friend") {
            const QString target = preview.targetUserId();
            if (target.isEmpty() || !options_.contacts) {
                refusal = kInvalidTargetText;
            } else {
                auto contacts = options_.contacts;
                co_await contacts->applyFriend(target, preview.remark);
            }
        } else if (!isShareShortCode(code)) {
            refusal = kInvalidShareCodeText;
        } else {
            // No null check is needed: a preview exists only after this repository has answered
            // one.
            auto repository = options_.repository;
            co_await repository->accept(code, preview.acceptsWithApply());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    busy_ = false;
    // The card stays and the button is enabled again, so the user can retry.
    if (failure || !refusal.isEmpty()) {
        error_ = failure ? formatDesktopApiError(failure, kActionFailedText) : refusal;
        redraw();
        co_return;
    }
    success_ = preview.successText();
    // The bar has to outlast the dialog, so it goes on the parent when there is one. The parent is
    // looked up before accept() begins the closing.
    QWidget* host = parentWidget();
    if (isVisible()) accept();
    showTransientBar(host ? host : this, success_, AppTheme::of(host ? host : this).colors().notice);
}

// Derives all visible state from preview_, busy_ and error_, and can be called at any time after
// construction.
void OpenShareDialog::redraw() {
    const AppColors& colors = AppTheme::of(this).colors();
    // The preview is asked first, so while act() is busy the card stays up with its button
    // disabled instead of giving way to the spinner.
    if (preview_) {
        body_->setCurrentIndex(kCardPage);
    } else if (busy_) {
        body_->setCurrentIndex(kSpinnerPage);
    } else {
        body_->setCurrentIndex(kInputPage);
    }
    // A code that cannot be one, or a link the preview failed on, is shown under the field,
    // which stays to be corrected.
    inputError_->setText(error_);
    // error_ is shared by both pages: without a preview it appears under the field, with one it
    // appears on the card.
    inputError_->setVisible(!preview_ && !error_.isEmpty());
    previewButton_->setVisible(!preview_);
    previewButton_->setEnabled(!busy_);
    action_->setVisible(preview_.has_value());
    if (preview_) {
        const SharePreview& p = *preview_;
        const bool self = p.isSelfLink(options_.currentUserId);
        const bool expired = p.isExpired();
        // Shares that stand for a person show the inviter in a round avatar, group shares the
        // group's picture, and anything else just the title with no image.
        if (p.action == u"apply_friend" || p.action == u"register_user") {
            avatar_->setName(p.inviterNickname);
            avatar_->setImageUrl(p.inviterAvatar);
            avatar_->setCircular(true);
        } else if (p.action == u"join_group") {
            avatar_->setName(p.groupName);
            avatar_->setImageUrl(p.groupAvatar);
            avatar_->setCircular(false);
        } else {
            avatar_->setName(p.title);
            avatar_->setImageUrl({});
            avatar_->setCircular(false);
        }
        title_->setFullText(p.title);
        subtitle_->setFullText(p.subtitle);
        subtitle_->setVisible(!p.subtitle.isEmpty());
        // Ownership is tested before expiry, so the user's own link is named as his own even after
        // it has expired.
        status_->setText(self ? QStringLiteral("这是你自己的二维码") : expired ? QStringLiteral("链接已过期")
                                                                             : p.actionDescription());
        const QColor statusColor = expired ? colors.error : p.alreadySettled() ? colors.onSurfaceVariant : colors.primary;
        // The colour is set twice: statusColor() reads it back from the palette, while the style
        // sheet sets it for the label's text.
        QPalette palette = status_->palette();
        palette.setColor(QPalette::WindowText, statusColor);
        status_->setPalette(palette);
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(statusColor.name()));
        action_->setText(plainActionText(self ? QStringLiteral("自己的二维码") : p.actionButtonLabel()));
        action_->setIcon(AppIcon::icon(p.opensCompanyInvites() ? AppIcons::kBuilding : AppIcons::kCheck,
                                       kOpenShareIconSize, colors.onSurfaceVariant));
        action_->setEnabled(!busy_ && !p.actionDisabled() && !self);
        actionError_->setText(error_);
        actionError_->setVisible(!error_.isEmpty());
    }
    // A redraw that ends on the field returns the focus there, so a wrong code can be corrected
    // straight away.
    if (isFieldShown()) input_->setFocus();
    // Error lines and card texts change the height the layout asks for; the width of the body is
    // fixed.
    adjustSize();
}

QCoro::Task<void> showOpenShareDialog(QWidget* context, OpenShareOptions options) {
    // A child of the screen that opened it: a sign-out deleting that screen takes it along, so
    // no share of the previous session stays open.
    auto* dialog = new OpenShareDialog(std::move(options), context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await awaitDialog(dialog);
}

QCoro::Task<void> showOpenShareDialogFor(ProviderContainer& container, QWidget* context, QString initialInput) {
    const AuthState auth = container.read(authControllerProvider);
    OpenShareOptions options;
    options.repository = container.read(shareRepositoryProvider);
    options.contacts = container.read(contactsRepositoryProvider);
    // Empty when nobody is signed in.
    options.currentUserId = auth.session ? auth.session->userId() : QString();
    options.initialInput = std::move(initialInput);
    // Without an opener the function stays empty, and act() then simply closes the dialog for a
    // company share.
    if (auto opener = container.read(companyInvitesOpenerProvider).open) {
        // The callback keeps a plain pointer, so the container must outlive the dialog.
        ProviderContainer* owner = &container;
        options.showCompanyInvites = [opener, owner](QWidget* c) { return opener(*owner, c); };
    }
    co_await showOpenShareDialog(context, std::move(options));
}

}  // namespace orvane

#include "moc_open_share_dialog.cpp"
