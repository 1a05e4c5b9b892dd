/*
 * Draws the message input card and keeps its text field and an external text controller showing
 * the same value. The controller holds the text: edits in the field are pushed to it, and whatever
 * it keeps is pulled back, with syncing_ stopping the two directions from calling each other. Keys
 * pass through handleKey before the field sees them. The setters store their state and, where the
 * look depends on it, call refresh, which derives visibility, enabling and labels from the stored
 * fields. Style sheet and icon colours are applied separately, and applyingStyle_ keeps the theme
 * callback and changeEvent from re-entering them.
 */
#include "features/chat/presentation/workspace/message_composer.h"

#include "core/widgets/app_plain_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The strip keeps this height when nothing is busy, because refresh hides only the bar inside it;
// the field below therefore does not shift when work starts or ends.
constexpr int kBusyStripHeight = 2;
// An upload's share on the busy strip, in steps of a thousandth.
constexpr int kProgressSteps = 1000;
constexpr int kGripWidth = 48;
constexpr int kGripHeight = 3;
constexpr int kFieldFontPixels = 14;
constexpr int kSendMinWidth = 72;
constexpr int kSendMinHeight = 36;
constexpr int kAssistantSendSide = 36;
constexpr int kAssistantInset = 12;
constexpr int kStopSquare = 10;
const QString kEnterHint = QStringLiteral("Enter 发送 · Ctrl+Enter 换行");
// Where the whole hint does not fit, its first half alone; a hint cut inside a key name
// ("Ctrl+E…") says nothing.
const QString kEnterHintShort = QStringLiteral("Enter 发送");

// The 6-pixel strip across the top: a drag passes its vertical movement on.
class ResizeHandle : public QWidget {
public:
    // onResize gets the movement since the last mouse event, in pixels, positive downwards. It is
    // called directly from the mouse event.
    ResizeHandle(std::function<void(qreal)> onResize, QWidget* parent)
        : QWidget(parent), onResize_(std::move(onResize)) {
        setFixedHeight(MessageComposer::kResizeHandleHeight);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::of(this).colors().outlineVariant);
        // Centred on both axes: in a strip 400 wide the grip starts at (400 - 48) / 2 = 176.
        const QRectF grip((width() - kGripWidth) / 2.0, (height() - kGripHeight) / 2.0, kGripWidth,
                          kGripHeight);
        painter.drawRoundedRect(grip, kGripHeight / 2.0, kGripHeight / 2.0);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Global coordinates are used because the strip can itself move under the mouse when the
        // drag changes the composer's height; local ones would mix that movement into the next
        // step.
        if (event->button() == Qt::LeftButton) lastY_ = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A move event names no single button in button(), so the held ones are tested; a drag
        // with another button does nothing.
        if (!(event->buttons() & Qt::LeftButton)) return;
        const qreal y = event->globalPosition().y();
        const qreal dy = y - lastY_;
        // Storing y each time makes dy a step, not the total: going from 500 to 497 and then 495
        // passes -3 and then -2.
        lastY_ = y;
        if (dy != 0) onResize_(dy);
    }

private:
    std::function<void(qreal)> onResize_;
    qreal lastY_ = 0;
};

// One line of text cut with an ellipsis at the width it gets; text() stays whole. With
// shorter forms set, the text is never cut: the longest form that fits is drawn, or nothing.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The forms must be ordered longest first, because shownText returns the first one that fits.
    void setShorterForms(QStringList forms) { shorter_ = std::move(forms); }
    // Worked out from the current width at each call, so painting and a query give the same
    // answer. contentsRect leaves out the label's margins, which therefore count against the room.
    QString shownText() const {
        const int room = contentsRect().width();
        if (shorter_.isEmpty()) return elidedShownLine(fontMetrics(), text(), Qt::ElideRight, room);
        if (fontMetrics().horizontalAdvance(text()) <= room) return text();
        for (const QString& form : shorter_)
            if (fontMetrics().horizontalAdvance(form) <= room) return form;
        return {};
    }

