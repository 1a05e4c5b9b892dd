/*
 * Builds a dialog that requests a share link while it is being constructed, then lets the user
 * change its remark, copy it, open it or revoke what was made. The work runs in coroutines on the
 * GUI thread: each changes the member state and then calls redraw, which picks the pending, failed
 * or content page and enables the buttons. The newest link is held apart from the list of links
 * still to be revoked, because one dialog can make several. Applying a remark and revoking exclude
 * each other through two flags. Opening a link only records its code and closes; the function that
 * showed the dialog then starts the next one.
 */
#include "features/share/presentation/share_link_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/providers/app_providers.h"
#include "features/providers/share_opener.h"
#include "features/share/data/share_repository.h"
#include "features/share/presentation/share_dialog_parts.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/share/presentation/share_qr_code.h"

#include <QCoro/QCoroSignal>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kLinkCardIconBox = 40;
constexpr int kLinkCardRadius = 10;
constexpr int kShareSpacing = 10;
const QString kCreateFailedText = QStringLiteral("链接创建失败");
const QString kRevokeFailedText = QStringLiteral("链接撤销失败");

// The values are the indexes of the pages in stack_, so they must match the order of the addWidget
// calls in the constructor. The state getters and redraw both rely on them.
enum ShareLinkPage { kPendingPage = 0, kFailedPage = 1, kContentPage = 2 };

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(AppTheme::of(parent).font(AppTextRole::LabelLarge));
    return label;
}

QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("text"));
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter pressed in
    // the read-only URL field would trigger one of them. The dialog's other push buttons switch
    // this off too.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QCoro::Task<bool> confirmWithRedButton(QWidget* parent, QString title, QString text, QString confirmLabel) {
    co_return co_await confirmContactAction(parent, confirmLabel, text, title, nullptr);
}

}  // namespace

// Every ShareOpener value has its own branch; a new one needs a branch as well, or `create` stays
// empty and the dialog has nothing to call when it opens. The repository must not be null, since
// the calls built here dereference it.
ShareLinkDialogOptions shareOpenerOptions(ShareOpener opener, std::shared_ptr<ShareRepository> repository,
                                          std::shared_ptr<ContactsRepository> contacts, QString currentUserId,
                                          QString targetId) {
    ShareLinkDialogOptions o;
    o.repository = repository;
    o.contactsRepository = std::move(contacts);
    // The callables capture the shared pointer by value, so the repository lives as long as the
    // options do. That is also why `repository` is copied into `o` above and not moved.
    o.revoke = [repository](QString code) { return repository->revoke(std::move(code)); };
    const QString addFriend = QStringLiteral("手机扫码即可添加好友");
    switch (opener) {
    case ShareOpener::myQrCode:
    case ShareOpener::myCard:
        o.title = opener == ShareOpener::myQrCode ? QStringLiteral("我的二维码") : QStringLiteral("分享我的名片");
        o.description = addFriend;
        o.currentUserId = std::move(currentUserId);
        o.create = [repository](QString remark) { return repository->createFriend(std::move(remark)); };
        break;
    case ShareOpener::registerInvite:
        o.title = QStringLiteral("邀请注册");
        o.description = QStringLiteral("手机扫码即可注册并添加好友");
        o.create = [repository](QString remark) { return repository->createRegisterInvite(std::move(remark)); };
        break;
    case ShareOpener::groupQrCode:
        o.title = QStringLiteral("分享群二维码");
        o.description = QStringLiteral("扫码即可加入群聊");
        // `targetId` is captured by value because the call is repeated for each changed remark,
        // long after this function has returned. The remark is the only part that differs between
        // calls.
        o.create = [repository, targetId](QString remark) {
            return repository->createGroupInvite(targetId, std::move(remark));
        };
        break;
    case ShareOpener::companyCard:
        o.title = QStringLiteral("分享");
        o.description = QStringLiteral("任何获得链接的人可申请加入");
        o.previewTitle = QStringLiteral("公司名片");
        o.previewSubtitle = QStringLiteral("扫码或打开链接可申请加入公司");
        o.create = [repository, targetId](QString remark) {
            return repository->createCompany(targetId, std::move(remark));
        };
        break;
    }
    return o;
}

