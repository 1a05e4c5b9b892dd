/*
 * Draws the approval card of a chat message and carries out what the user does on it: approve,
 * reject, withdraw, resubmit, comment or open the detail. The view holds no state of its own; it
 * asks the store for a message's facts, computes one layout from them and uses that layout for
 * measuring, painting and hit testing. The store keeps one record per local message id, fills it
 * from the repository's cache or a request, and emits cardChanged, which makes the timeline model
 * refresh the row and an open comment editor catch up. Requests run as coroutines that hold the
 * store weakly and look their record up again after each wait. attachWorkflowCardKind ties store,
 * view and registry to one timeline and has to run before such messages are drawn as cards.
 */
#include "features/workflow/presentation/workflow_message_card.h"
#include "core/widgets/app_plain_text.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/timeline/message_timeline_model.h"
#include "features/providers/state_providers.h"
#include "features/workflow/presentation/workflow_detail_panel.h"
#include "features/workflow/presentation/workflow_start_draft.h"

#include <QFontMetrics>
#include <QAbstractItemView>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orvane {

namespace {

constexpr int kWfCardWidth = 360;
constexpr int kWfCardPad = 12;
constexpr int kWfCardRadius = 10;
constexpr int kWfPillHeight = 20;
constexpr int kWfButtonHeight = 36;
constexpr int kWfCommentHeight = 44;
// Offset of the value column from the card's padding. The label itself gets 4 pixels less, so
// label and value do not touch: with a padding of 12 the label covers x 12 to 96 and the value
// starts at 100.
constexpr int kWfLabelColumn = 88;
// Counted in QString units, so a character that needs a surrogate pair, as many emoji do, takes
// two of them. Both the editor and the store cut to this limit.
constexpr int kWfCommentLimit = 200;

const QColor kWfAmber(0xD9, 0x77, 0x06);
const QColor kWfAmberGround(0xD6, 0x9E, 0x2E);
const QColor kWfGreen(0x24, 0xA1, 0x48);
const QColor kWfOrange(0xEA, 0x58, 0x0C);
const QColor kWfPaleRed(0xFF, 0xF1, 0xF1);
const QColor kWfDarkGrey(0x52, 0x52, 0x52);
const QColor kWfLightGrey(0xF4, 0xF4, 0xF4);

const QString kWfUnreadableText = QStringLiteral("无法读取该审批");
const QString kWfTransferredText = QStringLiteral("您的待办已转交，无法再操作");

// Where everything of one card lies, from the top of its box.
struct WorkflowCardLayout {
    int height = 0;
    int headerTop = 0;
    int titleTop = 0;
    // A negative position marks a part the card does not have; paint() tests for it before
    // drawing.
    int subtitleTop = -1;
    int summaryDivider = -1;
    QList<int> summaryTops;
    // The rectangles stay null when their part is absent. A null QRect is empty and contains no
    // point, so hit tests need no separate check for the part's presence.
    QRect latestBox;
    QRect transferredBox;
    int actionDivider = -1;
    QRect comment;
    QRect reject;
    QRect approve;
    QRect single;  // withdraw or resubmit
    QRect detail;
    QRect footnote;
};

struct WorkflowCardView final : public ClickableMessageKindView {
    explicit WorkflowCardView(WorkflowCardStore* store) : store_(store) {}