protected:
    // Replaces QLabel's painting, which would draw text() whole and clip it instead of using the
    // form chosen by shownText.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), int(alignment()), shownText());
    }

private:
    QStringList shorter_;
};

// A push button whose label is cut with an ellipsis when the row gives it less than its
// whole width.
class ElidingPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Takes the missing width from the text alone, so the icon and padding keep their space. With
    // a size hint of 120, a width of 90 and a text 70 wide, 30 is missing and the label is cut to
    // 40.
    QString shownText() const {
        const int missing = QPushButton::sizeHint().width() - width();
        if (missing <= 0) return text();
        return elidedShownLine(fontMetrics(), text(), Qt::ElideRight,
                               fontMetrics().horizontalAdvance(text()) - missing);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Only the painted option gets the cut label. Setting it as text() would shrink the size
        // hint, and the button could not tell when the whole label fits again.
        option.text = shownText();
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// The filled pixmap is the square itself. Its colour is fixed when it is made, so applyColors has
// to build a new icon after a theme change.
QIcon stopIcon(const QColor& color) {
    QPixmap pixmap(kStopSquare, kStopSquare);
    pixmap.fill(color);
    return QIcon(pixmap);
}

}  // namespace

// The text field: every key goes through the composer's rules first. Whatever the field
// writes itself (typing, paste, drop, input method) reaches the controller as a new value,
// which removes markers that arrive as text and holds the length limit.
class ComposerTextField : public QPlainTextEdit {
public:
    explicit ComposerTextField(MessageComposer* composer) : QPlainTextEdit(composer), composer_(composer) {
        setObjectName(QStringLiteral("composerField"));
        // The field records no undo steps of its own: the controller holds the text, and
        // pullFromController overwrites the field whenever the two differ.
        document()->setUndoRedoEnabled(false);
        setFrameShape(QFrame::NoFrame);
        // Tab moves the focus on instead of writing a tab character.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // The input method's text that is not committed yet. toPlainText does not contain it, so
    // pushToController reads it from here.
    const QString& preedit() const { return preedit_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // True means the key is used up and the field must not act on it as well. On false the
        // field edits as usual, and its change signals bring the result to the controller.
        if (composer_->handleKey(event)) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void inputMethodEvent(QInputMethodEvent* event) override {
        QPlainTextEdit::inputMethodEvent(event);
        // A commit changes the document inside the base call above, while preedit_ still holds the
        // previous event's string. The push after this line gives the controller the current one,
        // and is also needed because a change of preedit alone leaves toPlainText as it was.
        preedit_ = event->preeditString();
        composer_->pushToController();
    }

private:
    MessageComposer* composer_;
    QString preedit_;
};

// The controller is not owned here and may be destroyed first. The rows must exist before refresh
// runs, since it writes to the widgets of both.
MessageComposer::MessageComposer(EmojiTextEditingController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("composerCard"));
    outer->addWidget(card_);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    resizeHandle_ = new ResizeHandle([this](qreal dy) { resizeBy(dy); }, card_);
    column->addWidget(resizeHandle_);

    busyStrip_ = new QWidget(card_);
    busyStrip_->setFixedHeight(kBusyStripHeight);
    auto* stripLayout = new QVBoxLayout(busyStrip_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    busyBar_ = new QProgressBar(busyStrip_);
    // A range of 0 to 0 makes QProgressBar show an endless busy animation, used while no share is
    // known.
    busyBar_->setRange(0, 0);
    busyBar_->setTextVisible(false);
    busyBar_->setFixedHeight(kBusyStripHeight);
    stripLayout->addWidget(busyBar_);
    column->addWidget(busyStrip_);

    replyBar_ = new QWidget(card_);
    replyBar_->setFixedHeight(kReplyBarHeight);
    auto* replyLayout = new QHBoxLayout(replyBar_);
    replyLayout->setContentsMargins(12, 0, 8, 0);
    replyLayout->setSpacing(8);
    replyLayout->addWidget(new AppIcon(AppIcons::kReply, 16, std::nullopt, replyBar_));
    replyLabel_ = new ElidingLabel(replyBar_);
    // Reply text is arbitrary, so QLabel must not guess that it is rich text and measure it as
    // markup.
    replyLabel_->setTextFormat(Qt::PlainText);
    replyLabel_->setMinimumWidth(0);
    // The label's own width is ignored, so a long reply cannot widen the composer; it is cut to
    // the space left beside the button.
    replyLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    replyLayout->addWidget(replyLabel_, 1);
    cancelReplyButton_ = makeAppIconButton(0, QStringLiteral("取消回复"), replyBar_);
    connect(cancelReplyButton_, &QToolButton::clicked, this, &MessageComposer::replyCancelled);
    replyLayout->addWidget(cancelReplyButton_);
    column->addWidget(replyBar_);

    // The composer is passed both as the target for keys and as the first parent. Adding the field
    // to the card's column makes card_ its parent, while composer_ stays the same.
    field_ = new ComposerTextField(this);
    QFont font = field_->font();
    font.setPixelSize(kFieldFontPixels);
    field_->setFont(font);
    // The only stretching item in the column: the field gets whatever height the other visible
    // parts leave.
    column->addWidget(field_, 1);

    buildNormalRow();
    buildAssistantRow();
    column->addWidget(normalRow_);
    column->addWidget(assistantRow_);

    // Each of these signals pushes the field's whole state, not a difference, so a keystroke that
    // raises several of them sends complete values each time.
    connect(field_, &QPlainTextEdit::textChanged, this, &MessageComposer::pushToController);
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, &MessageComposer::pushToController);
    connect(field_, &QPlainTextEdit::selectionChanged, this, &MessageComposer::pushToController);
    connect(controller_, &EmojiTextEditingController::changed, this, &MessageComposer::pullFromController);
    // The methods that use the controller test it for null, so the composer can outlive it: text()
    // is then empty and keys go straight to the field.
    connect(controller_, &QObject::destroyed, this, [this] { controller_ = nullptr; });

    pullFromController();
    refresh();
    // Applies the sheet now and again on a switch of the application's theme, which reaches the
    // composer (its sheet gives it a palette of its own) as a style change only.
    followTheme(this, QByteArrayLiteral("look"), [this](const AppTheme&) {
        // Setting the sheet can raise further style and palette changes while it is being applied;
        // the flag, shared with changeEvent, drops those.
        if (applyingStyle_) return;
        applyingStyle_ = true;
        applyStyleSheet();
        applyColors();
        applyingStyle_ = false;
    });
}

MessageComposer::~MessageComposer() = default;

void MessageComposer::buildNormalRow() {
    normalRow_ = new QWidget(card_);
    auto* row = new QHBoxLayout(normalRow_);
    row->setContentsMargins(8, 4, 12, 10);
    row->setSpacing(2);
    emojiButton_ = makeAppIconButton(0, QStringLiteral("表情"), normalRow_);
    captureButton_ = makeAppIconButton(0, QStringLiteral("截图"), normalRow_);
    pickFilesButton_ = makeAppIconButton(0, QStringLiteral("图片/文件"), normalRow_);
    sendFileButton_ = makeAppIconButton(0, QStringLiteral("发送文件"), normalRow_);
    mentionButton_ = makeAppIconButton(0, QStringLiteral("@群成员"), normalRow_);
    connect(emojiButton_, &QToolButton::clicked, this, &MessageComposer::emojiRequested);
    connect(captureButton_, &QToolButton::clicked, this, &MessageComposer::captureRequested);
    connect(pickFilesButton_, &QToolButton::clicked, this, &MessageComposer::pickFilesRequested);
    // Both file buttons emit the same signal, so a receiver cannot tell which one was clicked.
    connect(sendFileButton_, &QToolButton::clicked, this, &MessageComposer::pickFilesRequested);
    connect(mentionButton_, &QToolButton::clicked, this, &MessageComposer::mentionTriggerRequested);
    for (QToolButton* button :
         {emojiButton_, captureButton_, pickFilesButton_, sendFileButton_, mentionButton_})
        row->addWidget(button);

    // After the Enter hint the visibility label gives way, cut with an ellipsis.
    visibilityButton_ = new ElidingPushButton(normalRow_);
    visibilityButton_->setProperty("variant", "text");
    connect(visibilityButton_, &QPushButton::clicked, this, &MessageComposer::visibilityRequested);
    row->addWidget(visibilityButton_);

    // The hint takes the free space and is the first to give it up: shortened, then gone, so
    // the tools and the send button always fit.
    auto* hint = new ElidingLabel(kEnterHint, normalRow_);
    hint->setShorterForms({kEnterHintShort});
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setMinimumWidth(0);
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    enterHint_ = hint;
    enterHint_->setObjectName(QStringLiteral("enterHint"));
    QFont small = enterHint_->font();
    small.setPixelSize(12);
    enterHint_->setFont(small);
    hint->setContentsMargins(0, 0, 6, 0);
    row->addWidget(enterHint_, 1);

    // Made without an icon or tooltip: refresh sets the label and applyColors the icon, as both
    // depend on whether a recording runs.
    normalRecordButton_ = makeAppIconButton(0, QString(), normalRow_);
    connect(normalRecordButton_, &QToolButton::clicked, this, &MessageComposer::recordingToggled);
    row->addWidget(normalRecordButton_);
    secondsLabel_ = new QLabel(normalRow_);
    secondsLabel_->setObjectName(QStringLiteral("recordingSeconds"));
    row->addWidget(secondsLabel_);
    row->addSpacing(8);

    normalSendButton_ = new QPushButton(normalRow_);
    normalSendButton_->setMinimumSize(kSendMinWidth, kSendMinHeight);
    connect(normalSendButton_, &QPushButton::clicked, this, &MessageComposer::onSendClicked);
    row->addWidget(normalSendButton_);
}

void MessageComposer::buildAssistantRow() {
    assistantRow_ = new QWidget(card_);
    auto* row = new QHBoxLayout(assistantRow_);
    row->setContentsMargins(12, 4, 12, 10);
    row->setSpacing(6);
    assistantChip_ = new QLabel(QStringLiteral("高效处理"), assistantRow_);
    assistantChip_->setObjectName(QStringLiteral("assistantChip"));
    row->addWidget(assistantChip_);
    row->addStretch(1);
    assistantRecordButton_ = makeAppIconButton(0, QString(), assistantRow_);
    connect(assistantRecordButton_, &QToolButton::clicked, this, &MessageComposer::recordingToggled);
    row->addWidget(assistantRecordButton_);
    assistantSendButton_ = new QPushButton(assistantRow_);
    assistantSendButton_->setObjectName(QStringLiteral("assistantSend"));
    assistantSendButton_->setFixedSize(kAssistantSendSide, kAssistantSendSide);
    connect(assistantSendButton_, &QPushButton::clicked, this, &MessageComposer::onSendClicked);
    row->addWidget(assistantSendButton_);
}

// The controller's text, in which mentions are tokens; the field's own text shows their labels
// instead. Use this one for the message content.
QString MessageComposer::text() const {
    return controller_ ? controller_->text() : QString();
}

void MessageComposer::setText(const QString& text) {
    // The field is not written here; it follows when the controller emits changed.
    if (controller_) controller_->setText(text);
}

// The workspace hands every input in at each of its redraws: a setter redraws only on a change.
void MessageComposer::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    // Forgets the last upload's share, so the next busy period starts with the endless animation
    // and not at an old value.
    if (!busy) busyBar_->setRange(0, 0);
    refresh();
}

