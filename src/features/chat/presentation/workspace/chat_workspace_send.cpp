// The sending side of the chat workspace: the send action with its relation check, the busy
// guard, files, clipboard, voice recording, screen capture and the group visibility.

#include "core/errors/app_errors.h"
#include "core/platform/clipboard/image_clipboard.h"
#include "core/utils/async.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/chat_workspace_services.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/mention_picker.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/workspace/temporary_image_files.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace orvane {

namespace {

// One tick is one second, so the ticker's count serves directly as the recorded seconds.
constexpr int kTickMs = 1000;
const QString kAttachmentsRefused = QStringLiteral("AI 会话暂不支持在此处发送附件");

}  // namespace

// ---- the busy guard ----

QCoro::Task<void> ChatWorkspace::runBusy(std::function<QCoro::Task<void>()> action) {
    if (busy_) co_return;  // dropped, not queued
    // The workspace can be deleted while the action is suspended. The QPointer then reads null,
    // and members must not be touched after that.
    QPointer<ChatWorkspace> self(this);
    busy_ = true;
    composer_->setBusy(true);
    try {
        // `action` is a by-value parameter and so lives in this coroutine's frame. That keeps the
        // captures of a lambda coroutine alive until it has finished.
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        // Failures end here as a notice, so a caller that awaits runBusy does not see the action's
        // exception and cannot tell that it failed.
        if (self) notifyFailure(std::current_exception(), QStringLiteral("发送失败"));
    }
    if (!self) co_return;
    // The flag must drop before the next deferred action starts, or the nested runBusy would
    // discard it.
    busy_ = false;
    composer_->setBusy(false);
    // Starts one waiting action per finished run, and that run starts the next in turn. With B and
    // C deferred while A runs, the order is A, B, C, even when one of them fails.
    if (!deferred_.isEmpty()) {
        auto next = deferred_.takeFirst();
        fireAndForget(runBusy(std::move(next)), QStringLiteral("deferred send"));
    }
}

// The counterpart to calling runBusy directly: an action that arrives while another runs is kept
// in order instead of being dropped.
void ChatWorkspace::deferUntilIdle(std::function<QCoro::Task<void>()> action) {
    if (busy_) {
        deferred_ << std::move(action);
        return;
    }
    fireAndForget(runBusy(std::move(action)), QStringLiteral("deferred send"));
}

// ---- the send action ----

QCoro::Task<void> ChatWorkspace::send() {
    QPointer<ChatWorkspace> self(this);
    // The peer may have blocked the user since the screen last looked: judged on a fresh profile.
    if (isPrivatePeer() && !isBuiltInAiPeer()) {
        // This check runs before the busy guard is taken, so the composer is not yet marked busy
        // while the profile is being fetched.
        auto fetching = freshPeerProfile();
        const std::optional<UserProfile> profile = co_await std::move(fetching);
        if (!self) co_return;
        // Has to come before the refusal check, which compares userId_ with the target to detect a
        // message to oneself.
        readSignedInUser();
        // When the fetch brings no profile, the override, the self test and the stranger flag
        // decide, so a missing profile alone does not stop the send.
        const std::optional<QString> refusal =
            sendRefusalText(profile, userId_, conversation_.targetId(), relationOverride_, strangerRefusal_);
        if (refusal) {
            notify(*refusal);
            co_return;
        }
    }
    // The assistant has its say after the relation check and before the content is read, so the
    // composer is judged as it stands after this wait.
    auto preparing = assistant_->prepareSend();
    const bool mayAssistantSend = co_await std::move(preparing);
    if (!self || !mayAssistantSend) co_return;
    const ComposerContent content = controller_->content();
    bool hasText = false;
    // Segments of blanks do not count as text. With no image either, the send ends here without
    // taking the guard.
    for (const QString& segment : content.segments) hasText = hasText || !segment.trimmed().isEmpty();
    if (!hasText && content.images.isEmpty()) co_return;
    // If another action holds the guard, this send is dropped; the composer keeps its content,
    // since only sendBody clears it.
    auto guarded = runBusy([this] { return sendBody(); });
    co_await std::move(guarded);
}