    // The card takes the offered width up to its own maximum: 500 offered gives 360, 300 offered
    // gives 300. The height comes from the same layout() that paint() uses, so row and drawing
    // agree as long as both see the same facts and theme.
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override {
        const int width = qMin(maxWidth, kWfCardWidth);
        return QSize(width, layout(message, width, context.themeOrLight()).height);
    }
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
    bool click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const override;
    bool clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const override;

private:
    // With a store the facts include the loaded detail, and asking for them may start the first
    // load. Without one only the message's payload counts.
    WorkflowCardFacts factsOf(const ChatMessage& message) const {
        return store_ ? store_->facts(message) : workflowCardFacts(message.payload());
    }
    WorkflowCardLayout layout(const ChatMessage& message, int width, const AppTheme& theme) const;
    // Weak, because the registry shares ownership of the view while the store belongs to the
    // timeline. Once the store is gone the card still paints from its payload, but click() does
    // nothing.
    QPointer<WorkflowCardStore> store_;
};

// Walks down the card with y as the first free pixel and records where each part lies. Drawing and
// hit testing both read these numbers, so a new part needs its space reserved here as well as its
// drawing in paint(). The header starts at 12 and the title at 12 + 20 + 8 = 40; what follows
// depends on the font heights and on which parts the facts call for.
WorkflowCardLayout WorkflowCardView::layout(const ChatMessage& message, int width, const AppTheme& theme) const {
    const WorkflowCardFacts facts = factsOf(message);
    const int body = QFontMetrics(theme.font(AppTextRole::BodySmall)).height();
    const int title = QFontMetrics(theme.font(AppTextRole::TitleMedium)).height();
    const int inner = width - 2 * kWfCardPad;
    WorkflowCardLayout l;
    int y = kWfCardPad;
    l.headerTop = y;
    y += kWfPillHeight + 8;
    l.titleTop = y;
    y += title;
    if (!workflowCardSubtitle(facts).isEmpty()) {
        l.subtitleTop = y + 2;
        y += 2 + body;
    }
    const auto summary = facts.detail ? workflowFormSummary(facts.detail->formData) : QList<WorkflowSummaryRow>();
    if (!summary.isEmpty()) {
        l.summaryDivider = y + 10;
        // 10 above the line, 1 for the line itself and 6 below it; each row then adds 3 above and
        // 3 below its text.
        y += 10 + 1 + 6;
        for (int i = 0; i < summary.size(); ++i) {
            l.summaryTops << y + 3;
            y += 3 + body + 3;
        }
    }
    // Without an instance id the box is still laid out, because paint() puts the "unreadable" text
    // there in place of the latest action.
    const bool unreadable = facts.instanceId().isEmpty();
    if (unreadable || !workflowLatestActionLine(facts).isEmpty()) {
        l.latestBox = QRect(kWfCardPad, y + 8, inner, body + 12);
        // QRect::bottom() is the last row inside the rectangle, so one more is the first free
        // pixel. With y at 100 and a body height of 16 the box starts at 108, is 28 high, has its
        // bottom at 135, and y becomes 136.
        y = l.latestBox.bottom() + 1;
    }
    if (facts.detail && facts.detail->viewerTransferred()) {
        l.transferredBox = QRect(kWfCardPad, y + 8, inner, body + 12);
        y = l.transferredBox.bottom() + 1;
    }
    const WorkflowCardActions actions = workflowCardActions(facts);
    if (actions != WorkflowCardActions::none) {
        l.actionDivider = y + 10;
        y += 10 + 1 + 10;
        // Approve and reject come with a comment box above them; the other actions share one
        // full-width button, and paint() and click() ask workflowCardActions() again which of them
        // it is.
        if (actions == WorkflowCardActions::approveReject) {
            l.comment = QRect(kWfCardPad, y, inner, kWfCommentHeight);
            y += kWfCommentHeight + 8;
            const int half = (inner - 8) / 2;
            l.reject = QRect(kWfCardPad, y, half, kWfButtonHeight);
            // The right button takes what is left, so an odd pixel is not lost: an inner width of
            // 336 gives 164 and 164, an inner width of 335 gives 163 and 164.
            l.approve = QRect(kWfCardPad + half + 8, y, inner - half - 8, kWfButtonHeight);
        } else {
            l.single = QRect(kWfCardPad, y, inner, kWfButtonHeight);
        }
        y += kWfButtonHeight;
    }
    l.detail = QRect(kWfCardPad, y + 10, inner, kWfButtonHeight);
    y = l.detail.bottom() + 1;
    if (workflowResultFootnote(facts)) {
        // Two text lines, 2 apart, with 12 above and below. paint() places the headline and the
        // sentence by the same numbers, so both have to change together.
        l.footnote = QRect(kWfCardPad, y + 10, inner, 12 + body + 2 + body + 12);
        y = l.footnote.bottom() + 1;
    }
    l.height = y + kWfCardPad;
    return l;
}

// A radius of half the height makes the ends round. The painter's pen, brush and font stay changed
// afterwards, so the caller sets its own before it draws on.
void drawPill(QPainter& p, const QRect& rect, const QString& text, const QColor& fg, const QColor& bg, const QFont& font) {
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
    p.setPen(fg);
    p.setFont(font);
    p.drawText(rect, Qt::AlignCenter, text);
}

void drawButton(QPainter& p, const QRect& rect, const QString& text, const QColor& colour, bool filled, bool enabled,
                const QFont& font, const QColor& outline) {
    // Saved and restored so that the reduced opacity of a disabled button does not reach whatever
    // is drawn next.
    p.save();
    if (!enabled) p.setOpacity(0.45);
    p.setPen(filled ? Qt::NoPen : QPen(outline, 1));
    p.setBrush(filled ? colour : Qt::transparent);
    // Moved in by half a pixel so that the 1 pixel outline falls on whole pixels and stays inside
    // the rectangle.
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(filled ? QColor(Qt::white) : colour);
    p.setFont(font);
    p.drawText(rect, Qt::AlignCenter, text);
    p.restore();
}

// Takes the facts and the layout afresh on each call, so a cardChanged that repaints the row is
// enough to show new state. Layout positions count from the card's corner and have to be shifted
// by the box before drawing.
void WorkflowCardView::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                             const MessageKindContext& context) const {
    const AppTheme& theme = context.themeOrLight();
    const AppColors& c = theme.colors();
    const WorkflowCardFacts facts = factsOf(message);
    const WorkflowCardLayout l = layout(message, box.width(), theme);
    const bool busy = store_ && store_->busy(message.localId());
    const QFont small = theme.font(AppTextRole::BodySmall);
    const QFont label = theme.font(AppTextRole::LabelLarge);
    const QFontMetrics fm(small);
    const int inner = box.width() - 2 * kWfCardPad;
    const auto at = [&box](int x, int y) { return box.topLeft() + QPoint(x, y); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.divider, 1));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kWfCardRadius, kWfCardRadius);

    // Header: the amber tag and the status pill.
    QFont tagFont = label;
    tagFont.setBold(true);
    // The text's width plus 6 on either side, measured in the bold font that draws it; the regular
    // font would measure too little.
    const int tagWidth = QFontMetrics(tagFont).horizontalAdvance(QStringLiteral("审批")) + 12;
    drawPill(painter, QRect(at(kWfCardPad, l.headerTop), QSize(tagWidth, kWfPillHeight)), QStringLiteral("审批"), kWfAmber,
             withAlpha(kWfAmberGround, 0.16), tagFont);
    // While the outcome is unconfirmed no status pill is drawn, so the card does not claim a state
    // it cannot vouch for.
    if (!facts.outcomeUnconfirmed()) {
        const QString status = facts.status();
        const QString text = workflowCardStatusLabel(status);
        // Orange is the fallback: a status other than the three tested below keeps it, including
        // one this code does not know.
        QColor fg = kWfOrange, bg = withAlpha(kWfOrange, 0.12);
        if (status == u"APPROVED") {
            fg = kWfGreen;
            bg = withAlpha(kWfGreen, 0.12);
        } else if (status == u"REJECTED") {
            fg = c.error;
            bg = kWfPaleRed;
        } else if (status == u"WITHDRAWN") {
            fg = kWfDarkGrey;
            bg = kWfLightGrey;
        }
        // Sized to its text and set against the right padding: on a card 360 wide a text of 48
        // gives a pill of 64 that starts at 360 - 12 - 64 = 284.
        const int w = QFontMetrics(label).horizontalAdvance(text) + 16;
        drawPill(painter, QRect(at(box.width() - kWfCardPad - w, l.headerTop), QSize(w, kWfPillHeight)), text, fg, bg,
                 label);
    }

    // Title and subtitle, one line each.
    const QFont titleFont = theme.font(AppTextRole::TitleMedium);
    painter.setFont(titleFont);
    painter.setPen(c.onSurface);
    const QFontMetrics tm(titleFont);
    painter.drawText(QRect(at(kWfCardPad, l.titleTop), QSize(inner, tm.height())),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     elidedShownLine(tm, workflowCardTitle(facts), Qt::ElideRight, inner));
    // Stays set for the summary rows and the tinted lines below, which set no font of their own
    // and are cut with this font's metrics.
    painter.setFont(small);
    if (l.subtitleTop >= 0) {
        painter.setPen(c.onSurfaceVariant);
        painter.drawText(QRect(at(kWfCardPad, l.subtitleTop), QSize(inner, fm.height())), Qt::AlignLeft,
                         elidedShownLine(fm, workflowCardSubtitle(facts), Qt::ElideRight, inner));
    }

    // The form summary.
    if (l.summaryDivider >= 0) {
        painter.setPen(QPen(c.divider, 1));
        painter.drawLine(at(kWfCardPad, l.summaryDivider), at(box.width() - kWfCardPad, l.summaryDivider));
        // The layout sets summaryDivider only when there is a detail with summary rows, which is
        // why the detail can be read here without another test.
        const auto rows = workflowFormSummary(facts.detail->formData);
        for (int i = 0; i < rows.size() && i < l.summaryTops.size(); ++i) {
            painter.setPen(c.onSurfaceVariant);
            painter.drawText(QRect(at(kWfCardPad, l.summaryTops[i]), QSize(kWfLabelColumn - 4, fm.height())),
                             Qt::AlignLeft,
                             elidedShownLine(fm, rows[i].label, Qt::ElideRight, kWfLabelColumn - 4));
            painter.setPen(c.onSurface);
            const int w = inner - kWfLabelColumn;
            painter.drawText(QRect(at(kWfCardPad + kWfLabelColumn, l.summaryTops[i]), QSize(w, fm.height())),
                             Qt::AlignLeft, elidedShownLine(fm, rows[i].value, Qt::ElideRight, w));
        }
    }

    // Draws one line of text on a tinted ground from a card-relative rectangle. The 8 pixels on
    // either side are the 16 taken off the width before the text is cut; changing one without the
    // other cuts too early or lets the text run out of its box.
    const auto tintedLine = [&](const QRect& rect, const QString& text, const QColor& colour) {
        const QRect r = rect.translated(box.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.surfaceContainerHighest);
        painter.drawRoundedRect(r, 6, 6);
        painter.setPen(colour);
        painter.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         elidedShownLine(fm, text, Qt::ElideRight, r.width() - 16));
    };
    if (!l.latestBox.isEmpty()) {
        if (facts.instanceId().isEmpty()) {
            tintedLine(l.latestBox, kWfUnreadableText, c.onSurfaceVariant);
        } else {
            tintedLine(l.latestBox, workflowLatestActionLine(facts), c.onSurface);
        }
    }
    if (!l.transferredBox.isEmpty()) tintedLine(l.transferredBox, kWfTransferredText, c.onSurfaceVariant);

    // The actions.
    if (l.actionDivider >= 0) {
        painter.setPen(QPen(c.divider, 1));
        painter.drawLine(at(kWfCardPad, l.actionDivider), at(box.width() - kWfCardPad, l.actionDivider));
    }
    const QFont buttonFont = theme.font(AppTextRole::LabelLarge);
    // The layout sets the comment box together with both buttons, so this one test covers all
    // three.
    if (!l.comment.isEmpty()) {
        const QRect r = l.comment.translated(box.topLeft());
        painter.save();
        if (busy) painter.setOpacity(0.45);
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.setBrush(c.surface);
        painter.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QString typed = store_ ? store_->comment(message.localId()) : QString();
        painter.setPen(typed.isEmpty() ? c.onSurfaceVariant : c.onSurface);
        painter.setFont(small);
        // Typed text is plain text: drawn as it is, never as markup.
        painter.drawText(r.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         typed.isEmpty() ? QStringLiteral("审批意见（可选）") : typed);
        painter.restore();
        drawButton(painter, l.reject.translated(box.topLeft()), QStringLiteral("驳回"), c.error, false, !busy, buttonFont,
                   c.error);
        drawButton(painter, l.approve.translated(box.topLeft()), QStringLiteral("通过"), kWfGreen, true, !busy, buttonFont,
                   kWfGreen);
    }
    if (!l.single.isEmpty()) {
        // Withdraw is drawn as an outline and resubmit as a filled button, so the same flag picks
        // both the text and the style.
        const bool withdraw = workflowCardActions(facts) == WorkflowCardActions::withdraw;
        drawButton(painter, l.single.translated(box.topLeft()),
                   withdraw ? QStringLiteral("撤回") : QStringLiteral("修改并重新提交"), c.primary, !withdraw, !busy,
                   buttonFont, c.outlineVariant);
    }
    // Drawn as enabled even while the card is busy, in line with the hit tests, which let the
    // detail open during an action.
    drawButton(painter, l.detail.translated(box.topLeft()), QStringLiteral("查看详情"), c.primary, false, true, buttonFont,
               c.outlineVariant);

    if (const auto note = workflowResultFootnote(facts)) {
        const QRect r = l.footnote.translated(box.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.surfaceContainerHighest);
        painter.drawRoundedRect(r, 6, 6);
        QFont bold = small;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(c.onSurface);
        painter.drawText(QRect(r.left() + 10, r.top() + 12, r.width() - 20, fm.height()), Qt::AlignLeft, note->headline);
        painter.setFont(small);
        painter.setPen(c.onSurfaceVariant);
        painter.drawText(QRect(r.left() + 10, r.top() + 12 + fm.height() + 2, r.width() - 20, fm.height()),
                         Qt::AlignLeft, elidedShownLine(fm, note->sentence, Qt::ElideRight, r.width() - 20));
    }
    painter.restore();
}