void MessageComposer::setBusyProgress(qint64 done, qint64 total) {
    // Progress is dropped while idle, so setBusy(true) has to come first.
    if (!busy_) return;
    if (total <= 0) {
        busyBar_->setRange(0, 0);
        return;
    }
    busyBar_->setRange(0, kProgressSteps);
    // Multiplying before the integer division keeps the share: 512 of 2048 gives 512000 / 2048 =
    // 250 steps, while 512 / 2048 would be 0. The clamp holds a done count above the total at the
    // full 1000.
    busyBar_->setValue(int(std::clamp<qint64>(done * kProgressSteps / total, 0, kProgressSteps)));
}

void MessageComposer::setRecording(bool recording, int seconds) {
    if (recording == recording_ && seconds == recordingSeconds_) return;
    recording_ = recording;
    recordingSeconds_ = seconds;
    refresh();
}

void MessageComposer::setRecordingSeconds(int seconds) {
    recordingSeconds_ = seconds;
    refresh();
}

void MessageComposer::setVisibilityLabel(const QString& label) {
    if (label == visibilityLabel_) return;
    visibilityLabel_ = label;
    refresh();
}

void MessageComposer::setReplyText(const QString& text) {
    if (text == replyText_) return;
    replyText_ = text;
    refresh();
}

