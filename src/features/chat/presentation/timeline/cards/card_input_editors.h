#pragma once

// Editing a card's inputs over the painted timeline: a text field laid over the input being
// edited, the option menu of a select, or the pickers of date and time inputs. Every change
// goes straight into the card's drafts in the store, so closing the editor or scrolling the
// row away loses nothing.

#include "features/chat/presentation/timeline/cards/card_pickers.h"
#include "features/chat/presentation/timeline/cards/dynamic_card_store.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace orvane {

class CardInputEditors : public QObject {
    Q_OBJECT
public:
    CardInputEditors(DynamicCardStore* store, CardPickers pickers, QObject* parent = nullptr);

    // Opens the editor of input `inputIndex` of the card, over `fieldRect` of `viewport`.
    void open(const ChatMessage& message, int inputIndex, const QRect& fieldRect, QWidget* viewport);
    // The text field or option menu on screen, if any.
    QWidget* current() const { return editor_; }
    void close();

private:
    void openTextEditor(const ChatMessage& message, const Json& input, const QRect& fieldRect, QWidget* viewport);
    void openOptions(const ChatMessage& message, const Json& input, const QRect& fieldRect, QWidget* viewport);
    QCoro::Task<void> pick(ChatMessage message, Json input, QString kind, QPointer<QWidget> viewport);

    QPointer<DynamicCardStore> store_;
    CardPickers pickers_;
    QPointer<QWidget> editor_;
    QString editedMessage_;
    int editedRevision_ = 0;
};

}  // namespace orvane
