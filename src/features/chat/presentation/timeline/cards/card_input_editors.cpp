/*
 * Opens the right editor for a card input and writes what the user enters into the card's draft in
 * the store. open() closes the previous editor, checks the input, and then chooses an option menu,
 * a picker coroutine or a text field laid over the painted one. At most one widget is tracked in
 * editor_, together with the message and draft revision it was opened for. When the store reports
 * a change to that card, the two are compared and an outdated editor is closed. Weak pointers
 * guard the callbacks and the coroutine, which can finish after the timeline is gone.
 */
#include "features/chat/presentation/timeline/cards/card_input_editors.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_select_menu.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"

#include <QAbstractScrollArea>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>

namespace orvane {

namespace {

constexpr int kOptionMenuGap = 4;
const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QPlainTextEdit { font-size: 14px; color: #161616; background: white; border: 1.5px solid #0F62FE;"
    " border-radius: 8px; padding: 0 10px; }");

// A non-negative "maxLength" from a number or numeric text; none otherwise.
std::optional<int> maxLengthOf(const Json& input) {
    // Numeric text is trimmed first, so " 20 " gives 20, while -1, "abc" and a floating-point 20.0
    // all give no limit.
    const Json* value = json::find(input, "maxLength");
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        // Read as 64 bits so that a value such as 3000000000 fails the range check instead of
        // wrapping into a wrong int.
        const auto n = value->get<qint64>();
        return n >= 0 && n <= std::numeric_limits<int>::max() ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    bool ok = false;
    const int n = json::textOf(*value).trimmed().toInt(&ok);
    return ok && n >= 0 ? std::optional<int>(n) : std::nullopt;
}

// Closes the editor on Escape, and a one-line editor on Enter.
class EditorKeys : public QObject {
public:
    EditorKeys(CardInputEditors* editors, bool closeOnEnter, QObject* parent)
        : QObject(parent), editors_(editors), closeOnEnter_(closeOnEnter) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // In a text area Enter is left to the editor, where it starts a new line.
            if (key == Qt::Key_Escape || (closeOnEnter_ && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
                // The close is queued so that it runs after this event has been dealt with, not in
                // the middle of it. Returning true keeps the key from reaching the editor.
                QMetaObject::invokeMethod(editors_, [e = QPointer(editors_)] { if (e) e->close(); }, Qt::QueuedConnection);
                return true;
            }
        }
        if (event->type() == QEvent::FocusOut)
            QMetaObject::invokeMethod(editors_, [e = QPointer(editors_)] { if (e) e->close(); }, Qt::QueuedConnection);
        // Focus loss is passed on, so the editor still does its own handling of it.
        return false;
    }

private:
    QPointer<CardInputEditors> editors_;
    bool closeOnEnter_;
};

}  // namespace

CardInputEditors::CardInputEditors(DynamicCardStore* store, CardPickers pickers, QObject* parent)
    : QObject(parent), store_(store), pickers_(std::move(pickers)) {
    // A draft reset (a new content for the card) or a card that locked closes its editor.
    connect(store, &DynamicCardStore::cardChanged, this, [this](const QString& localId) {
        // Changes to other cards leave the open editor alone.
        if (!editor_ || localId != editedMessage_ || !store_) return;
        const DynamicCardState* state = store_->find(localId);
        // The revision noted in open() tells whether the draft being edited is still the current
        // one. A card whose state is gone closes its editor too.
        if (!state || state->draftRevision != editedRevision_ || state->submitting || state->consumed) close();
    });
}

void CardInputEditors::close() {
    if (editor_) {
        // Hiding takes the editor off the screen at once, while the deferred delete lets an event
        // it is still handling finish first.
        editor_->hide();
        editor_->deleteLater();
    }
    editor_.clear();
}