// The height is taken as given and no signal is sent. Bounding it and emitting
// composerHeightChanged belong to a drag, in resizeBy.
void MessageComposer::setComposerHeight(qreal height) {
    height_ = height;
    refresh();
}

// Dragging up makes the composer taller, hence the minus: a height of 200 and dy of -15 ask for
// 215, which is then held between kMinHeight and kMaxHeight.
qreal MessageComposer::resizedHeight(qreal height, qreal dy) {
    return qBound(kMinHeight, height - dy, kMaxHeight);
}

void MessageComposer::setAssistantStyle(bool assistantStyle) {
    if (assistantStyle == assistantStyle_) return;
    assistantStyle_ = assistantStyle;
    refresh();
    // Needed besides refresh, which never sets the sheet: the card's background, border and
    // margins depend on the mode.
    applyStyleSheet();
}

void MessageComposer::setAssistantThinking(bool thinking) {
    if (thinking == assistantThinking_) return;
    assistantThinking_ = thinking;
    refresh();
}

void MessageComposer::setBuiltInAiPeer(bool builtInAiPeer) {
    // Read only when Enter is pressed, so nothing has to be redrawn.
    builtInAiPeer_ = builtInAiPeer;
}

void MessageComposer::setHintText(const QString& hint) {
    if (hint == hintText_) return;
    hintText_ = hint;
    refresh();
}