QCoro::Task<void> ChatWorkspace::sendBody() {
    QPointer<ChatWorkspace> self(this);
    const ComposerContent content = controller_->content();
    if (options_.onSendText) {
        // Thrown before any segment goes out, so nothing is half sent; runBusy turns the exception
        // into a notice and the composer stays as it was.
        if (!content.images.isEmpty()) throw std::runtime_error(kAttachmentsRefused.toStdString());
        // A local copy, because options_ goes away with the workspace while the callback's task
        // may still be running.
        const auto onSendText = options_.onSendText;
        for (const QString& segment : content.segments) {
            const QString text = segment.trimmed();
            if (text.isEmpty()) continue;
            auto sending = onSendText(text);
            co_await std::move(sending);
            if (!self) co_return;
        }
        // Reached only when every segment was accepted; an exception from the callback skips it
        // and leaves the whole text in the composer.
        controller_->clear();
        if (effectiveAssistantMode()) assistant_->setAssistantThinking();
        co_return;
    }

    bindEngine();
    const auto engine = engine_;
    if (!engine) co_return;
    // Held locally because endSend has to run after the upload even when the workspace, and with
    // it the member, is gone.
    const auto temporary = temporaryImages_;
    // Conversation, visibility, labels and route are fixed here, before the first wait, so all
    // parts of one send share them even if the members change meanwhile.
    const Conversation conversation = conversation_;
    const GroupMessageVisibility visibility = visibility_;
    const MentionLabels labels = controller_->mentionLabels();
    // Texts to the sidecar go to its bot alone: no mentions, group visibility or reply.
    const bool sidecar = assistant_->state().sidecarActive;
    const std::optional<AssistantMessageRoute> route = assistant_->sendRoute();
    // Kept for the failure path, which compares the composer with this state before it removes
    // anything.
    const QString startText = controller_->text();
    const QStringList startImages = controller_->images();
    // Positions of the image markers in the text; entry i belongs to images[i] and closes segment
    // i.
    QList<int> markers;
    for (int i = 0; i < startText.size(); ++i) {
        if (startText[i] == EmojiTextEditingController::kImageMarker) markers << i;
    }
    // How much of the composer text has gone out: on a failure that part leaves the
    // composer, so sending again does not repeat it.
    int consumed = 0;
    try {
        for (int i = 0; i < content.segments.size(); ++i) {
            // A blank segment sends nothing, but its characters still count as consumed below.
            const QString text = content.segments[i].trimmed();
            if (!text.isEmpty()) {
                WorkspaceTextOptions options;
                QString sent = text;
                if (sidecar) {
                    // The sidecar gets the quote inside the text itself, as a line above the
                    // message, because the reply fields of the options stay unset on this path.
                    const QString quote = replyTarget_ ? replyTarget_->displayText() : QString();
                    if (!quote.isEmpty())
                        sent = QStringLiteral("「引用消息」") + replySender() + QStringLiteral(": ") + quote +
                               QLatin1Char('\n') + text;
                } else {
                    options.mentionLabels = labels;
                    options.visibility = visibility;
                    // Sending an image does not reset replyTarget_, so when the message starts
                    // with an image the reply still goes with the first text after it.
                    if (replyTarget_) {
                        options.replyToMessageId = replyTarget_->serverId();
                        options.replyToSenderName = replySender();
                        options.replyToContent = replyTarget_->displayText();
                    }
                }
                auto sending = engine->sendText(conversation, sent, route, options);
                co_await std::move(sending);
                if (!self) co_return;
                // Only the first text carries the reply.
                replyTarget_.reset();
                updateComposerInputs();
            }
            // Moves only after the text was sent, so a text that failed stays in the composer. For
            // "Hi", a marker and "yo" the value goes to 2 after "Hi", 3 after the image and 5
            // after "yo".
            consumed = i < markers.size() ? markers[i] : int(startText.size());
            if (i < content.images.size()) {
                const QString path = content.images[i];
                // An image whose file no longer exists is skipped without an error, and its marker
                // still counts as consumed.
                if (QFileInfo::exists(path)) {
                    temporary->beginSend(path);
                    // The exception is held back so that endSend matches beginSend on success and
                    // on failure alike; it is thrown again afterwards.
                    std::exception_ptr failure;
                    try {
                        auto sendingImage = engine->sendFile(conversation, path, visibility, true);
                        co_await std::move(sendingImage);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    // Tells the temporary files which images the composer still uses. Without a
                    // workspace there is no composer left to ask, so the list is empty.
                    temporary->endSend(path, self ? controller_->images() : QStringList{});
                    if (failure) std::rethrow_exception(failure);
                    if (!self) co_return;
                }
                // Steps past the marker itself, so that a later failure removes the sent image
                // together with the text before it.
                consumed = markers.value(i, int(startText.size()) - 1) + 1;
            }
        }
    } catch (...) {
        // With nothing consumed the composer already holds exactly what has to be sent again.
        if (self && consumed > 0) {
            // Only when the composer still starts with what was sent.
            const int sentMarkers = int(startText.left(consumed).count(EmojiTextEditingController::kImageMarker));
            // Text and images are both compared, because every marker is the same character and
            // the text alone cannot show that an image was swapped. If "yo" fails in the example
            // above, the first 3 characters are deleted and "yo" remains.
            if (controller_->text().startsWith(startText.left(consumed)) &&
                controller_->images().mid(0, sentMarkers) == startImages.mid(0, sentMarkers)) {
                controller_->setSelection(TextSelection{0, consumed});
                controller_->deleteSelection();
            }
        }
        // Passed on so that runBusy reports the failure.
        throw;
    }
    controller_->clear();
    if (assistant_->isAssistantSurface()) assistant_->setAssistantThinking();
}

// ---- files ----

QCoro::Task<void> ChatWorkspace::handleIncomingPaths(QStringList paths) {
    // Images are placed in the composer and wait for the user's send, while other files are sent
    // at once. An image path that does not exist is skipped.
    QStringList others;
    for (const QString& path : paths) {
        if (workspaceFileKind(path) != WorkspaceFileKind::image) {
            others << path;
        } else if (QFileInfo::exists(path)) {
            controller_->insertImage(path);
        }
    }
    if (others.isEmpty()) co_return;
    auto sending = sendFiles(others);
    co_await std::move(sending);
}

QCoro::Task<void> ChatWorkspace::sendFiles(QStringList paths) {
    // Files never vanish behind the guard: they wait for the running action.
    if (busy_) {
        // The paths are captured by value, since this coroutine has ended by the time the deferred
        // action runs.
        deferUntilIdle([this, paths] { return sendFilesBody(paths); });
        co_return;
    }
    auto guarded = runBusy([this, paths] { return sendFilesBody(paths); });
    co_await std::move(guarded);
}

QCoro::Task<void> ChatWorkspace::sendFilesBody(QStringList paths) {
    QPointer<ChatWorkspace> self(this);
    bindEngine();
    const auto engine = engine_;
    if (!engine) co_return;
    const Conversation conversation = conversation_;
    const GroupMessageVisibility visibility = visibility_;
    // Files go out one after another in the given order. An exception leaves the loop, so the
    // files after the failed one are not sent.
    for (const QString& path : paths) {
        // Checked at the moment of sending, because a deferred action may run long after the file
        // was chosen.
        if (!QFileInfo::exists(path)) continue;
        if (workspaceFileKind(path) == WorkspaceFileKind::video) {
            auto sending = engine->sendVideo(conversation, path, visibility);
            co_await std::move(sending);
        } else {
            auto sending = engine->sendFile(conversation, path, visibility, std::nullopt);
            co_await std::move(sending);
        }
        if (!self) co_return;
    }
}

QCoro::Task<void> ChatWorkspace::pickFiles() {
    QPointer<ChatWorkspace> self(this);
    if (!media_) media_ = container_.read(workspaceMediaProvider);
    const auto media = media_;
    // The picker runs outside runBusy, so its failures have to be reported here; those of the
    // sending itself are already handled by the guard.
    try {
        auto picking = media->pickFiles();
        const QStringList paths = co_await std::move(picking);
        if (!self || paths.isEmpty()) co_return;
        auto handling = handleIncomingPaths(paths);
        co_await std::move(handling);
    } catch (...) {
        if (self) notifyFailure(std::current_exception(), QStringLiteral("发送失败"));
    }
}

void ChatWorkspace::insertInlineImage(const QString& path, bool temporary) {
    if (temporary) temporaryImages_->add(path);
    controller_->insertImage(path);
    // Swept after the insertion, so that the list of images in use already includes the new path.
    temporaryImages_->sweep(controller_->images());
}

// ---- clipboard ----

QCoro::Task<void> ChatWorkspace::pasteFromClipboard() {
    // Text takes precedence: the clipboard's image is read only when there is no text.
    QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
        // A pasted marker would have no image behind it and would shift the pairing of the markers
        // after it with their paths.
        text.remove(EmojiTextEditingController::kImageMarker);
        controller_->insertText(text);
        co_return;
    }
    QPointer<ChatWorkspace> self(this);
    if (!media_) media_ = container_.read(workspaceMediaProvider);
    const auto media = media_;
    auto reading = media->readClipboardImage();
    const std::optional<QString> path = co_await std::move(reading);
    if (!path) co_return;
    if (!self) {
        // With the workspace gone nothing refers to the image file any more, so it is deleted
        // here.
        QFile::remove(*path);
        co_return;
    }
    insertInlineImage(*path, true);
}

