/*
 * Lays out an avatar, a hint and two buttons, and runs the way from a click to a stored picture.
 * The avatar's well and the choose button both start pick(), which asks for a file, uploads it and
 * reports the resulting URL through the callback, while the clear button reports an empty text
 * directly. The uploading_ flag guards that path: it is set only after a file was chosen and
 * drives the overlay, the cursor and the buttons. As the widget can be destroyed during either
 * wait, pick() works on copies and checks a weak pointer before it touches members again.
 */
#include "core/widgets/app_avatar_picker.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same value as the corner radius AppAvatar uses for its square form; change the two together.
constexpr qreal kWellRadius = 10;
constexpr int kColumnGap = 16;
constexpr int kHintGap = 8;
constexpr int kButtonGap = 8;
constexpr int kPickerSpinnerSide = 22;
constexpr qreal kPickerSpinnerLineWidth = 2;
constexpr qreal kOverlayOpacity = 0.40;
const QColor kAvatarColor(0x0F62FE);

// An upload answer without a preview URL. Its text form is the message alone, so the error
// text shows it as it is.
class MissingPreviewUrlError : public AppError {
public:
    MissingPreviewUrlError() : AppError(QStringLiteral("上传成功但未返回预览地址")) {}
    QString text() const override { return message_; }
};

// The dark cover with a spinner shown over the avatar during an upload.
class UploadOverlay : public QWidget {
public:
    // The overlay sits in no layout, so the caller gives it the avatar's side and it stays at its
    // parent's top left corner.
    UploadOverlay(int side, QWidget* parent) : QWidget(parent) {
        setFixedSize(side, side);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AppProgressSpinner(kPickerSpinnerSide, kPickerSpinnerLineWidth, QColor(Qt::white), this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An opacity of 0.40 gives an alpha of 102, so the avatar stays visible underneath.
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kOverlayOpacity)));
    }
};

}  // namespace

// Most parameters are moved into members, so the body must read name_ and avatarUrl_; the
// parameters are empty or unspecified by then.
AppAvatarPicker::AppAvatarPicker(QString name, QString avatarUrl, std::function<void(const QString&)> onChanged,
                                 QString uploadTag, qreal size, QString hint, Uploader uploader,
                                 UrlResolver resolveUrl, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      avatarUrl_(std::move(avatarUrl)),
      onChanged_(std::move(onChanged)),
      uploadTag_(std::move(uploadTag)),
      size_(size),
      uploader_(std::move(uploader)),
      resolveUrl_(std::move(resolveUrl)),
      filePicker_(&AppAvatarPicker::pickImageFile) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kColumnGap);

    // The avatar gets no tap action and ignores mouse presses; the well's callback handles the
    // click.
    avatar_ = new AppAvatar(name_, avatarUrl_, size_, kAvatarColor, false);
    well_ = new AppInkWell(avatar_, [this] { startPick(); }, this);
    well_->setBorderRadius(kWellRadius);
    well_->setMouseCursor(Qt::PointingHandCursor);
    overlay_ = new UploadOverlay(avatar_->width(), well_);
    overlay_->hide();
    row->addWidget(well_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(kHintGap);
    hint_ = plainLabel(hint, this);
    hint_->setFont(AppTheme::light().font(AppTextRole::BodyMedium));
    column->addWidget(hint_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(kButtonGap);
    chooseButton_ = new QPushButton(QStringLiteral("选择图片"), this);
    chooseButton_->setProperty("variant", QStringLiteral("outlined"));
    chooseButton_->setCursor(Qt::PointingHandCursor);
    connect(chooseButton_, &QPushButton::clicked, this, [this] { startPick(); });
    clearButton_ = new QPushButton(QStringLiteral("清除"), this);
    clearButton_->setProperty("variant", QStringLiteral("text"));
    clearButton_->setCursor(Qt::PointingHandCursor);
    // No upload is involved. The avatar and this button stay as they are until setAvatarUrl() is
    // called with the empty text.
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        orvane::guarded(QStringLiteral("AppAvatarPicker.clear"), [action = onChanged_] {
            // Calling an empty std::function would throw, so a picker without a callback simply
            // does nothing here.
            if (action) action(QString());
        });
    });
    buttons->addWidget(chooseButton_);
    buttons->addWidget(clearButton_);
    buttons->addStretch();
    column->addLayout(buttons);
    row->addLayout(column, 1);

    // Sets the clear button's first visibility. The avatar already has this URL and returns early,
    // so the picture is not loaded twice.
    setAvatarUrl(avatarUrl_);
}