ShareLinkDialog::ShareLinkDialog(ShareLinkDialogOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    confirm = confirmWithRedButton;
    const QString title = options_.title.isEmpty() ? QStringLiteral("分享") : options_.title;
    // Missing preview texts fall back to the dialog's own. With myQrCode the card shows "我的二维码"
    // and the description as its subtitle, so no separate description line is added further down.
    // With companyCard the subtitle differs from the description, so both appear.
    const QString previewTitle = options_.previewTitle.isEmpty() ? title : options_.previewTitle;
    const QString previewSubtitle = options_.previewSubtitle.isEmpty() ? options_.description : options_.previewSubtitle;
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    setObjectName(QStringLiteral("shareLinkDialog"));
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* titleLabel = plainLabel(title, this);
    titleLabel->setFont(theme.font(AppTextRole::TitleLarge));
    header->addWidget(titleLabel, 1);
    QToolButton* closeIcon = makeAppIconButton(AppIcons::kX, QStringLiteral("关闭"), this);
    connect(closeIcon, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(closeIcon);
    layout->addLayout(header);

    stack_ = new QStackedWidget(this);
    stack_->setFixedWidth(kContentWidth);
    layout->addWidget(stack_);

    // Pending: the first link is on its way.
    auto* pending = new QWidget(stack_);
    pending->setFixedHeight(kPendingHeight);
    auto* pendingLayout = new QVBoxLayout(pending);
    pendingLayout->addWidget(new AppProgressSpinner(36, 3, std::nullopt, pending), 0, Qt::AlignCenter);
    stack_->addWidget(pending);

    // Failed: the error replaces the content; links made before can still be revoked.
    auto* failed = new QWidget(stack_);
    auto* failedLayout = new QVBoxLayout(failed);
    errorLabel_ = shareErrorLabel(QStringLiteral("shareCreateError"), failed);
    failedLayout->addWidget(errorLabel_);
    errorRevoke_ = textButton(QStringLiteral("撤销链接"), failed);
    errorRevoke_->setObjectName(QStringLiteral("shareErrorRevoke"));
    failedLayout->addWidget(errorRevoke_, 0, Qt::AlignLeft);
    failedLayout->addStretch();
    stack_->addWidget(failed);

    // The link content.
    auto* content = new QWidget(stack_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kShareSpacing);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("shareLinkCard"));
    card->setStyleSheet(QStringLiteral("#shareLinkCard { border: 1px solid %1; border-radius: %2px; }")
                            .arg(colors.outlineVariant.name())
                            .arg(kLinkCardRadius));
    auto* cardRow = new QHBoxLayout(card);
    auto* iconBox = new QLabel(card);
    iconBox->setFixedSize(kLinkCardIconBox, kLinkCardIconBox);
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setPixmap(AppIcon::icon(AppIcons::kLink, 20, colors.primary).pixmap(20, 20));
    // HexArgb keeps the 12% alpha in the colour's name, a form style sheets understand. The
    // default name() gives only #RRGGBB and would paint the box in the solid primary colour,
    // hiding the icon drawn in that same colour.
    iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(withAlpha(colors.primary, 0.12).name(QColor::HexArgb)));
    cardRow->addWidget(iconBox, 0, Qt::AlignTop);
    auto* cardText = new QVBoxLayout;
    auto* cardTitle = plainLabel(previewTitle, card);
    cardTitle->setObjectName(QStringLiteral("sharePreviewTitle"));
    cardTitle->setFont(theme.font(AppTextRole::TitleMedium));
    cardText->addWidget(cardTitle);
    auto* cardSubtitle = plainLabel(previewSubtitle, card);
    cardSubtitle->setObjectName(QStringLiteral("sharePreviewSubtitle"));
    cardSubtitle->setWordWrap(true);
    cardText->addWidget(cardSubtitle);
    auto* anyoneRow = new QHBoxLayout;
    auto* smallLink = new QLabel(card);
    smallLink->setPixmap(AppIcon::icon(AppIcons::kLink, 12, colors.onSurfaceVariant).pixmap(12, 12));
    anyoneRow->addWidget(smallLink);
    auto* anyone = plainLabel(QStringLiteral("任何获得链接的人可查看"), card);
    setThemedTextColor(anyone, &AppColors::onSurfaceVariant);
    anyoneRow->addWidget(anyone, 1);
    cardText->addLayout(anyoneRow);
    cardRow->addLayout(cardText, 1);
    column->addWidget(card);

    column->addWidget(sectionLabel(QStringLiteral("分享链接"), content));
    auto* urlRow = new QHBoxLayout;
    urlField_ = new QLineEdit(content);
    urlField_->setObjectName(QStringLiteral("shareUrlField"));
    urlField_->setReadOnly(true);
    urlRow->addWidget(urlField_, 1);
    copy_ = new QPushButton(QStringLiteral("复制链接"), content);
    copy_->setObjectName(QStringLiteral("shareCopy"));
    copy_->setAutoDefault(false);
    // A click must not take the focus from the remark field: its focus-out would start
    // applying the remark, disable the button under the pointer and swallow the click.
    copy_->setFocusPolicy(Qt::TabFocus);
    // Built from the variant in force, now and at every theme change: a sheet from the colours at
    // opening keeps the other variant's ink on this one's fill.
    setThemedStyleSheet(copy_, [](const AppTheme& t) {
        const AppColors& c = t.colors();
        return QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 6px 14px; }"
                              "QPushButton:disabled { background: %3; }")
            .arg(c.primary.name(), c.onPrimary.name(), withAlpha(c.primary, 0.4).name(QColor::HexArgb));
    });
    urlRow->addWidget(copy_);
    column->addLayout(urlRow);

    // The card already says it when the description is its subtitle: one sentence, once.
    if (!options_.description.isEmpty() && options_.description != previewSubtitle) {
        auto* description = plainLabel(shownBlock(options_.description), content);
        description->setObjectName(QStringLiteral("shareDescription"));
        description->setWordWrap(true);
        setThemedTextColor(description, &AppColors::onSurfaceVariant);
        column->addWidget(description);
    }

    column->addWidget(sectionLabel(QStringLiteral("添加备注（可选）"), content));
    remark_ = new QPlainTextEdit(content);
    remark_->setObjectName(QStringLiteral("shareRemarkField"));
    remark_->setPlaceholderText(QStringLiteral("请输入备注信息（可选）"));
    // Tab leaves the field and does not insert a tab character. The focus-out that follows reaches
    // eventFilter, which schedules applying the remark, so keyboard users get the new link without
    // pressing Enter.
    remark_->setTabChangesFocus(true);
    const int line = remark_->fontMetrics().lineSpacing();
    // The height is fixed, so a longer remark scrolls and the dialog does not grow. With a line
    // spacing of 16 the field is 3 * 16 + 14 = 62 pixels high.
    remark_->setFixedHeight(kRemarkMaxLines * line + 14);
    remark_->installEventFilter(this);
    column->addWidget(remark_);

    qrToggle_ = textButton({}, content);
    qrToggle_->setObjectName(QStringLiteral("shareQrToggle"));
    column->addWidget(qrToggle_, 0, Qt::AlignLeft);
    qrBox_ = new QFrame(content);
    qrBox_->setObjectName(QStringLiteral("shareQrBox"));
    // These colours are fixed and not taken from the theme, so the QR code keeps a light surround
    // in a dark theme too.
    qrBox_->setStyleSheet(QStringLiteral("#shareQrBox { background: white; border: 1px solid #E5E5E5; border-radius: 8px; }"));
    auto* qrLayout = new QVBoxLayout(qrBox_);
    qrLabel_ = new QLabel(qrBox_);
    qrLabel_->setFixedSize(kShareQrSide, kShareQrSide);
    qrLayout->addWidget(qrLabel_, 0, Qt::AlignCenter);
    column->addWidget(qrBox_, 0, Qt::AlignHCenter);

    auto* actions = new QHBoxLayout;
    open_ = textButton(QStringLiteral("打开链接"), content);
    open_->setObjectName(QStringLiteral("shareOpen"));
    open_->setVisible(options_.repository != nullptr);
    actions->addWidget(open_);
    revoke_ = textButton(QStringLiteral("撤销链接"), content);
    revoke_->setObjectName(QStringLiteral("shareRevoke"));
    revoke_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(colors.error.name()));
    actions->addWidget(revoke_);
    actions->addStretch();
    column->addLayout(actions);
    stack_->addWidget(content);

    // This label sits below stack_ and not on one of its pages, because revoking can be started
    // from the content page and from the failed page, and its error must show on either.
    revokeErrorLabel_ = shareErrorLabel(QStringLiteral("shareRevokeError"), this);
    layout->addWidget(revokeErrorLabel_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setProperty("variant", QStringLiteral("outlined"));
    close_->setAutoDefault(false);
    bottom->addWidget(close_);
    layout->addLayout(bottom);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, [this] { fireAndForget(copyLink(), QStringLiteral("share copy")); });
    connect(qrToggle_, &QPushButton::clicked, this, [this] {
        qrShown_ = !qrShown_;
        redraw();
    });
    connect(open_, &QPushButton::clicked, this, &ShareLinkDialog::openLink);
    auto revoke = [this] { fireAndForget(revokeLinks(), QStringLiteral("share revoke")); };
    connect(revoke_, &QPushButton::clicked, this, revoke);
    connect(errorRevoke_, &QPushButton::clicked, this, revoke);
    connect(remark_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = remark_->toPlainText();
        // The limit counts UTF-16 units, as QString::size does. Pasting 50 characters at the start
        // of a 180 character remark gives 230, and the last 30 are cut: the end of the text is
        // lost, not what was pasted.
        if (text.size() <= kRemarkMaxLength) return;
        // Replacing the text would emit textChanged again and re-enter this handler. setPlainText
        // also resets the cursor to the start, hence the move to the end afterwards.
        QSignalBlocker block(remark_);
        remark_->setPlainText(text.left(kRemarkMaxLength));
        remark_->moveCursor(QTextCursor::End);
    });

    // Must stay behind all the widget set-up. A QCoro task starts running at once, so `create` is
    // called from within the constructor, and if it answers without suspending, createLink already
    // calls redraw, which touches nearly every widget.
    fireAndForget(createLink(QString()), QStringLiteral("share create"));
    redraw();
}