void MessageComposer::setInterruptAvailable(bool available) {
    if (available == interruptAvailable_) return;
    interruptAvailable_ = available;
    refresh();
}

void MessageComposer::focusField() {
    field_->setFocus(Qt::OtherFocusReason);
}

// Returns true when the key is used up and false to let the field handle it. The order matters:
// the input method comes first, then the workspace's handler, then the rules for deleting and
// sending.
bool MessageComposer::handleKey(QKeyEvent* event) {
    // Repeats of a held key skip these rules, so holding Enter down cannot emit sendRequested
    // again and again.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    // During composition Enter and Backspace belong to the input method: Enter may confirm a
    // candidate and must not send the message.
    if (!controller_ || controller_->isImeComposing()) return false;
    if (keyHandler_) {
        // The workspace's handler runs inside the field's key event, which nothing may leave.
        bool handled = false;
        guarded(QStringLiteral("composer key handler"), [&] { handled = keyHandler_(event); });
        if (handled) return true;
    }
    switch (event->key()) {
        case Qt::Key_Backspace:
            // The result says whether the controller did the deletion. On false the field performs
            // its ordinary one, which then reaches the controller as an edit.
            return controller_->deleteAtomicBackward();
        case Qt::Key_Delete:
            return controller_->deleteAtomicForward();
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) {
                // A line break, the same "\n" whichever of the three is held (the field itself
                // would write a line separator for Shift and nothing for Ctrl).
                controller_->insertText(QStringLiteral("\n"));
                return true;
            }
            // While the assistant is thinking, Enter sends only to the built-in AI peer. It is
            // used up in either case, so no line break appears, and it never interrupts; that is
            // left to the button.
            if (!assistantThinking_ || builtInAiPeer_) Q_EMIT sendRequested();
            return true;
        default:
            return false;
    }
}

QPlainTextEdit* MessageComposer::textField() const {
    return field_;
}

// The send button of the row now in use. The answer changes with setAssistantStyle, so the pointer
// should be asked for again and not kept across a switch.
QAbstractButton* MessageComposer::sendButton() const {
    return assistantStyle_ ? assistantSendButton_ : static_cast<QAbstractButton*>(normalSendButton_);
}