QCoro::Task<void> ChatWorkspace::copySelectionToClipboard() {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid() || selection.isCollapsed()) co_return;
    const ComposerClipboard clip = composerSelectionForClipboard(controller_->text(), controller_->images(),
                                                                 controller_->mentionLabels(), selection.start(),
                                                                 selection.end());
    // The image itself is copied only when the selection has no visible text. The first file that
    // can be opened is used, and a selection that mixes text and images copies the text alone.
    if (clip.text.trimmed().isEmpty() && !clip.images.isEmpty()) {
        for (const QString& path : clip.images) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            ImageClipboard::writeImage(file.readAll());
            co_return;
        }
        co_return;
    }
    // A selection that yields no text leaves the clipboard's earlier content in place.
    if (!clip.text.isEmpty()) QGuiApplication::clipboard()->setText(clip.text);
}

QCoro::Task<void> ChatWorkspace::cutSelectionToClipboard() {
    QPointer<ChatWorkspace> self(this);
    auto copying = copySelectionToClipboard();
    co_await std::move(copying);
    // Deleted only after the copy, which reads the same selection from the controller.
    if (self) controller_->deleteSelection();
}

bool ChatWorkspace::handleComposerKey(QKeyEvent* event) {
    // While an input method is composing, keys belong to it, so neither the shortcuts nor the
    // mention picker may take them.
    if (controller_->isImeComposing()) return false;
    if (event->type() == QEvent::KeyPress && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        switch (event->key()) {
        // The shortcuts are handled here because the composer text holds markers and mention codes
        // that need converting on the way to and from the clipboard.
        case Qt::Key_V: fireAndForget(pasteFromClipboard(), QStringLiteral("paste")); return true;
        case Qt::Key_C: fireAndForget(copySelectionToClipboard(), QStringLiteral("copy")); return true;
        case Qt::Key_X: fireAndForget(cutSelectionToClipboard(), QStringLiteral("cut")); return true;
        default: break;
        }
    }
    return mentionPicker_->handleKey(event);
}