ShareLinkDialog::~ShareLinkDialog() {
    // The field loses the focus as it goes; that must not apply a remark.
    remark_->removeEventFilter(this);
    if (applyAfterRelease_) qApp->removeEventFilter(this);
    *alive_ = false;
    // Sent after the alive flag is cleared, so a waitForLink woken by it sees false and returns
    // without reading members of a dialog being destroyed. The waiter holds its own references to
    // the flag and the signal object.
    emit settled_->settled();
}

bool ShareLinkDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == remark_) {
        const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        // Enter applies the remark and is consumed, so the editor adds no line break. Shift+Enter
        // does not match and reaches the editor, which is how a remark gets a second line.
        // Focus-out is only observed and still passes on to the field.
        const bool enter = key && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           !(key->modifiers() & Qt::ShiftModifier);
        if (enter) {
            fireAndForget(applyRemarkIfNeeded(), QStringLiteral("share remark"));
            return true;
        }
        if (event->type() == QEvent::FocusOut) scheduleRemarkApply();
    } else if (applyAfterRelease_ && watched == qApp && event->type() == QEvent::MouseButtonRelease) {
        qApp->removeEventFilter(this);
        applyAfterRelease_ = false;
        scheduleRemarkApply();
    }
    return QDialog::eventFilter(watched, event);
}

