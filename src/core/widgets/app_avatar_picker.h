#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class AppAvatar;
class AppInkWell;
class AppProgressSpinner;
class QLabel;
class QPushButton;

// What the picker needs of an upload: the preview URLs of the stored file.
struct AvatarUploadResult {
    QString previewUrl;
    QString fullPreviewUrl;
};

// Shows the current avatar with a hint, lets the user pick an image file, uploads it and
// hands back the new URL (or the empty text when the avatar is cleared). The picker does not
// change its own avatar: the screen calls setAvatarUrl() when it takes the new URL.
class AppAvatarPicker : public QWidget {
    Q_OBJECT
public:
    // Uploads a local file with a file tag (the REST client's uploadFile).
    using Uploader = std::function<QCoro::Task<AvatarUploadResult>(const QString& filePath, const QString& fileTag)>;
    // Makes a server-relative URL absolute (the REST client's resolveRemoteUrl).
    using UrlResolver = std::function<QString(const QString& url)>;
    // Asks the user for one image file; the local path, or empty when cancelled.
    using FilePicker = std::function<QCoro::Task<QString>(QWidget* window)>;

    AppAvatarPicker(QString name, QString avatarUrl, std::function<void(const QString&)> onChanged,
                    QString uploadTag, qreal size, QString hint, Uploader uploader, UrlResolver resolveUrl,
                    QWidget* parent = nullptr);

    void setAvatarUrl(const QString& avatarUrl);
    const QString& avatarUrl() const { return avatarUrl_; }
    void setName(const QString& name);
    void setFilePicker(FilePicker picker) { filePicker_ = std::move(picker); }

    bool uploading() const { return uploading_; }
    // Runs one pick: dialog, upload, onChanged; failures end in the error bar.
    QCoro::Task<void> pick();

    AppAvatar* avatar() const { return avatar_; }
    AppInkWell* avatarWell() const { return well_; }
    QWidget* uploadOverlay() const { return overlay_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* clearButton() const { return clearButton_; }

    // The system's file-open dialog, modal to `window`, for one image file.
    static QCoro::Task<QString> pickImageFile(QWidget* window);

private:
    void setUploading(bool uploading);
    void startPick();

    QString name_;
    QString avatarUrl_;
    std::function<void(const QString&)> onChanged_;
    QString uploadTag_;
    qreal size_;
    Uploader uploader_;
    UrlResolver resolveUrl_;
    FilePicker filePicker_;
    bool uploading_ = false;

    AppAvatar* avatar_ = nullptr;
    AppInkWell* well_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};