QAbstractButton* MessageComposer::recordButton() const {
    return assistantStyle_ ? assistantRecordButton_ : normalRecordButton_;
}

QString MessageComposer::enterHintShown() const {
    // The cast holds because buildNormalRow creates this label as an ElidingLabel; another type
    // there would break it. isVisible is also false while a parent is hidden, which gives an empty
    // string.
    return enterHint_->isVisible() ? static_cast<const ElidingLabel*>(enterHint_)->shownText() : QString();
}

QString MessageComposer::visibilityShown() const {
    return visibilityButton_->isVisible() ? static_cast<const ElidingPushButton*>(visibilityButton_)->shownText()
                                          : QString();
}

QString MessageComposer::sendLabel() const {
    // The round button carries only an icon, so its tooltip serves as the label.
    if (assistantStyle_) return assistantSendButton_->toolTip();
    return normalSendButton_->text();
}

void MessageComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyStyleSheet();
    applyColors();
    // Only the first show takes the focus; a composer hidden and shown again leaves it where it
    // is.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        focusField();
    }
}

void MessageComposer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    // A new parent can bring a different palette, so both events reapply the look. Applying the
    // sheet can itself raise PaletteChange, and without the flag this would call itself.
    if ((type == QEvent::PaletteChange || type == QEvent::ParentChange) && !applyingStyle_) {
        applyingStyle_ = true;
        applyStyleSheet();
        applyColors();
        applyingStyle_ = false;
    }
}

// Copies the controller's value into the field, writing only what differs. It does nothing during
// a push, whose last step is to call it again.
void MessageComposer::pullFromController() {
    if (!controller_ || syncing_) return;
    // The field shows mentions by their labels; the controller keeps the tokens.
    const TextEditingValue value = controller_->shownValue();
    // Set before the first write: setPlainText and setTextCursor emit the signals that lead to
    // pushToController, which would otherwise send the new text with a cursor not yet placed.
    syncing_ = true;
    // An equal text is left alone because setPlainText rebuilds the document and moves the cursor
    // to the start.
    if (field_->toPlainText() != value.text) field_->setPlainText(value.text);
    // characterCount includes the final paragraph separator: "ab" counts 3 and gives length 2, and
    // an empty document gives 0.
    const int length = field_->document()->characterCount() - 1;
    QTextCursor cursor = field_->textCursor();
    const TextSelection& selection = value.selection;
    // Without a valid selection the caret goes to the end. Offsets outside the text are pulled in,
    // since QTextCursor refuses positions out of range: 7 in a text of length 5 becomes 5.
    const int base = selection.isValid() ? qBound(0, selection.baseOffset, length) : length;
    const int extent = selection.isValid() ? qBound(0, selection.extentOffset, length) : length;
    if (cursor.anchor() != base || cursor.position() != extent) {
        // The anchor is placed first and the caret moved from it, which keeps the direction: base
        // 5 and extent 2 leave the caret at 2 with the anchor at 5.
        cursor.setPosition(base);
        cursor.setPosition(extent, QTextCursor::KeepAnchor);
        field_->setTextCursor(cursor);
    }
    syncing_ = false;
}

// Sends the field's text, selection and preedit to the controller as one value, then shows what
// the controller made of it.
void MessageComposer::pushToController() {
    if (!controller_ || syncing_) return;
    const QTextCursor cursor = field_->textCursor();
    TextEditingValue value;
    value.text = field_->toPlainText();
    value.selection = TextSelection{cursor.anchor(), cursor.position()};
    const QString& preedit = field_->preedit();
    // The composing range starts at the caret and is as long as the preedit: caret 4 with 3
    // characters gives 4 to 7. Those characters are not in value.text, which holds committed text
    // only.
    if (!preedit.isEmpty())
        value.composing = TextRange{cursor.position(), cursor.position() + int(preedit.size())};
    // The controller may emit changed while it takes the value; the flag holds back that pull
    // until the call has returned.
    syncing_ = true;
    controller_->setShownValue(value);
    syncing_ = false;
    // The controller may have refused part of the edit (markers, length): show what it kept.
    pullFromController();
}