void ShareLinkDialog::scheduleRemarkApply() {
    // A press elsewhere took the focus: its release is the click the user meant ("复制链接",
    // "关闭", "打开链接"), so the remark waits for it; disabling the button under the pointer
    // would swallow the click.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        if (!applyAfterRelease_) qApp->installEventFilter(this);
        applyAfterRelease_ = true;
        return;
    }
    // Queued behind the click; a dialog that the click closed creates no link nobody sees.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !closing_) fireAndForget(applyRemarkIfNeeded(), QStringLiteral("share remark"));
    });
}

// accept() and reject() both end here, so the flag is set before QDialog hides the window. Hiding
// can itself take the focus from the remark field, and the apply that this queues checks the flag
// before it creates a link.
void ShareLinkDialog::done(int result) {
    closing_ = true;
    QDialog::done(result);
}

bool ShareLinkDialog::isPending() const { return stack_->currentIndex() == kPendingPage; }
bool ShareLinkDialog::hasLink() const { return stack_->currentIndex() == kContentPage; }
QString ShareLinkDialog::errorText() const { return stack_->currentIndex() == kFailedPage ? error_ : QString(); }
// isVisibleTo(this) tells whether the label would show if the dialog did, so the answer is also
// right before the dialog is on screen; isVisible() would be false then.
QString ShareLinkDialog::revokeErrorText() const { return revokeErrorLabel_->isVisibleTo(this) ? revokeError_ : QString(); }
QString ShareLinkDialog::shownUrl() const { return hasLink() ? urlField_->text() : QString(); }
bool ShareLinkDialog::isQrShown() const { return hasLink() && qrBox_->isVisibleTo(this); }