// Tests the detail button before the busy flag, so it remains clickable while an action is being
// sent and the other parts do not. Parts the card lacks have null rectangles and match nothing.
bool WorkflowCardView::clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const {
    const WorkflowCardLayout l = layout(message, box.width(), AppTheme::light());
    const QPoint p = point - box.topLeft();
    const bool busy = store_ && store_->busy(message.localId());
    if (l.detail.contains(p)) return true;
    if (busy) return false;
    return l.comment.contains(p) || l.reject.contains(p) || l.approve.contains(p) || l.single.contains(p);
}

// The comment field while it is edited: two lines over the card's comment box, part of the
// card. It follows its row when the timeline scrolls or lays out anew (hidden while the row is
// off screen), is disabled while the card is busy and shows what the store holds; what is
// typed goes into the store as it is typed. It goes away when it loses the focus, and when
// its card no longer offers a decision.
class WorkflowCommentEditor : public QPlainTextEdit {
public:
    WorkflowCommentEditor(WorkflowCardStore* store, QString localId, const QRect& rect, QWidget* viewport)
        : QPlainTextEdit(viewport), store_(store), localId_(std::move(localId)) {
        setObjectName(QStringLiteral("workflowCommentEditor"));
        setPlaceholderText(QStringLiteral("审批意见（可选）"));
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        document()->setDocumentMargin(3);
        // Filled before textChanged is connected, so opening the editor does not write the text
        // straight back to the store.
        setPlainText(store->comment(localId_));
        moveCursor(QTextCursor::End);
        // One pixel inside the painted box on each side, so the card's outline stays visible
        // around the field.
        setGeometry(rect.adjusted(1, 1, -1, -1));
        // The widget given is an item view's viewport, whose parent is the view. If it is not,
        // view_ stays null and the editor keeps its place without following a row.
        view_ = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
        if (view_ && view_->model()) {
            const int row = rowOf();
            // The editor's place relative to its row, kept so that follow() can find it again.
            // With the row at (0, 200) and the editor at (60, 340) the offset is (60, 140); once
            // the row has scrolled to 150 the editor moves to 290.
            if (row >= 0) offset_ = geometry().topLeft() - view_->visualRect(view_->model()->index(row, 0)).topLeft();
            // Model changes are followed one turn of the event loop later, when the view has taken
            // in the change too and visualRect() gives the new places. Scrolling moves existing
            // rows and is followed at once.
            const auto later = [this] { QTimer::singleShot(0, this, [this] { follow(); }); };
            connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
            QAbstractItemModel* model = view_->model();
            connect(model, &QAbstractItemModel::rowsInserted, this, later);
            connect(model, &QAbstractItemModel::rowsRemoved, this, later);
            connect(model, &QAbstractItemModel::layoutChanged, this, later);
            connect(model, &QAbstractItemModel::modelReset, this, later);
            connect(model, &QAbstractItemModel::dataChanged, this, later);
        }
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = toPlainText();
            // Text over the limit, for instance a paste, is cut to its first 200 units. Signals
            // are blocked meanwhile, or setPlainText() would enter this handler again.
            if (text.size() > kWfCommentLimit) {
                QSignalBlocker quiet(this);
                setPlainText(text.left(kWfCommentLimit));
                moveCursor(QTextCursor::End);
            }
            // Reads the field again so that the cut text is stored. The store answers with
            // cardChanged, which reaches the handler below; by then both texts are equal, so the
            // field is not refilled and the cursor stays where the user types.
            if (store_) store_->setComment(localId_, toPlainText());
        });
        connect(store, &WorkflowCardStore::cardChanged, this, [this](const QString& id) {
            if (id != localId_ || !store_) return;
            // A decided card has no comment box: the field would cover what took its place.
            if (!store_->offersComment(localId_)) {
                // Hidden at once because deleteLater() only takes effect when control returns to
                // the event loop.
                hide();
                deleteLater();
                return;
            }
            const bool busy = store_->busy(localId_);
            // A decision disables the field while it is sent: its focus goes where typing goes
            // on, not to the next widget of the window (the conversation search). The field
            // stays, greyed, for the answer. Where nothing takes it (a chat without a composer:
            // a stranger, a push-only peer) it stays with the card's list.
            if (busy && hasFocus()) {
                // Tells focusOutEvent() that this loss of focus is intended. The field is still
                // enabled at this point, so without the flag it would delete itself.
                handingOver_ = true;
                if (store_->focusReturn) store_->focusReturn();
                if (hasFocus() && view_) view_->setFocus(Qt::OtherFocusReason);
                handingOver_ = false;
            }
            setEnabled(!busy);
            // An action that went through empties the field in the store.
            if (store_->comment(localId_) != toPlainText()) {
                // The text comes from the store here, so the change must not be reported back to
                // it through textChanged.
                QSignalBlocker quiet(this);
                setPlainText(store_->comment(localId_));
            }
        });
        setEnabled(!store->busy(localId_));
    }

    // Back over the card's comment box wherever its row is now.
    void follow() {
        if (!view_ || !view_->model()) return;
        const int row = rowOf();
        if (row < 0) {
            deleteLater();
            return;
        }
        const QRect rowRect = view_->visualRect(view_->model()->index(row, 0));
        move(rowRect.topLeft() + offset_);
        setVisible(rowRect.isValid() && geometry().intersects(view_->viewport()->rect()));
    }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        // Disabled while the card is busy it loses the focus, but stays (greyed) for the answer.
        if (!isEnabled() || handingOver_) return;
        // A popup such as the context menu, or a switch to another window, takes the focus only
        // for a while and must not close the field. Any other reason ends it.
        if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) deleteLater();
    }