void MessageComposer::onSendClicked() {
    // While the assistant is thinking, this button means stop, and a click never sends.
    if (assistantThinking_) {
        if (interruptAvailable_) Q_EMIT interruptRequested();
        return;
    }
    Q_EMIT sendRequested();
}

void MessageComposer::resizeBy(qreal dy) {
    if (assistantStyle_) return;
    const qreal next = resizedHeight(height_, dy);
    // At a limit the bounded height stays the same, so dragging further neither redraws nor emits.
    if (next == height_) return;
    height_ = next;
    // The new height is applied before the signal goes out, so a receiver already finds the
    // composer's fixed height updated.
    refresh();
    Q_EMIT composerHeightChanged(height_);
}

// Derives the widgets' state from the stored fields, so it can run after any change of them. It
// sets neither the style sheet nor the text.
void MessageComposer::refresh() {
    const bool hasReply = !replyText_.isEmpty();
    // The reply bar is added on top of the height, so it does not take room from the field. Only
    // the widget's size is rounded: 180.4 shows as 180 while height_ keeps the fraction, so small
    // drag steps still add up.
    setFixedHeight(qRound(height_) + (hasReply ? kReplyBarHeight : 0));

    resizeHandle_->setVisible(!assistantStyle_);
    busyBar_->setVisible(busy_);
    replyBar_->setVisible(hasReply);
    replyLabel_->setText(replyText_);
    replyLabel_->setToolTip(plainToolTip(replyText_));
    const QString hint = !hintText_.isEmpty() ? hintText_ : assistantStyle_ ? kAssistantHint : kDefaultHint;
    field_->setPlaceholderText(hint);
    // Only a recording locks the field; during other busy work the user can go on typing.
    field_->setEnabled(!recording_);

    normalRow_->setVisible(!assistantStyle_);
    assistantRow_->setVisible(assistantStyle_);
    // A recording does not disable these, since the record button must stay usable to stop it.
    for (QWidget* tool :
         {static_cast<QWidget*>(emojiButton_), static_cast<QWidget*>(captureButton_),
          static_cast<QWidget*>(pickFilesButton_), static_cast<QWidget*>(sendFileButton_),
          static_cast<QWidget*>(mentionButton_), static_cast<QWidget*>(visibilityButton_),
          static_cast<QWidget*>(normalRecordButton_), static_cast<QWidget*>(assistantRecordButton_)})
        tool->setEnabled(!busy_);
    visibilityButton_->setVisible(!visibilityLabel_.isEmpty());
    visibilityButton_->setText(visibilityLabel_);
    visibilityButton_->setToolTip(visibilityLabel_);

    const QString recordLabel = recording_ ? QStringLiteral("停止并发送语音") : QStringLiteral("录制语音");
    for (QToolButton* button : {normalRecordButton_, assistantRecordButton_}) {
        button->setToolTip(recordLabel);
        button->setAccessibleName(recordLabel);
    }
    secondsLabel_->setText(QString::number(recordingSeconds_) + QLatin1Char('s'));
    secondsLabel_->setVisible(recording_);

    // While thinking, the button works only if an interrupt is possible. During a recording it is
    // off, because the record button is what stops and sends the voice message.
    const bool sendEnabled = !busy_ && !recording_ && (!assistantThinking_ || interruptAvailable_);
    normalSendButton_->setEnabled(sendEnabled);
    assistantSendButton_->setEnabled(sendEnabled);
    normalSendButton_->setText(assistantThinking_ ? QStringLiteral("停止") : QStringLiteral("发送"));
    assistantSendButton_->setToolTip(assistantThinking_ ? QStringLiteral("停止回复")
                                                        : QStringLiteral("发送"));
    // The icons change with the recording, the thinking state and the theme alone.
    if (coloredFor_ != IconState{recording_, assistantThinking_, &AppTheme::of(this)}) applyColors();
}