// Several creates can overlap, and their answers may come in any order. Each takes a serial, and
// only the holder of the latest may change the shown link or the error. If create 1 answers after
// create 2 was started, its link joins links_ for revoking, while the display waits for, or keeps,
// the answer of create 2.
QCoro::Task<bool> ShareLinkDialog::createLink(QString remark) {
    QPointer<ShareLinkDialog> self(this);
    const quint64 serial = ++createSerial_;
    ++pendingCreates_;
    std::optional<ShareLink> link;
    QString failure;
    try {
        auto task = callHeld(options_.create, remark);
        link = co_await std::move(task);
    } catch (const std::exception& e) {
        failure = formatDesktopApiError(e, kCreateFailedText);
    } catch (...) {
        failure = kCreateFailedText;
    }
    // The dialog may have been destroyed during the await. Up to here only locals were written;
    // the members may be used only once this check has passed.
    if (!self) co_return false;
    --pendingCreates_;
    // Every link the server made counts, also one a newer answer overtook: revoking must
    // reach it.
    if (link) links_.append(*link);
    const bool newest = serial == createSerial_;
    if (newest) {
        if (link) {
            shown_ = link;
            error_.clear();
            // Rendered once for each link that becomes current. redraw runs far more often and
            // reuses the image.
            qrImage_ = renderShareQrCode(link->url());
        } else {
            // shown_ keeps the previous link, if there was one. redraw tests error_ first, so the
            // failed page still wins, and waitForLink reports false for the same reason.
            error_ = failure;
        }
    }
    redraw();
    // Comes after redraw, so that waiters resume with the state and the page up to date. The
    // return value below is built from locals only, since a resumed waiter may go on to change or
    // close the dialog.
    emit settled_->settled();
    // A failure that a newer create overtook counts as success: the newer call decides what the
    // user gets.
    co_return !newest || link.has_value();
}

QCoro::Task<bool> ShareLinkDialog::waitForLink() {
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<ShareLinkSettled> settled = settled_;
    // A loop, because each answer sends one signal and more than one create may be under way. With
    // two pending, the first signal leaves the count at 1 and the wait goes on. The flag is tested
    // before the count, which belongs to the dialog.
    while (*alive && pendingCreates_ > 0) {
        co_await qCoro(settled.get(), &ShareLinkSettled::settled);
    }
    co_return *alive && error_.isEmpty() && shown_.has_value();
}

QCoro::Task<bool> ShareLinkDialog::applyRemarkIfNeeded() {
    // True here means that nothing had to be started, not that a link is ready; copyLink therefore
    // calls waitForLink afterwards.
    if (applying_ || revoking_) co_return true;
    const QString remark = remark_->toPlainText().trimmed();
    // Compared after trimming, so added spaces or line breaks at the ends make no new link. The
    // field and lastAppliedRemark_ both start empty, which matches the first create, so leaving an
    // untouched field makes none either. Clearing an applied remark does count as a change.
    if (remark == lastAppliedRemark_) co_return true;
    QPointer<ShareLinkDialog> self(this);
    applying_ = true;
    // Recorded before the await together with applying_, so that Enter followed by the loss of
    // focus starts one create and not two.
    lastAppliedRemark_ = remark;
    redraw();
    const bool ok = co_await createLink(remark);
    if (!self) co_return false;
    applying_ = false;
    redraw();
    co_return ok;
}