void CardInputEditors::open(const ChatMessage& message, int inputIndex, const QRect& fieldRect, QWidget* viewport) {
    if (!store_) return;
    // The old editor goes before the checks below, so a click on an input that cannot be opened
    // still ends the previous edit.
    close();
    const DynamicCardState& state = store_->stateFor(message);
    if (inputIndex < 0 || inputIndex >= int(state.card.inputs.size())) return;
    // A copy, so that the input stays valid even if the card's content is replaced while its
    // editor is being set up.
    const Json input = state.card.inputs[size_t(inputIndex)];
    if (!dynamicInputEnabled(input, state.submitting, state.consumed)) return;
    // The change handler in the constructor compares against these two values, so they are set
    // before an editor appears.
    editedMessage_ = message.localId();
    editedRevision_ = state.draftRevision;
    const QString kind = dynamicInputKind(input);
    if (kind == u"select") {
        openOptions(message, input, fieldRect, viewport);
    } else if (kind == u"date" || kind == u"time" || kind == u"datetime") {
        fireAndForget(pick(message, input, kind, viewport), QStringLiteral("card picker"));
    } else {
        openTextEditor(message, input, fieldRect, viewport);
    }
}

void CardInputEditors::openTextEditor(const ChatMessage& message, const Json& input, const QRect& fieldRect,
                                      QWidget* viewport) {
    const DynamicCardState& state = store_->stateFor(message);
    const QString id = dynamicInputId(input);
    const QString kind = dynamicInputKind(input);
    const QString value = dynamicInputText(input, state.draft);
    const std::optional<int> maxLength = maxLengthOf(input);
    const Json* placeholder = json::find(input, "placeholder");
    QPointer<DynamicCardStore> store = store_;
    QWidget* editor = nullptr;
    if (kind == u"textarea") {
        auto* area = new QPlainTextEdit(viewport);
        area->setPlainText(maxLength ? value.left(*maxLength) : value);
        if (placeholder) area->setPlaceholderText(json::textOf(*placeholder));
        // Connected after the initial text was set, so opening the editor does not itself write a
        // draft.
        connect(area, &QPlainTextEdit::textChanged, this, [area, store, message, id, maxLength] {
            QString text = area->toPlainText();
            if (maxLength && text.size() > *maxLength) {
                text.truncate(*maxLength);
                // Setting the shortened text fires textChanged again, and that nested call stores
                // the draft; this one returns without storing. With a limit of 5, "abcdef" becomes
                // "abcde" and the nested call saves "abcde".
                area->setPlainText(text);
                area->moveCursor(QTextCursor::End);
                return;
            }
            if (store) store->setDraft(message, id, text.toStdString());
        });
        area->installEventFilter(new EditorKeys(this, false, area));
        editor = area;
    } else {
        auto* line = new QLineEdit(viewport);
        line->setText(value);
        if (maxLength) line->setMaxLength(*maxLength);
        if (placeholder) line->setPlaceholderText(json::textOf(*placeholder));
        if (kind == u"number") {
            // The pattern also accepts unfinished input such as "-", "1." or ".5", because a
            // number has to pass through such forms while it is typed. The draft can therefore
            // hold them as well.
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[0-9]*\\.?[0-9]*$")), line));
            line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        } else {
            const QString type = json::find(input, "inputType") ? json::textOf(input["inputType"]) : QString();
            if (type == u"tel" || type == u"phone") line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            if (type == u"email") line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            if (type == u"url") line->setInputMethodHints(Qt::ImhUrlCharactersOnly);
        }
        // textEdited reports the user's edits but not setText, so filling in the initial value
        // leaves the draft untouched.
        connect(line, &QLineEdit::textEdited, this, [store, message, id](const QString& text) {
            if (store) store->setDraft(message, id, text.toStdString());
        });
        line->installEventFilter(new EditorKeys(this, true, line));
        editor = line;
    }
    editor->setObjectName(QStringLiteral("cardInputEditor"));
    editor->setStyleSheet(kFieldStyle);
    editor->setGeometry(fieldRect);
    // The editor belongs to the row where it opened; scrolling ends it (the draft is kept).
    if (auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget())) {
        // The editor is the context object, so the connection ends with it and scrolling later
        // does not act on its behalf.
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, editor, [this] { close(); });
    }
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor_ = editor;
}