private:
    // Needs view_ to be set; its callers test that first. A model other than the timeline's gives
    // -1, the same as a message that is not listed.
    int rowOf() const {
        auto* timelineModel = qobject_cast<MessageTimelineModel*>(view_->model());
        return timelineModel ? timelineModel->rowOfId(localId_) : -1;
    }

    QPointer<WorkflowCardStore> store_;
    QString localId_;
    QPointer<QAbstractItemView> view_;
    QPoint offset_;
    bool handingOver_ = false;
};

// Keeps one editor per viewport by closing those already open. Nothing typed is lost, since each
// change went into the store as it was made.
void editComment(WorkflowCardStore* store, const QString& localId, const QRect& rect, QWidget* viewport) {
    for (auto* open : viewport->findChildren<WorkflowCommentEditor*>(QString(), Qt::FindDirectChildrenOnly))
        open->deleteLater();
    auto* editor = new WorkflowCommentEditor(store, localId, rect, viewport);
    editor->show();
    editor->setFocus();
}

// Returns whether the click was used up. The detail comes before the busy test so that it opens
// during an action; while busy, clicks on the other parts are left unhandled.
bool WorkflowCardView::click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const {
    if (!store_) return false;
    const WorkflowCardLayout l = layout(message, box.width(), AppTheme::of(viewport));
    const QPoint p = point - box.topLeft();
    if (l.detail.contains(p)) {
        store_->openDetail(message);
        return true;
    }
    if (store_->busy(message.localId())) return false;
    if (l.comment.contains(p)) {
        // The layout counts from the card's corner, but the editor is a child of the viewport and
        // needs viewport coordinates.
        editComment(store_, message.localId(), l.comment.translated(box.topLeft()), viewport);
        return true;
    }
    if (l.approve.contains(p)) {
        store_->act(message, QStringLiteral("APPROVED"));
        return true;
    }
    if (l.reject.contains(p)) {
        store_->act(message, QStringLiteral("REJECTED"));
        return true;
    }
    if (l.single.contains(p)) {
        const WorkflowCardFacts facts = store_->facts(message);
        if (workflowCardActions(facts) == WorkflowCardActions::withdraw) {
            store_->act(message, QStringLiteral("WITHDRAWN"));
        } else {
            store_->resubmit(message);
        }
        return true;
    }
    return false;
}