QCoro::Task<void> ShareLinkDialog::copyLink() {
    QPointer<ShareLinkDialog> self(this);
    const bool applied = co_await applyRemarkIfNeeded();
    if (!self || !applied) co_return;  // the content shows the failure
    const bool ready = co_await waitForLink();
    // If the dialog was closed during the wait, the clipboard keeps what it had, since the user
    // has moved on.
    if (!ready || !self || !isVisible() || !shown_) co_return;
    QApplication::clipboard()->setText(shown_->url());
    showTransientBar(parentWidget() ? parentWidget() : this, QStringLiteral("链接已复制"),
                     AppTheme::of(this).colors().notice, kCopiedBarMs);
}

QCoro::Task<void> ShareLinkDialog::revokeLinks() {
    // Together with the test in applyRemarkIfNeeded this keeps the two operations apart. revoking_
    // stays set while the question is open, so the focus moving to that question cannot start a
    // new link behind it.
    if (revoking_ || applying_) co_return;
    QPointer<ShareLinkDialog> self(this);
    revoking_ = true;
    revokeError_.clear();
    redraw();
    // A local copy lives in the coroutine's frame, so the callable outlasts the dialog if that is
    // destroyed while the user is being asked. The revoke callable is copied below for the same
    // reason.
    auto ask = confirm;
    const bool go = co_await callHeld(ask, static_cast<QWidget*>(this), QStringLiteral("撤销链接"),
                                      QStringLiteral("撤销后，此窗口生成的链接和二维码都将失效。确定撤销吗？"),
                                      QStringLiteral("撤销"));
    if (!self) co_return;
    if (go) {
        // A create still on its way makes a live link too: wait for it first.
        co_await waitForLink();
        if (!self) co_return;
    }
    auto revoke = options_.revoke;
    // Every link is tried: one that cannot be revoked does not keep the others live.
    int codeless = 0;
    QList<ShareLink> failed;
    std::exception_ptr firstFailure;
    while (go && !links_.isEmpty()) {
        // Taken off the list before its request is sent; a link whose request fails is put back
        // after the loop. Reading the list afresh on each pass also avoids holding an iterator
        // across an await, during which the list could change.
        const ShareLink link = links_.takeFirst();
        // The code goes into the request's path, so only a well-formed one is sent.
        const QString code = link.shortCode.trimmed().isEmpty() ? extractShareShortCode(link.url()) : link.shortCode;
        if (!isShareShortCode(code)) {
            ++codeless;
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await callHeld(revoke, code);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            failed.append(link);
            if (!firstFailure) firstFailure = failure;
        }
    }
    // Failed links return to the front, which keeps the oldest first. With links A, B and C where
    // only B fails, the list becomes B alone, and a second attempt sends just that one. After a
    // declined question `failed` is empty and the list is unchanged.
    links_ = failed + links_;
    if (firstFailure) {
        // A failed request takes precedence over links without a code, because the text for those
        // says that the other links were revoked, which would then be untrue.
        revokeError_ = formatDesktopApiError(firstFailure, kRevokeFailedText);
    } else if (codeless > 0) {
        revokeError_ = QStringLiteral("有 %1 个链接缺少链接码，无法撤销；其余链接已撤销").arg(codeless);
    }
    revoking_ = false;
    // A declined question leaves `go` false and any error leaves its text, so in both cases the
    // dialog stays open with its buttons enabled again.
    if (go && links_.isEmpty() && revokeError_.isEmpty() && isVisible()) {
        accept();
        co_return;
    }
    redraw();
}