// ---- voice ----

QCoro::Task<void> ChatWorkspace::toggleRecording() {
    QPointer<ChatWorkspace> self(this);
    if (!media_) media_ = container_.read(workspaceMediaProvider);
    const auto media = media_;
    if (!recording_) {
        // Only the start is guarded, so other messages can be sent while the recorder runs. A
        // press that comes while another action is busy is dropped and recording_ stays false.
        auto guarded = runBusy([this, media]() -> QCoro::Task<void> {
            QPointer<ChatWorkspace> self(this);
            auto starting = media->startRecording();
            co_await std::move(starting);
            if (!self) {
                // The recorder has started but no workspace is left to stop it, so the recording
                // is cancelled.
                fireAndForget(media->cancelRecording(), QStringLiteral("cancelRecording"));
                co_return;
            }
            // Set only after the recorder has started; if starting throws, the workspace does not
            // show a recording.
            recording_ = true;
            recordedSeconds_ = 0;
            delete recordingTicker_;
            recordingTicker_ = new QTimer(this);
            recordingTicker_->setInterval(kTickMs);
            connect(recordingTicker_, &QTimer::timeout, this, [this] {
                ++recordedSeconds_;
                composer_->setRecordingSeconds(recordedSeconds_);
                recordingIndicator_->setSeconds(recordedSeconds_);
            });
            recordingTicker_->start();
            updateComposerInputs();
            layoutOverlays();
        });
        co_await std::move(guarded);
        co_return;
    }
    // The ticker and the flag go before the recorder is awaited, so the seconds do not run on
    // while it stops.
    delete recordingTicker_;
    recordingTicker_ = nullptr;
    recording_ = false;
    updateComposerInputs();
    layoutOverlays();
    if (!busy_) {
        auto guarded = runBusy([this] { return stopAndSend(); });
        co_await std::move(guarded);
        co_return;
    }
    // Another action holds the guard: the recorder stops now and the voice message waits.
    try {
        // runBusy would drop the action here and the recorder would keep running, so it is stopped
        // outside the guard and only the sending is deferred.
        auto stopping = media->stopRecording();
        const std::optional<WorkspaceRecording> recording = co_await std::move(stopping);
        if (!self || !recording) co_return;
        const WorkspaceRecording voice = *recording;
        // Checks the guard again: if the other action finished while the recorder was stopping,
        // the voice message is sent right away.
        deferUntilIdle([this, voice, media]() -> QCoro::Task<void> {
            auto sending = sendRecording(media, voice);
            co_await std::move(sending);
        });
    } catch (...) {
        if (self) notifyFailure(std::current_exception(), QStringLiteral("发送失败"));
    }
}