// A registry of the timeline's own: the kinds it drew with plus the workflow card.
class TimelineWorkflowKinds : public QObject {
public:
    TimelineWorkflowKinds(MessageKindRegistry registry, QObject* parent)
        : QObject(parent), registry(std::move(registry)) {}
    MessageKindRegistry registry;
};

}  // namespace

// ---- store ----

WorkflowCardStore::WorkflowCardStore(ProviderContainer& container, QWidget* host, std::function<void()> resized)
    : QObject(host), container_(container), host_(host), resized_(std::move(resized)) {
    ProviderContainer* owner = &container;
    // A plain lambda that passes on the panel's task, not a coroutine itself, so its capture need
    // not live until the panel is done.
    panelOpener_ = [owner](QWidget* panelHost, QString instanceId) -> QCoro::Task<void> {
        return showWorkflowDetailSidePanel(panelHost, *owner, std::move(instanceId));
    };
    confirmWithdraw = [](QWidget* context) { return confirmWorkflowWithdraw(context); };
}

WorkflowCardStore::~WorkflowCardStore() = default;

// Connects to the repository's signals the first time it can be read. If the read throws, dropped_
// stays unset and the next call tries again; later calls find it set and do not connect twice.
std::shared_ptr<WorkflowRepository> WorkflowCardStore::repository() const {
    auto repo = container_.read(workflowRepositoryProvider);
    if (!dropped_) {
        auto* self = const_cast<WorkflowCardStore*>(this);
        self->dropped_ = connect(repo->detailSignals(), &WorkflowDetailSignals::detailsDropped, self,
                                 [self](const QStringList& ids) { self->reloadShowing(ids); });
        self->stored_ = connect(repo->detailSignals(), &WorkflowDetailSignals::detailStored, self,
                                [self](const QString& id) { self->takeStored(id); });
    }
    return repo;
}