void CardInputEditors::openOptions(const ChatMessage& message, const Json& input, const QRect& fieldRect,
                                   QWidget* viewport) {
    const DynamicCardState& state = store_->stateFor(message);
    QList<AppSelectOption> options;
    const Json* list = json::find(input, "options");
    for (const Json& option : cardMapList(list ? *list : Json())) {
        const Json* value = json::find(option, "value");
        const QString text = value ? json::textOf(*value) : QString();
        // Options without a value are left out, since an empty draft already means that nothing is
        // chosen.
        if (text.isEmpty()) continue;
        const Json* label = json::find(option, "label");
        options.append({text, label && !label->is_null() ? json::textOf(*label) : text});
    }
    const QString current = dynamicInputText(input, state.draft);
    auto* menu = new AppSelectMenu(options, current.isEmpty() ? QVariant() : QVariant(current), AppTheme::isDarkFor(viewport),
                                   fieldRect.width(), viewport);
    menu->setObjectName(QStringLiteral("cardOptionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = dynamicInputId(input);
    QPointer<DynamicCardStore> store = store_;
    // The index counts the filtered options, so the handler keeps its own copy of that list. With
    // values "", "a" and "b" in the JSON, index 0 is "a".
    connect(menu, &AppSelectMenu::chosen, this, [store, message, id, options, menu](int index) {
        if (store && index >= 0 && index < options.size())
            store->setDraft(message, id, options[index].value.toString().toStdString());
        menu->close();
    });
    menu->popupBeside(QRect(viewport->mapToGlobal(fieldRect.topLeft()), fieldRect.size()), kOptionMenuGap);
    // The menu deletes itself when it closes, and the weak pointer then becomes null, so current()
    // reports no editor.
    editor_ = menu;
}

// The arguments are taken by value because the coroutine outlives the call that started it: it is
// suspended while a picker is on screen, and references into the caller would be gone by then.
QCoro::Task<void> CardInputEditors::pick(ChatMessage message, Json input, QString kind, QPointer<QWidget> viewport) {
    QPointer<CardInputEditors> self(this);
    const QString id = dynamicInputId(input);
    // Copied into the coroutine, so the picker functions survive even if this object is destroyed
    // while one of them is being awaited.
    const CardPickers pickers = pickers_;
    const QString value = dynamicInputText(input, store_->stateFor(message).draft);
    // Read once, so the fallback date and the fallback time of a datetime input come from the same
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Stays empty when a picker is cancelled or returns an invalid value, and the draft then keeps
    // what it had.
    std::optional<QString> result;
    if (kind == u"date") {
        const DatePickerStart start = datePickerStart(value, now.date());
        const std::optional<QDate> date = co_await pickers.pickDate(viewport, start);
        if (date && date->isValid()) result = formatPickedDate(*date);
    } else if (kind == u"time") {
        const QTime start = timePickerStart(value, now.time());
        const std::optional<QTime> time = co_await pickers.pickTime(viewport, start);
        if (time && time->isValid()) result = formatPickedTime(*time);
    } else {
        // A datetime takes two pickers in a row. Cancelling the first ends the edit without
        // showing the second, and a draft is written only when both gave a value.
        const QDateTime parsed = parseDynamicDateTime(value);
        const DatePickerStart start = datePickerStart(parsed.isValid() ? formatPickedDate(parsed.date()) : QString(), now.date());
        const std::optional<QDate> date = co_await pickers.pickDate(viewport, start);
        if (!self || !date || !date->isValid()) co_return;
        // Seconds are cut off: at 14:37:52 an input without a usable value starts the picker at
        // 14:37.
        const QTime timeStart = parsed.isValid() ? QTime(parsed.time().hour(), parsed.time().minute()) : QTime(now.time().hour(), now.time().minute());
        const std::optional<QTime> time = co_await pickers.pickTime(viewport, timeStart);
        if (time && time->isValid()) result = formatPickedDateTime(*date, *time);
    }
    // A pick that ends after the timeline went away is dropped.
    if (!self || !store_ || !result) co_return;
    store_->setDraft(message, id, result->toStdString());
}

}  // namespace orvane

#include "moc_card_input_editors.cpp"
