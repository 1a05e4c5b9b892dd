/*
 * Shows business records in a read-only list, for one company or for all of the user's. The pane
 * watches a provider and hands what arrives to redraw(), which picks the face of the state area:
 * error, loading, an empty message or the list. Only the list face fills the model, and the
 * delegate then paints rows straight from the model's records instead of going through data(). The
 * label functions are shared by the painting, the model's accessible text and its tooltip.
 */
#include "features/workflow/presentation/workflow_business_history_pane.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_row_delegate.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"

#include <QHash>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kInset = 20;
constexpr int kIconBox = 36;
constexpr int kStatusWidth = 120;

class BusinessRecordDelegate : public AppRowDelegate {
public:
    using AppRowDelegate::AppRowDelegate;

protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const AppTheme& theme) const override {
        // The cast is unchecked, so this delegate belongs on a view whose model is
        // WorkflowBusinessRecordsModel itself; a proxy model in between would break it.
        const auto* model = static_cast<const WorkflowBusinessRecordsModel*>(index.model());
        const WorkflowBusinessRecord& record = model->record(index.row());
        const QRect r = option.rect;
        const QColor text = theme.colors().onSurface;
        // In a row 600 wide starting at 0 the icon spans 20 to 55, the text starts at 67, the
        // status box covers 459 to 578 and the text keeps 380 up to a gap of 12.
        const QRect iconBox(r.left() + kInset, r.center().y() - kIconBox / 2, kIconBox, kIconBox);
        AppIcon::paint(painter, iconBox, AppIcons::kReceipt, 20, theme.colors().primary);
        const int left = iconBox.right() + 12;
        const int right = r.right() - kInset;
        const QRect statusBox(right - kStatusWidth, r.top(), kStatusWidth, r.height());
        const int textWidth = statusBox.left() - 12 - left;

        QFont titleFont = option.font;
        titleFont.setWeight(QFont::Medium);
        QFont smallFont = option.font;
        smallFont.setPixelSize(12);
        painter.setFont(titleFont);
        painter.setPen(text);
        const QFontMetrics titleMetrics(titleFont);
        painter.drawText(
            QRect(left, r.top() + 12, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            elidedShownLine(titleMetrics, workflowBusinessTitle(record), Qt::ElideRight, textWidth));
        painter.setFont(smallFont);
        painter.setPen(kCompanyGrey);
        const QFontMetrics smallMetrics(smallFont);
        // Anchored to the row's bottom as the title is to its top, so the gap between the two
        // lines takes up whatever height is left.
        painter.drawText(
            QRect(left, r.bottom() - 12 - smallMetrics.height(), textWidth, smallMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            elidedShownLine(smallMetrics, workflowBusinessSubtitle(record), Qt::ElideRight, textWidth));

        const QString status = workflowBusinessStatusLabel(record.businessStatus);
        const QString time = workflowBusinessTime(record);
        const int lineHeight = smallMetrics.height();
        // An absent line adds no height, so what remains is centred as one block. With heights 17
        // and 15 both lines start 16 above the centre; the time alone starts 7 above it.
        const int blockHeight = (status.isEmpty() ? 0 : titleMetrics.height()) + (time.isEmpty() ? 0 : lineHeight);
        int y = r.center().y() - blockHeight / 2;
        if (!status.isEmpty()) {
            painter.setFont(option.font);
            painter.setPen(text);
            painter.drawText(QRect(statusBox.left(), y, statusBox.width(), titleMetrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter, status);
            y += titleMetrics.height();
        }
        if (!time.isEmpty()) {
            painter.setFont(smallFont);
            painter.setPen(kCompanyGrey);
            painter.drawText(QRect(statusBox.left(), y, statusBox.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                             time);
        }
        // The divider between rows.
        if (index.row() + 1 < model->rowCount()) {
            // The last row gets none. The line begins under the text, leaving the icon column
            // open.
            painter.setPen(theme.colors().divider);
            painter.drawLine(QPoint(left, r.bottom()), QPoint(r.right() - kInset, r.bottom()));
        }
    }
};

}  // namespace

QString workflowBusinessTypeLabel(const QString& businessType) {
    static const QHash<QString, QString> labels{{QStringLiteral("RESIGN"), QStringLiteral("离职申请")},
                                                {QStringLiteral("TRANSFER"), QStringLiteral("调岗申请")},
                                                {QStringLiteral("EXPENSE"), QStringLiteral("费用报销")},
                                                {QStringLiteral("LEAVE"), QStringLiteral("请假申请")},
                                                {QStringLiteral("PURCHASE"), QStringLiteral("采购申请")}};
    // The lookup below returns an unlisted code as itself, which for an empty one would be an
    // empty label.
    if (businessType.isEmpty()) return QStringLiteral("业务记录");
    return labels.value(businessType, businessType);
}

QString workflowBusinessStatusLabel(const QString& businessStatus) {
    static const QHash<QString, QString> labels{{QStringLiteral("EFFECTIVE"), QStringLiteral("已生效")},
                                                {QStringLiteral("PENDING"), QStringLiteral("待生效")},
                                                {QStringLiteral("APPLIED"), QStringLiteral("已应用")},
                                                {QStringLiteral("NOT_APPLICABLE"), QStringLiteral("不适用")}};
    if (businessStatus.isEmpty()) return {};
    // Unlike an unknown type, an unknown status is not shown as its code.
    // workflowBusinessStatusKnown() recognises this very text.
    return labels.value(businessStatus, QStringLiteral("未知状态"));
}

// Works by comparing with the fallback label, so the wording here and in
// workflowBusinessStatusLabel() must change together. An empty status counts as known, because its
// label is empty, and so gets no tooltip.
bool workflowBusinessStatusKnown(const QString& businessStatus) {
    return workflowBusinessStatusLabel(businessStatus) != QStringLiteral("未知状态");
}

QString workflowBusinessTitle(const WorkflowBusinessRecord& record) {
    return record.title.isEmpty() ? workflowBusinessTypeLabel(record.businessType) : record.title;
}

QString workflowBusinessSubtitle(const WorkflowBusinessRecord& record) {
    // The test is for presence, not for the value: an amount of 0 is still shown.
    if (!record.amount) return record.summary;
    // Up to 15 significant digits without trailing zeros, so 1200.50 reads "1200.5"; from 1e15 on
    // the format turns to exponents.
    return record.summary + QStringLiteral(" · ") + QString::number(*record.amount, 'g', 15);
}

QString workflowBusinessTime(const WorkflowBusinessRecord& record) {
    // A missing and an invalid time both give an empty text, for which the delegate reserves no
    // line.
    if (!record.createTime || !record.createTime->isValid()) return {};
    return localTimeOf(*record.createTime).toString(QStringLiteral("MM-dd HH:mm"));
}

void WorkflowBusinessRecordsModel::setRecords(QList<WorkflowBusinessRecord> records) {
    // The whole list is replaced inside a reset, so views drop their indexes before the rows
    // change. References obtained from record() do not survive this call.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int WorkflowBusinessRecordsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so any valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant WorkflowBusinessRecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= records_.size()) return {};
    const WorkflowBusinessRecord& record = records_[index.row()];
    // The delegate does not use these roles; they serve other readers such as screen readers.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return workflowBusinessTitle(record);
    // An unknown status reads "未知状态"; its code is there for whoever asks, as the server
    // wrote it (Qt would read a tooltip that looks like markup as rich text).
    if (role == Qt::ToolTipRole && !workflowBusinessStatusKnown(record.businessStatus))
        return plainToolTip(QStringLiteral("状态代码：") + record.businessStatus);
    return {};
}

WorkflowBusinessHistoryPane::WorkflowBusinessHistoryPane(ProviderContainer& container, const QString& companyId,
                                                         QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("workflowBusinessHistoryPane"));
    // Left unset for an empty id, which is how the provider is asked for every company. The watch
    // below and the retry in redraw() must use this same key.
    if (!companyId.isEmpty()) companyId_ = companyId;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new CompanyPaneFrame(QStringLiteral("业务记录"), this);
    layout->addWidget(frame);
    area_ = new CompanyStateArea(frame);
    list_ = new QListView(area_);
    list_->setObjectName(QStringLiteral("workflowBusinessList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse its size for the rest, so the delegate must keep to
    // a single height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new WorkflowBusinessRecordsModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new BusinessRecordDelegate(kRowHeight, list_));
    area_->setContent(list_);
    frame->setBody(area_);
    subscriptions_.push_back(container_.watch(workflowBusinessHistoryProvider(companyId_), this,
                                              [this](const AsyncValue<QList<WorkflowBusinessRecord>>& v) {
                                                  // takeCompanyLoad() brings records_ up to date; when
                                                  // it returns false the pane stays as drawn.
                                                  if (!takeCompanyLoad(records_, v)) return;
                                                  redraw();
                                              }));
    // Draws the state held now, so the pane has a face whether or not the watch has already called
    // back.
    redraw();
}

// The order of the checks matters: an error is shown even if a value is held too, and the value is
// read only once it is known to exist.
void WorkflowBusinessHistoryPane::redraw() {
    if (records_.hasError()) {
        // The retry draws nothing itself; it invalidates the key watched in the constructor, and
        // the watch brings the outcome here.
        area_->showError(companyErrorText(records_.error()),
                         [this] { container_.invalidate(workflowBusinessHistoryProvider(companyId_)); });
        return;
    }
    if (!records_.hasValue()) {
        area_->showLoading();
        return;
    }
    if (records_.value().isEmpty()) {
        area_->showMessage(QStringLiteral("暂无业务记录"));
        return;
    }
    model_->setRecords(records_.value());
    area_->showContent();
}

}  // namespace orvane

#include "moc_workflow_business_history_pane.cpp"