// Joins the message's payload with the card's record, which the first call for a message creates.
// That call takes a cached detail if there is one and otherwise schedules a single load; later
// calls only read. Measuring and painting come through here, so it must stay cheap and must not
// emit cardChanged.
WorkflowCardFacts WorkflowCardStore::facts(const ChatMessage& message) {
    WorkflowCardFacts facts = workflowCardFacts(message.payload());
    const QString localId = message.localId();
    auto found = cards_.find(localId);
    if (found == cards_.end()) {
        Card card;
        card.instanceId = facts.payloadInstanceId;
        found = cards_.insert(localId, card);
        if (!card.instanceId.isEmpty()) {
            std::optional<WorkflowInstance> cached;
            try {
                cached = repository()->peekDetail(card.instanceId);
            } catch (...) {
                // No client yet: the card stays on its payload.
            }
            if (cached) {
                found->detail = cached;
                // Marks a detail taken from the cache rather than from this card's own request;
                // runLoad() uses it to tell whether the first answer should trigger the resize
                // callback.
                found->seeded = true;
            } else {
                // Deferred, because this may run in the middle of measuring or painting, where
                // starting a request and its follow-up signals has no place.
                QTimer::singleShot(0, this, [this, localId] { load(localId); });
            }
        }
    }
    facts.detail = found->detail;
    // A failure counts only while there is nothing to show; a detail that is already there
    // outweighs a later failed load.
    facts.detailFailed = !found->detail && found->detailFailed;
    return facts;
}

bool WorkflowCardStore::busy(const QString& localId) const { return cards_.value(localId).busy; }
QString WorkflowCardStore::comment(const QString& localId) const { return cards_.value(localId).comment; }

// Applies the same rule that layout() uses for the comment box, but from the card's record alone,
// since the editor knows only the local id. An unknown card offers nothing.
bool WorkflowCardStore::offersComment(const QString& localId) const {
    const auto found = cards_.constFind(localId);
    if (found == cards_.constEnd()) return false;
    WorkflowCardFacts facts;
    facts.payloadInstanceId = found->instanceId;
    facts.detail = found->detail;
    return workflowCardActions(facts) == WorkflowCardActions::approveReject;
}

void WorkflowCardStore::setComment(const QString& localId, const QString& text) {
    auto found = cards_.find(localId);
    if (found == cards_.end()) return;
    found->comment = text.left(kWfCommentLimit);
    // False means that the height is unchanged: the comment box has a fixed height whatever is
    // typed.
    Q_EMIT cardChanged(localId, false);
}

void WorkflowCardStore::notifyResize(const QString& localId) {
    Q_EMIT cardChanged(localId, true);
    // After the next frame, so a timeline that follows the newest message sees the new height.
    QPointer<WorkflowCardStore> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->resized_) self->resized_();
    });
}