void ShareLinkDialog::openLink() {
    if (!shown_ || !options_.repository) return;
    const QString code = shown_->shortCode.isEmpty() ? extractShareShortCode(shown_->url()) : shown_->shortCode;
    // Set before accept(), since showShareLinkDialog reads it once the dialog has closed. Closing
    // in any other way leaves it unset, and nothing further opens.
    openCode_ = code;
    accept();
}

void ShareLinkDialog::redraw() {
    // The order decides the page: an error hides even an existing link, and without either one the
    // first create is still awaited.
    if (!error_.isEmpty()) {
        stack_->setCurrentIndex(kFailedPage);
    } else if (shown_) {
        stack_->setCurrentIndex(kContentPage);
    } else {
        stack_->setCurrentIndex(kPendingPage);
    }
    errorLabel_->setText(error_);
    // Hidden when the very first create failed, as there is nothing to revoke yet. When a changed
    // remark failed, the earlier link is still in the list and the button appears.
    errorRevoke_->setVisible(!links_.isEmpty());
    errorRevoke_->setEnabled(!revoking_);
    if (shown_) urlField_->setText(shown_->url());
    copy_->setEnabled(!applying_ && !revoking_);
    qrToggle_->setText(qrShown_ ? QStringLiteral("收起二维码") : QStringLiteral("显示二维码"));
    qrBox_->setVisible(qrShown_);
    qrLabel_->setPixmap(QPixmap::fromImage(qrImage_));
    open_->setEnabled(!revoking_);
    revoke_->setEnabled(!revoking_ && !applying_);
    // A remark typed during a revoke would not be applied, because applyRemarkIfNeeded returns
    // early while revoking_ is set.
    remark_->setReadOnly(revoking_);
    revokeErrorLabel_->setText(revokeError_);
    revokeErrorLabel_->setVisible(!revokeError_.isEmpty());
    adjustSize();
}

// `options` is copied into the dialog and not moved, because its repositories, user id and
// invitations callback are needed again once the dialog has closed.
QCoro::Task<void> showShareLinkDialog(QWidget* context, ShareLinkDialogOptions options) {
    QPointer<QWidget> guard(context);
    // A child of the screen that opened it, so a sign-out deleting that screen takes it along.
    auto* dialog = new ShareLinkDialog(options, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ShareLinkDialog> open(dialog);
    co_await awaitDialog(dialog);
    // Both the dialog and the context can be deleted while this waits, for instance along with the
    // screen that owns them. Without the dialog there is no code to read, and without the context
    // there is no parent for the next dialog.
    const std::optional<QString> code = open ? open->openRequested() : std::nullopt;
    if (!code || !guard) co_return;
    OpenShareOptions share;
    share.repository = options.repository;
    share.contacts = options.contactsRepository;
    share.currentUserId = options.currentUserId;
    share.showCompanyInvites = options.showCompanyInvites;
    share.initialInput = *code;
    co_await showOpenShareDialog(guard, std::move(share));
}

QCoro::Task<void> showShareLinkDialogFor(ProviderContainer& container, QWidget* context, ShareOpener opener,
                                         QString targetId) {
    const AuthState auth = container.read(authControllerProvider);
    // Without a session the id is empty. shareOpenerOptions passes it on only for myQrCode and
    // myCard.
    const QString userId = auth.session ? auth.session->userId() : QString();
    ShareLinkDialogOptions options = shareOpenerOptions(opener, container.read(shareRepositoryProvider),
                                                        container.read(contactsRepositoryProvider), userId,
                                                        std::move(targetId));
    // "查看邀请" in the open-share dialog that "打开链接" leads to opens the invitations, as elsewhere.
    if (auto invites = container.read(companyInvitesOpenerProvider).open) {
        // The callback runs much later, from the open-share dialog, and uses the container through
        // this plain pointer. The container must therefore outlive both dialogs. The callback is
        // set only if an opener is registered; otherwise the option stays empty.
        ProviderContainer* owner = &container;
        options.showCompanyInvites = [invites, owner](QWidget* c) { return invites(*owner, c); };
    }
    co_await showShareLinkDialog(context, std::move(options));
}

}  // namespace orvane

#include "moc_share_link_dialog.cpp"
