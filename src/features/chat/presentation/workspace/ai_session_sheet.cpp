/*
 * Shows the earlier AI sessions in a modal sheet where a click on a row either opens that session
 * or deletes it. The model holds the sessions, the delegate paints them, and the sheet filters the
 * viewport's mouse releases to decide which of the two was meant. Opening stores the id and
 * accepts the dialog. Deleting waits for the outside action and removes the row only if that
 * reports success, after which the sheet is sized and placed again.
 */
#include "features/chat/presentation/workspace/ai_session_sheet.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSheetWidth = 520;
constexpr int kMaxListHeight = 420;
constexpr int kPadding = 16;
const QString kDeleteTooltip = QStringLiteral("删除会话");

}  // namespace

// ---- model ----

AiSessionListModel::AiSessionListModel(QList<AgentConversation> sessions, QString activeId, QObject* parent)
    : QAbstractListModel(parent), sessions_(std::move(sessions)), activeId_(std::move(activeId)) {}

int AiSessionListModel::rowCount(const QModelIndex& parent) const {
    // A row has no children, so a valid parent gives 0, as Qt expects of a flat list.
    return parent.isValid() ? 0 : int(sessions_.size());
}

QVariant AiSessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= sessions_.size()) return {};
    const AgentConversation& s = sessions_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return titleOf(s);
    case SubtitleRole: return subtitleOf(s);
    // With an empty active id no row is marked, not even a session whose own id is empty.
    case SelectedRole: return !activeId_.isEmpty() && s.id == activeId_;
    case IdRole: return s.id;
    default: return {};
    }
}

void AiSessionListModel::remove(const QString& id) {
    for (int i = 0; i < sessions_.size(); ++i) {
        if (sessions_[i].id != id) continue;
        // The begin and end calls must enclose the removal so that the view drops the same row. An
        // unknown id reaches neither and changes nothing.
        beginRemoveRows({}, i, i);
        sessions_.removeAt(i);
        endRemoveRows();
        return;
    }
}

QString AiSessionListModel::titleOf(const AgentConversation& session) {
    return session.title.isEmpty() ? AiSessionSheet::kUntitled : session.title;
}

QString AiSessionListModel::subtitleOf(const AgentConversation& session) {
    // The update time is preferred; the creation time stands in when it is missing or empty. If
    // both are, the subtitle is empty and the row centres its title.
    QString time = session.updateTime.value_or(QString());
    if (time.isEmpty()) time = session.createTime.value_or(QString());
    const qsizetype t = time.indexOf(QLatin1Char('T'));
    if (t >= 0) time[t] = QLatin1Char(' ');
    return time;
}

// ---- delegate ----

QRect AiSessionDelegate::deleteRect(const QRect& row) {
    // Painting, the tooltip and the click test all take the button from here, so what is drawn and
    // what reacts stay the same. QRect::right() is the last pixel inside: in a row 520 wide from 0
    // it is 519, and the button starts at 503 - kDeleteSize.
    return QRect(row.right() - kPadding - kDeleteSize, row.center().y() - kDeleteSize / 2, kDeleteSize, kDeleteSize);
}

QSize AiSessionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The fixed height is what the uniform item sizes and the sheet's list height calculation rely
    // on.
    return QSize(option.rect.width(), kRowHeight);
}

void AiSessionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& c = theme.colors();
    const QRect row = option.rect;
    painter->save();
    // The mark comes from the model's active session, as the view's own selection is switched off.
    const bool selected = index.data(AiSessionListModel::SelectedRole).toBool();
    if (selected) {
        painter->fillRect(row, c.primaryContainer);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(row, c.surfaceContainerHighest);
    }
    // The right side gives up the button and two paddings, one outside the button and one between
    // it and the text.
    const QRect text = row.adjusted(kPadding, 8, -(kPadding * 2 + kDeleteSize), -8);
    const QString subtitle = index.data(AiSessionListModel::SubtitleRole).toString();
    QFont titleFont = theme.font(AppTextRole::TitleMedium);
    titleFont.setBold(selected);
    painter->setFont(titleFont);
    painter->setPen(selected ? c.onPrimaryContainer : c.onSurface);
    const QFontMetrics tm(titleFont);
    // Measured with the font that was just set, since a bold title is wider and would otherwise be
    // cut in the wrong place.
    const QString title = elidedShownLine(tm, index.data(AiSessionListModel::TitleRole).toString(),
                                          Qt::ElideRight, text.width());
    if (subtitle.isEmpty()) {
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
    } else {
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, title);
        painter->setFont(theme.font(AppTextRole::BodySmall));
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, subtitle);
    }
    AppIcon::paint(*painter, deleteRect(row), AppIcons::kTrash, 18, c.onSurfaceVariant);
    // One-pixel dividers between rows.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(c.divider);
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
}