// Does nothing for an unknown card or one without an instance id, and gives up quietly when the
// repository cannot be read; the card then keeps what it shows.
void WorkflowCardStore::load(const QString& localId) {
    const auto found = cards_.constFind(localId);
    if (found == cards_.constEnd() || found->instanceId.isEmpty()) return;
    std::shared_ptr<WorkflowRepository> repo;
    try {
        repo = repository();
    } catch (...) {
        return;
    }
    fireAndForget(runLoad(QPointer<WorkflowCardStore>(this), repo, localId, found->instanceId),
                  QStringLiteral("workflow card load"));
}

// Static, with its arguments by value, because the store may be deleted while the request is under
// way. After the wait it tests the weak pointer and finds the card anew, as an iterator from
// before could be stale.
QCoro::Task<void> WorkflowCardStore::runLoad(QPointer<WorkflowCardStore> self, std::shared_ptr<WorkflowRepository> repo,
                                             QString localId, QString instanceId) {
    std::optional<WorkflowInstance> answer;
    try {
        auto request = repo->fetchDetail(instanceId);
        answer = co_await std::move(request);
    } catch (...) {
        // The card keeps what it showed; without any detail it shows what its message states.
    }
    if (!self) co_return;
    auto found = self->cards_.find(localId);
    if (found == self->cards_.end()) co_return;
    if (!answer) {
        // Only the first failure of a card without a detail is reported; repeated ones would
        // change nothing on screen.
        if (!found->detail && !found->detailFailed) {
            found->detailFailed = true;
            self->notifyResize(localId);
        }
        co_return;
    }
    // False only for the first answer over a cached detail: the row is refreshed, but the
    // timeline's resize callback is not run. The flag is cleared below, so the next load of the
    // same card gives true again, as does a card that had no detail.
    const bool resize = !found->detail || !found->seeded;
    found->detail = *answer;
    found->seeded = false;
    found->detailFailed = false;
    if (resize) {
        self->notifyResize(localId);
    } else {
        Q_EMIT self->cardChanged(localId, true);
    }
}

void WorkflowCardStore::reloadShowing(const QStringList& instanceIds) {
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
        if (it->instanceId.isEmpty()) continue;
        // An empty list names every card. Otherwise a card matches by the id in its message or by
        // the id of the detail it holds, as the two may differ.
        const bool named = instanceIds.isEmpty() || instanceIds.contains(it->instanceId) ||
                           (it->detail && instanceIds.contains(it->detail->id));
        if (named) load(it.key());
    }
}

// Copies a newly stored detail from the repository's cache into each card that shows the instance,
// without a request. Several messages can refer to one instance, so the loop does not stop at the
// first match.
void WorkflowCardStore::takeStored(const QString& instanceId) {
    std::shared_ptr<WorkflowRepository> repo = repository();
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        if (it->instanceId != instanceId && !(it->detail && it->detail->id == instanceId)) continue;
        const auto cached = repo->peekDetail(instanceId);
        if (!cached) continue;
        it->detail = cached;
        Q_EMIT cardChanged(it.key(), true);
    }
}

// Entry point for approve, reject and withdraw. The facts() call also makes sure that the card has
// a record. Busy stops a second request and asking stops a second question, so a double click acts
// once.
void WorkflowCardStore::act(const ChatMessage& message, const QString& action) {
    const WorkflowCardFacts facts = this->facts(message);
    const QString localId = message.localId();
    auto found = cards_.find(localId);
    if (found == cards_.end() || found->busy || found->asking || facts.instanceId().isEmpty()) return;
    // With confirmWithdraw empty the withdrawal is sent without a question.
    if (action == u"WITHDRAWN" && confirmWithdraw) {
        // Withdrawing cannot be undone: it asks first, as the side panel and the detail do.
        found->asking = true;
        fireAndForget(runWithdraw(QPointer<WorkflowCardStore>(this), message), QStringLiteral("workflow card withdraw"));
        return;
    }
    send(message, action);
}

void WorkflowCardStore::send(const ChatMessage& message, const QString& action) {
    const WorkflowCardFacts facts = this->facts(message);
    const QString localId = message.localId();
    auto found = cards_.find(localId);
    // Tested again, because a withdrawal arrives here only after its question was answered, and
    // the card may have become busy in the meantime.
    if (found == cards_.end() || found->busy || facts.instanceId().isEmpty()) return;
    // Set before the signal, so that the repaint and the open editor already see the card as busy
    // and grey out.
    found->busy = true;
    Q_EMIT cardChanged(localId, false);
    fireAndForget(runAct(QPointer<WorkflowCardStore>(this), repository(), localId, action, found->comment.trimmed(),
                         facts.instanceId()),
                  QStringLiteral("workflow card action"));
}