QCoro::Task<void> ChatWorkspace::stopAndSend() {
    QPointer<ChatWorkspace> self(this);
    const auto media = media_;
    auto stopping = media->stopRecording();
    const std::optional<WorkspaceRecording> recording = co_await std::move(stopping);
    if (!recording) co_return;
    if (!self) {
        // The recording can no longer be sent without the workspace, so its file is given back at
        // once.
        media->release(recording->path);
        co_return;
    }
    auto sending = sendRecording(media, *recording);
    co_await std::move(sending);
}

// `media` and `voice` are taken by value, so the release after the upload works even if the
// workspace was deleted meanwhile; no member is read after that wait.
QCoro::Task<void> ChatWorkspace::sendRecording(std::shared_ptr<WorkspaceMedia> media, WorkspaceRecording voice) {
    bindEngine();
    // Uploaded or refused, the recording has served: it never stays on disk.
    std::exception_ptr failure;
    // Without an engine nothing is sent, but the recording is still released below.
    if (engine_) {
        try {
            auto sending = engine_->sendAudio(conversation_, voice.path, voice.durationSeconds, visibility_);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Must wait for the upload to end, since sendAudio is given the path of this file. The failure
    // is thrown again only after the release.
    media->release(voice.path);
    if (failure) std::rethrow_exception(failure);
}

// ---- capture and visibility ----

QCoro::Task<void> ChatWorkspace::captureScreenshot() {
    if (!media_) media_ = container_.read(workspaceMediaProvider);
    const auto media = media_;
    // The guard is held during the capture, so a send started meanwhile is dropped instead of
    // going out without the screenshot.
    auto guarded = runBusy([this, media]() -> QCoro::Task<void> {
        QPointer<ChatWorkspace> self(this);
        auto capturing = media->captureRegion();
        const std::optional<QString> path = co_await std::move(capturing);
        // No path means that there is no picture to insert; the composer then stays unchanged.
        if (!path || !QFileInfo::exists(*path)) co_return;
        if (!self) {
            QFile::remove(*path);
            co_return;
        }
        // The screenshot is only placed in the composer, registered as a temporary file, and goes
        // out with the next send.
        insertInlineImage(*path, true);
    });
    co_await std::move(guarded);
}

QCoro::Task<void> ChatWorkspace::showGroupVisibility() {
    if (conversation_.type() != ConversationType::Group) co_return;
    QPointer<ChatWorkspace> self(this);
    auto choosing = callHeld(hooks_.chooseVisibility, this, conversation_.targetId(), visibility_);
    const std::optional<GroupMessageVisibility> chosen = co_await std::move(choosing);
    if (!self || !chosen) co_return;
    // Applies to sends that start from now on; a sendBody or sendFilesBody already under way keeps
    // the copy it took at its start.
    visibility_ = *chosen;
    updateComposerInputs();
}

}  // namespace orvane