void AppAvatarPicker::setAvatarUrl(const QString& avatarUrl) {
    avatarUrl_ = avatarUrl;
    avatar_->setImageUrl(avatarUrl_);
    // A URL of blanks counts as no picture, just as AppAvatar trims it before loading.
    clearButton_->setVisible(!avatarUrl_.trimmed().isEmpty());
}

void AppAvatarPicker::setName(const QString& name) {
    name_ = name;
    avatar_->setName(name);
}

void AppAvatarPicker::setUploading(bool uploading) {
    uploading_ = uploading;
    overlay_->setVisible(uploading);
    if (uploading) overlay_->raise();
    // The well itself is not disabled, only its cursor changes; a click on it during an upload is
    // stopped by the check at the start of pick().
    well_->setMouseCursor(uploading ? Qt::ArrowCursor : Qt::PointingHandCursor);
    chooseButton_->setText(uploading ? QStringLiteral("上传中…") : QStringLiteral("选择图片"));
    chooseButton_->setEnabled(!uploading);
    clearButton_->setEnabled(!uploading);
}

// A click handler cannot await, so the coroutine is handed off here; callers that need to know
// when a pick ends can await pick() itself.
void AppAvatarPicker::startPick() { orvane::fireAndForget(pick(), QStringLiteral("AppAvatarPicker.pick")); }

QCoro::Task<void> AppAvatarPicker::pick() {
    if (uploading_) co_return;
    QPointer<AppAvatarPicker> self(this);
    // Keep what the later steps need: the widget may be gone when the upload returns.
    const auto onChanged = onChanged_;
    const auto uploader = uploader_;
    const auto resolveUrl = resolveUrl_;
    const QString tag = uploadTag_;
    QString path;
    // With an empty picker function the path stays empty and the pick ends below, like a cancelled
    // dialog.
    if (filePicker_) path = co_await orvane::callHeld(filePicker_, static_cast<QWidget*>(this));
    // uploading_ is checked again because it is not yet set while the dialog is open: a second
    // pick may have started its upload in the meantime.
    if (!self || path.isEmpty() || self->uploading_) co_return;

    setUploading(true);
    // The error is kept until after the handler, so success and failure share one check for a
    // destroyed widget and one reset of the uploading state.
    std::exception_ptr failure;
    try {
        // Thrown inside the try block, so a missing uploader is reported in the error bar like a
        // failed upload.
        if (!uploader) throw StateError(QStringLiteral("no uploader"));
        const AvatarUploadResult uploaded = co_await uploader(path, tag);
        const QString preview =
            (uploaded.fullPreviewUrl.isEmpty() ? uploaded.previewUrl : uploaded.fullPreviewUrl).trimmed();
        if (preview.isEmpty()) throw MissingPreviewUrlError();
        // Without a resolver the URL is passed on as the server gave it.
        const QString url = resolveUrl ? resolveUrl(preview) : preview;
        // Runs even if the picker is gone by now, which is why it uses the local copy. An
        // exception from the callback is caught too and shown as an upload failure.
        if (onChanged) onChanged(url);
    } catch (...) {
        failure = std::current_exception();
    }
    // The upload or the callback may have outlived the widget; from here on members are used
    // again.
    if (!self) co_return;
    if (failure) {
        showTransientBar(self, formatDesktopApiError(failure, QStringLiteral("头像上传失败")), AppTheme::of(self).colors().error);
    }
    // Reached after success and failure alike; without it the buttons would stay disabled and
    // later picks would return at once.
    self->setUploading(false);
}

QCoro::Task<QString> AppAvatarPicker::pickImageFile(QWidget* window) {
    QPointer<QFileDialog> dialog = new QFileDialog(window, QStringLiteral("选择头像图片"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    // Blocks only the window the dialog belongs to, not the application's other windows.
    dialog->setWindowModality(Qt::WindowModal);
    QString path;
    // Capturing path by reference works because it lives in the coroutine frame, which stays in
    // place while the await below is suspended. On cancel the signal does not fire and path stays
    // empty.
    QObject::connect(dialog, &QFileDialog::urlSelected, dialog, [&path](const QUrl& url) {
        // A file without a local path (a remote location) cannot be uploaded.
        path = url.isLocalFile() ? url.toLocalFile() : QString();
    });
    co_await orvane::awaitDialog(dialog);
    // Only path is read here; the dialog deletes itself on close and must not be used after the
    // await.
    co_return path;
}

#include "moc_app_avatar_picker.cpp"