QCoro::Task<void> WorkflowCardStore::runAct(QPointer<WorkflowCardStore> self, std::shared_ptr<WorkflowRepository> repo,
                                            QString localId, QString action, QString comment, QString instanceId) {
    std::optional<WorkflowInstance> answer;
    std::exception_ptr failure;
    try {
        auto request = repo->act(action, comment, instanceId);
        answer = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    auto found = self->cards_.find(localId);
    if (found == self->cards_.end()) co_return;
    // Cleared on success and on failure alike; a card left busy would take no further action.
    found->busy = false;
    if (answer) {
        found->detail = *answer;
        // Emptied before notifyResize(), because the editor compares its text with the store when
        // the signal arrives. After a failure the comment is kept, so the user can try again
        // without typing it anew.
        found->comment.clear();
        // The approval lists were loaded before this decision, so they are marked for loading
        // again.
        self->container_.invalidate(workflowListProvider);
        const QString done = action == u"WITHDRAWN"  ? QStringLiteral("已撤回")
                             : action == u"APPROVED" ? QStringLiteral("已通过")
                                                     : QStringLiteral("已驳回");
        if (self->host_) showTimelineNotice(self->host_, done, false);
        self->notifyResize(localId);
    } else {
        if (self->host_) showTimelineNotice(self->host_, formatDesktopApiError(failure, QStringLiteral("操作失败")), true);
        Q_EMIT self->cardChanged(localId, false);
    }
}

// Holds its own copy of the message and of the question function, since both are needed across a
// wait during which the store may go away. A question that throws counts as a refusal.
QCoro::Task<void> WorkflowCardStore::runWithdraw(QPointer<WorkflowCardStore> self, ChatMessage message) {
    auto ask = self->confirmWithdraw;
    bool confirmed = false;
    try {
        auto asking = callHeld(ask, static_cast<QWidget*>(self->host_.data()));
        confirmed = co_await asking;
    } catch (...) {
        confirmed = false;
    }
    if (!self) co_return;
    auto found = self->cards_.find(message.localId());
    if (found == self->cards_.end()) co_return;
    // Cleared whatever the answer, or a declined withdrawal could not be asked for again.
    found->asking = false;
    if (confirmed) self->send(message, QStringLiteral("WITHDRAWN"));
}

void WorkflowCardStore::resubmit(const ChatMessage& message) {
    const WorkflowCardFacts facts = this->facts(message);
    // Resubmitting needs the loaded detail, since the new draft is built from it; the payload
    // alone is not enough.
    if (!facts.detail || !facts.detail->canResubmit) return;
    if (!workflowHasCompanyScope(*facts.detail)) {
        if (host_) showTimelineNotice(host_, QStringLiteral("请到工作流中心重新发起"), true);
        return;
    }
    fireAndForget(runResubmit(QPointer<WorkflowCardStore>(this), *facts.detail), QStringLiteral("workflow resubmit"));
}

QCoro::Task<void> WorkflowCardStore::runResubmit(QPointer<WorkflowCardStore> self, WorkflowInstance detail) {
    if (!self) co_return;
    ProviderContainer& container = self->container_;
    auto build = workflowResubmitDraft(container, detail);
    WorkflowStartDraft draft = co_await std::move(build);
    // Building the draft may take a while, and the container is reached through the store, so the
    // store is tested again before the form opens.
    if (!self) co_return;
    openWorkflowStartForm(self->container_, std::move(draft));
}

void WorkflowCardStore::openDetail(const ChatMessage& message) {
    const WorkflowCardFacts facts = this->facts(message);
    // The detail button is drawn even on an unreadable card, so a click there has to be answered
    // with a notice.
    if (facts.instanceId().isEmpty()) {
        if (host_) showTimelineNotice(host_, QStringLiteral("审批实例无效，无法打开详情"), true);
        return;
    }
    fireAndForget(runOpen(QPointer<WorkflowCardStore>(this), message.localId(), facts.instanceId()),
                  QStringLiteral("workflow detail panel"));
}

QCoro::Task<void> WorkflowCardStore::runOpen(QPointer<WorkflowCardStore> self, QString localId, QString instanceId) {
    if (!self || !self->host_) co_return;
    // Copied so that the function outlives the wait even if the store, and its member with it, is
    // deleted while the panel is open.
    auto opener = self->panelOpener_;
    auto open = opener(self->host_, instanceId);
    co_await std::move(open);
    // Whatever the panel's actions left in the cache shows now.
    if (self) self->load(localId);
}

// Sets up the card for one timeline: the store, then a copy of the model's registry with the
// card's view added, then that copy handed back to the model. The kinds registered before stay
// available because the copy starts from them. The returned store belongs to the timeline, so the
// caller must not delete it.
WorkflowCardStore* attachWorkflowCardKind(MessageTimeline& timeline, ProviderContainer& container) {
    QPointer<MessageTimeline> owner(&timeline);
    auto* store = new WorkflowCardStore(container, &timeline, [owner] {
        if (owner) owner->state().onWorkflowContentResized();
    });
    MessageTimelineModel* model = timeline.model();
    auto* kinds = new TimelineWorkflowKinds(model->registry(), &timeline);
    kinds->registry.add(QStringLiteral("workflow_card"), std::make_shared<WorkflowCardView>(store));
    model->setRegistry(&kinds->registry);
    // The model is the receiver's context, so the connection ends when either side is deleted. The
    // flag is passed on to say whether the row has to be measured again or only repainted.
    QObject::connect(store, &WorkflowCardStore::cardChanged, model,
                     [model](const QString& localId, bool resized) { model->refreshMessage(localId, resized); });
    return store;
}

}  // namespace orvane

#include "moc_workflow_message_card.cpp"