bool AiSessionDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Only the button has this tooltip; elsewhere in the row the default handling applies.
    if (event->type() == QEvent::ToolTip && deleteRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), kDeleteTooltip, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- sheet ----

AiSessionSheet::AiSessionSheet(QList<AgentConversation> sessions, QString activeId, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("aiSessionSheet"));
    setWindowTitle(QStringLiteral("历史对话"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kPadding, 0, kPadding);
    auto* heading = new QLabel(QStringLiteral("历史对话"), this);
    heading->setContentsMargins(kPadding, 0, kPadding, 8);
    heading->setFont(AppTheme::of(this).font(AppTextRole::TitleMedium));
    column->addWidget(heading);

    model_ = new AiSessionListModel(std::move(sessions), std::move(activeId), this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("aiSessionList"));
    list_->setModel(model_);
    list_->setItemDelegate(new AiSessionDelegate(list_));
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(true);
    // The filter sits on the viewport because that is the widget that receives the clicks on rows.
    list_->viewport()->installEventFilter(this);
    list_->setFixedHeight(qMin(kMaxListHeight, qMax(1, model_->rowCount()) * AiSessionDelegate::kRowHeight + 2));
    column->addWidget(list_);

    empty_ = new QLabel(QStringLiteral("暂无历史对话"), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFixedHeight(kEmptyHeight);
    QPalette grey = empty_->palette();
    grey.setColor(QPalette::WindowText, AppTheme::of(this).colors().onSurfaceVariant);
    empty_->setPalette(grey);
    column->addWidget(empty_);
    refreshEmpty();
}

// Called after each change to the rows: it swaps list and notice, and shrinks the list to the rows
// left, up to kMaxListHeight.
void AiSessionSheet::refreshEmpty() {
    const bool none = model_->rowCount() == 0;
    empty_->setVisible(none);
    list_->setVisible(!none);
    if (!none) list_->setFixedHeight(qMin(kMaxListHeight, model_->rowCount() * AiSessionDelegate::kRowHeight + 2));
}

// isHidden() tells whether the label itself was hidden, so the answer is also right before the
// dialog is shown, when isVisible() would still be false.
QString AiSessionSheet::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

QRect AiSessionSheet::deleteButtonRect(int row) const {
    // The result is in the coordinates of the list's viewport.
    return AiSessionDelegate::deleteRect(list_->visualRect(model_->index(row)));
}

void AiSessionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    place();
}

// A sheet along the bottom of the window it opens over, as high as what it holds now: placed
// again whenever that changes, so that it never hangs below the window.
void AiSessionSheet::place() {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host) return;
    // Applies pending layout changes now; otherwise the size hints below could still be those from
    // before a row was removed.
    layout()->activate();
    const int width = qMin(kSheetWidth, host->width());
    const int height = qMin(host->height(), qMax(minimumSizeHint().height(), sizeHint().height()));
    // Centred and flush with the bottom edge: in a window of 800 by 600, a sheet 300 high is 520
    // wide and starts at (140, 300). A window narrower than 520 gets a sheet of its full width.
    const QPoint origin = host->mapToGlobal(QPoint((host->width() - width) / 2, host->height() - height));
    setGeometry(QRect(origin, QSize(width, height)));
}

bool AiSessionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // Other buttons and clicks outside the rows are passed on to the list.
        if (mouse->button() != Qt::LeftButton || !index.isValid()) return false;
        // A copy, because the deletion goes on after this handler returns and the model's rows may
        // change meanwhile.
        const AgentConversation session = model_->session(index.row());
        // Tested first, as the button lies inside the row and a click on it would otherwise open
        // the session.
        if (AiSessionDelegate::deleteRect(list_->visualRect(index)).contains(mouse->position().toPoint())) {
            fireAndForget(deleteRow(session), QStringLiteral("deleteAiSession"));
        } else {
            // Set before accept(), so that whoever reacts to the dialog closing can already read
            // the choice.
            chosen_ = session.id;
            accept();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<void> AiSessionSheet::deleteRow(AgentConversation session) {
    if (!deleteAction_) co_return;
    // The sheet may be closed and destroyed while the deletion is awaited, so no member may be
    // touched afterwards until this pointer has been checked.
    QPointer<AiSessionSheet> self(this);
    auto deleting = callHeld(deleteAction_, session);
    const bool deleted = co_await std::move(deleting);
    // A deletion that was refused or failed with false leaves the row in place.
    if (!self || !deleted) co_return;
    model_->remove(session.id);
    refreshEmpty();
    // A sheet that is not visible needs no placing here, since showEvent() does it.
    if (isVisible()) place();
}

}  // namespace orvane

#include "moc_ai_session_sheet.cpp"