void MessageComposer::applyStyleSheet() {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const QString field = assistantStyle_
                              ? (theme.isDark() ? theme.fieldFill().name() : QStringLiteral("#FFFFFF"))
                              : QStringLiteral("transparent");
    const QString sheet =
        QStringLiteral(
            "QPlainTextEdit#composerField { border: none; border-radius: 0px; padding: 8px 12px;"
            " background: %1; }"
            "QPlainTextEdit#composerField:focus { border: none; padding: 8px 12px; }"
            "QFrame#composerCard { background: %2; border: %3; border-radius: %4px; }"
            "QLabel#assistantChip { background: %5; color: %6; border-radius: 12px; padding: 4px 10px; }"
            "QLabel#recordingSeconds { color: %7; }"
            "QLabel#enterHint { color: %8; }")
            .arg(field, assistantStyle_ ? c.surface.name() : QStringLiteral("transparent"),
                 assistantStyle_ ? QStringLiteral("1px solid ") + c.outlineVariant.name()
                                 : QStringLiteral("none"),
                 QString::number(assistantStyle_ ? 12 : 0), c.primaryContainer.name(),
                 c.onPrimaryContainer.name(), c.error.name(), c.onSurfaceVariant.name());
    // Setting a sheet restyles the composer and its children, so an unchanged one is skipped.
    if (styleSheet() != sheet) setStyleSheet(sheet);
    // The round send button's own sheet wins over the theme's button rules.
    const QString round = QStringLiteral(
                              "QPushButton { border-radius: %1px; min-width: %2px; max-width: %2px;"
                              " min-height: %2px; max-height: %2px; padding: 0px; }")
                              .arg(kAssistantSendSide / 2)
                              .arg(kAssistantSendSide);
    if (assistantSendButton_->styleSheet() != round) assistantSendButton_->setStyleSheet(round);
    // The composer's height is fixed, so in assistant style the 12 pixels at the bottom come out
    // of the card, not on top of it.
    const int inset = assistantStyle_ ? kAssistantInset : 0;
    layout()->setContentsMargins(inset, 0, inset, inset);
}

void MessageComposer::applyColors() {
    const AppTheme& theme = AppTheme::of(this);
    // Remembers what the icons were drawn for, so that refresh can skip redrawing them. If an icon
    // comes to depend on another state, IconState must include it, or refresh will leave the old
    // icon in place. The theme is stored by address.
    coloredFor_ = IconState{recording_, assistantThinking_, &theme};
    const AppColors& c = theme.colors();
    const QColor icon = theme.iconColor();
    QColor disabled = c.onSurface;
    disabled.setAlphaF(0.38);
    emojiButton_->setIcon(AppIcon::icon(AppIcons::kSmile, 18, icon, disabled));
    captureButton_->setIcon(AppIcon::icon(AppIcons::kScissors, 18, icon, disabled));
    pickFilesButton_->setIcon(AppIcon::icon(AppIcons::kPaperclip, 18, icon, disabled));
    sendFileButton_->setIcon(AppIcon::icon(AppIcons::kFileUp, 18, icon, disabled));
    mentionButton_->setIcon(AppIcon::icon(AppIcons::kAtSign, 18, icon, disabled));
    visibilityButton_->setIcon(AppIcon::icon(AppIcons::kUsers, 16, c.primary, disabled));
    cancelReplyButton_->setIcon(AppIcon::icon(AppIcons::kX, 16, icon, disabled));
    for (QToolButton* button : {normalRecordButton_, assistantRecordButton_})
        button->setIcon(recording_ ? AppIcon::icon(AppIcons::kSquare, 18, c.error, disabled)
                                   : AppIcon::icon(AppIcons::kMic, 18, icon, disabled));
    // The normal button shows its text alone and gets an icon only as a stop button.
    normalSendButton_->setIcon(assistantThinking_ ? stopIcon(c.onPrimary) : QIcon());
    assistantSendButton_->setIcon(assistantThinking_ ? stopIcon(c.onPrimary)
                                                     : AppIcon::icon(AppIcons::kSend, 16, c.onPrimary));
}

}  // namespace orvane

#include "moc_message_composer.cpp"
