/*
 * Turns workflow templates, instances and form fields into the texts, orders, widths and parsed
 * values that approval screens display. The functions keep no state between calls beyond two
 * constant lookup tables, so results follow from the arguments and, for times, the local time
 * zone. Category grouping feeds labels and icons through one shared key, and the list view builds
 * on the same text filter that search uses. Form input goes the other way: a field is mapped to a
 * control kind, and typed text is parsed leniently into an optional date or time a picker can open
 * on. Unknown codes are mostly passed through as text instead of being dropped.
 */
#include "features/workflow/presentation/workflow_rules.h"

#include "core/theme/app_icons.h"
#include "core/utils/local_time.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Built once on first use and returned by reference. The position in this list is the display
// order, and "_other" closes it, yet categories missing from the list still come after "_other".
const QStringList& fixedCategoryOrder() {
    static const QStringList order{QStringLiteral("leave"),   QStringLiteral("hr"),
                                   QStringLiteral("resign"),  QStringLiteral("expense"),
                                   QStringLiteral("finance"), QStringLiteral("businesstrip"),
                                   QStringLiteral("overtime"), QStringLiteral("admin"),
                                   QStringLiteral("legal"),   QStringLiteral("approval"),
                                   QStringLiteral("_other")};
    return order;
}

}  // namespace

// Blank and whitespace-only categories share the "_other" key. The comparison stays
// case-sensitive, so "HR" and "hr" are separate groups.
QString workflowGroupKey(const QString& category) {
    const QString trimmed = category.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("_other") : trimmed;
}

// Collects the distinct keys in the order they are met, then emits the known ones in fixed order
// and the rest in met order. Templates with categories "travel", "" and "hr" give "hr", "_other",
// "travel".
QStringList groupWorkflowCategories(const QList<WorkflowTemplate>& templates) {
    QStringList met;
    QSet<QString> seen;
    for (const WorkflowTemplate& t : templates) {
        const QString key = workflowGroupKey(t.category);
        if (!seen.contains(key)) {
            seen.insert(key);
            met.append(key);
        }
    }
    QStringList result;
    for (const QString& key : fixedCategoryOrder())
        if (seen.contains(key)) result.append(key);
    // Unknown categories are appended in first-met order, taken from the list because QSet
    // iteration order is unspecified. Without this pass their templates would have no group.
    for (const QString& key : met)
        if (!fixedCategoryOrder().contains(key)) result.append(key);
    return result;
}

QString workflowCategoryLabel(const QString& code) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("leave"), QStringLiteral("请假")},       {QStringLiteral("expense"), QStringLiteral("报销")},
        {QStringLiteral("businesstrip"), QStringLiteral("出差")}, {QStringLiteral("overtime"), QStringLiteral("加班")},
        {QStringLiteral("approval"), QStringLiteral("通用审批")}, {QStringLiteral("hr"), QStringLiteral("人事")},
        {QStringLiteral("finance"), QStringLiteral("财务")},      {QStringLiteral("admin"), QStringLiteral("行政")},
        {QStringLiteral("legal"), QStringLiteral("法务")},        {QStringLiteral("resign"), QStringLiteral("离职")},
        {QStringLiteral("business"), QStringLiteral("业务")},     {QStringLiteral("other"), QStringLiteral("其他")},
        {QStringLiteral("_other"), QStringLiteral("其他")},       {QString(), QStringLiteral("其他")}};
    // An unknown code is shown as it stands, so a new category stays readable without an entry
    // here. The null key in the table also matches an empty string, since QString compares and
    // hashes the two alike.
    const auto it = labels.constFind(code);
    return it == labels.constEnd() ? code : it.value();
}

// Matches the exact code. "approval", "_other" and unknown codes all end at the clipboard icon.
char32_t workflowCategoryIcon(const QString& code) {
    if (code == u"leave" || code == u"overtime") return AppIcons::kCalendar;
    if (code == u"expense" || code == u"finance") return AppIcons::kFile;
    if (code == u"hr" || code == u"resign") return AppIcons::kIdCard;
    if (code == u"businesstrip") return AppIcons::kSend;
    if (code == u"admin") return AppIcons::kBuilding;
    if (code == u"legal") return AppIcons::kShieldCheck;
    return AppIcons::kClipboardCheck;
}

// Needs minColumns of at least 1, because the column count is a divisor, and minColumns not above
// maxColumns, because std::clamp requires ordered bounds.
WorkflowGridMetrics workflowGridMetrics(double width, int pitch, int minColumns, int maxColumns) {
    const double available = std::max(0.0, width);
    // A row of n tiles has only n - 1 gaps, so one gap is added to the width before dividing by
    // the pitch. Without it, a width that holds n tiles exactly would be counted as n - 1.
    const int columns =
        std::clamp(int(std::floor((available + kWorkflowGridGap) / pitch)), minColumns, maxColumns);
    // The gaps between columns are taken off first and the rest is shared equally, so the tiles
    // fill the width instead of leaving a remainder at the right.
    return {columns, (available - (columns - 1) * kWorkflowGridGap) / columns};
}

// Case-insensitive substring match on the name alone; the input order is kept and a blank search
// returns the whole list.
QList<WorkflowTemplate> filterLaunchTemplates(const QList<WorkflowTemplate>& templates, const QString& search) {
    const QString query = search.trimmed().toLower();
    if (query.isEmpty()) return templates;
    QList<WorkflowTemplate> kept;
    for (const WorkflowTemplate& t : templates)
        if (t.name.toLower().contains(query)) kept.append(t);
    return kept;
}

// When templates exist, an empty result can only come from the search, so that case is decided
// first and mayManage matters only when there are none.
QString workflowLaunchEmptyText(bool anyTemplate, bool mayManage) {
    if (anyTemplate) return QStringLiteral("没有匹配的审批单");
    return mayManage ? QStringLiteral("暂无可发起的审批表单，请到「审批表单」配置")
                     : QStringLiteral("暂无可发起的审批表单，请联系管理员配置");
}

QString workflowManageTileSubtitle(const WorkflowTemplate& workflowTemplate) {
    const QString label = workflowCategoryLabel(workflowTemplate.category);
    const QString description = workflowTemplate.description.trimmed();
    return description.isEmpty() ? label : label + QStringLiteral(" · ") + description;
}

QList<WorkflowInstance> filterWorkflowItems(const QList<WorkflowInstance>& items, const QString& search) {
    const QString query = search.trimmed().toLower();
    if (query.isEmpty()) return items;
    QList<WorkflowInstance> kept;
    for (const WorkflowInstance& item : items) {
        // The fields are joined with a space so that a query without spaces cannot match across
        // the end of one field and the start of the next.
        const QString haystack = QStringList{item.displayTitle(), item.templateName, item.initiatorName, item.number,
                                             item.currentNodeName}
                                     .join(u' ')
                                     .toLower();
        if (haystack.contains(query)) kept.append(item);
    }
    return kept;
}

QString workflowRowTitle(const WorkflowInstance& instance) {
    if (!instance.title.isEmpty()) return instance.title;
    if (!instance.templateName.isEmpty()) return instance.templateName;
    return QStringLiteral("未命名审批");
}

QString workflowRowType(const WorkflowInstance& instance) {
    return instance.templateName.isEmpty() ? QStringLiteral("—") : instance.templateName;
}

QString workflowRowApplicant(const WorkflowInstance& instance) {
    return instance.initiatorName.isEmpty() ? QStringLiteral("—") : instance.initiatorName;
}

// A missing time and an invalid one both give an empty string, which lets callers choose their own
// fallback, such as the dash in workflowRowTime.
QString workflowLocalMinute(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return {};
    return localTimeOf(*time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString workflowRowTime(const WorkflowInstance& instance) {
    const QString text = workflowLocalMinute(instance.createdAt);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QString workflowDetailStatusLabel(const QString& status) {
    if (status == u"APPROVED") return QStringLiteral("已通过");
    if (status == u"REJECTED") return QStringLiteral("已驳回");
    if (status == u"WITHDRAWN") return QStringLiteral("已撤回");
    if (status == u"PENDING") return QStringLiteral("进行中");
    return status;
}

QString workflowRowStatus(const WorkflowInstance& instance) {
    // Both conditions are needed: a pending instance the user cannot approve reads "进行中", and a
    // finished one keeps its outcome even if canApprove is still set.
    if (instance.canApprove && instance.status == u"PENDING") return QStringLiteral("待审批");
    return workflowDetailStatusLabel(instance.status);
}

// Picks the instance to show by priority: wantedId if it is among the filtered rows, else the
// current selection, else the first row. For loaded A, B, C with a search matching only B, A
// selected and no wantedId, the rows become A, B and A is shown.
WorkflowListView workflowListView(const QList<WorkflowInstance>& loaded, const QString& search,
                                  const std::optional<WorkflowInstance>& selected, const QString& wantedId) {
    WorkflowListView view;
    view.rows = filterWorkflowItems(loaded, search);
    // With neither rows nor a selection there is nothing to show, so view.shown keeps its default.
    if (view.rows.isEmpty() && !selected) return view;
    std::optional<WorkflowInstance> shown = selected;
    // A reload (or a realtime update) brings a fresher copy of the shown instance: take it, so
    // actions someone else's step ended are no longer offered.
    if (shown) {
        // Searches the loaded list, not the filtered rows, so the selection is refreshed even when
        // the search hides it. If it is not loaded at all, the passed copy stays.
        for (const WorkflowInstance& row : loaded) {
            if (row.id == shown->id) {
                shown = row;
                break;
            }
        }
    }
    // A wanted id that the filter hides or that is not loaded is ignored, and the selection
    // stands.
    if (!wantedId.isEmpty()) {
        for (const WorkflowInstance& row : view.rows) {
            if (row.id == wantedId) {
                shown = row;
                break;
            }
        }
    }
    if (!shown) {
        if (view.rows.isEmpty()) return view;
        shown = view.rows.first();
    }
    const bool listed = std::any_of(view.rows.cbegin(), view.rows.cend(),
                                    [&](const WorkflowInstance& row) { return row.id == shown->id; });
    // Keeps the shown instance visible in the list when the search or a reload has left it out, so
    // rows may hold one entry that does not match the search.
    if (!listed) view.rows.prepend(*shown);
    view.shown = shown;
    return view;
}

QString workflowEmptyText(const QString& tab) {
    return tab == u"todo" ? QStringLiteral("暂无待办审批") : QStringLiteral("暂无我发起的审批");
}

double clampWorkflowListWidth(double width) {
    return std::clamp(width, kWorkflowListMinWidth, kWorkflowListMaxWidth);
}

int workflowShownListWidth(double width, int areaWidth) {
    const int room = areaWidth - kWorkflowListDividerWidth - kWorkflowDetailNarrowest;
    // The stored width shrinks to leave the detail pane its narrowest size. The outer max is
    // applied last, so in a very small area the list keeps its own minimum and the detail pane
    // gives way.
    return std::max(int(kWorkflowListNarrowest), std::min(int(width), room));
}

// Zero and negative counts give an empty text; 99 is shown as "99" and 100 as "99+".
QString workflowBadgeText(int count) {
    if (count <= 0) return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// Step states have their own wording: PENDING here is a step still waiting, "待审批", while for a
// whole instance workflowDetailStatusLabel calls it "进行中".
QString workflowDetailStepTag(const QString& status) {
    if (status == u"DONE") return QStringLiteral("已完成");
    if (status == u"CURRENT") return QStringLiteral("进行中");
    if (status == u"REJECTED") return QStringLiteral("已驳回");
    if (status == u"PENDING") return QStringLiteral("待审批");
    return status;
}

QString workflowDetailApproverAction(const QString& action) {
    // An approver who has not acted yet gets no action text.
    if (action.isEmpty() || action == u"PENDING") return {};
    if (action == u"APPROVED") return QStringLiteral("已同意");
    if (action == u"REJECTED") return QStringLiteral("已拒绝");
    return action;
}

QString workflowDetailMetaLine(const WorkflowInstance& instance) {
    const QString created = workflowLocalMinute(instance.createdAt);
    if (!instance.createdAt) return instance.number;
    return instance.number + QStringLiteral("  ·  ") + created;
}

WorkflowControlKind workflowControlKind(const WorkflowFormField& field) {
    // Options decide before the type does, so a field of type "text" or "number" that carries
    // options is still a select.
    if (!field.options.isEmpty()) return WorkflowControlKind::select;
    const QString type = field.type.trimmed().toLower();
    if (type == u"select" || type == u"multiselect") return WorkflowControlKind::select;
    if (type == u"date") return WorkflowControlKind::date;
    if (type == u"time") return WorkflowControlKind::time;
    if (type == u"datetime") return WorkflowControlKind::dateTime;
    if (type == u"number") return WorkflowControlKind::number;
    if (type == u"textarea") return WorkflowControlKind::textArea;
    return WorkflowControlKind::text;
}

QString workflowControlPlaceholder(const WorkflowFormField& field) {
    if (!field.placeholder.isEmpty()) return field.placeholder;
    switch (workflowControlKind(field)) {
    case WorkflowControlKind::select:
        return QStringLiteral("请选择") + field.label;
    case WorkflowControlKind::date:
    case WorkflowControlKind::time:
    case WorkflowControlKind::dateTime:
        return QStringLiteral("请选择");
    default:
        return QStringLiteral("请输入") + field.label;
    }
}

// Keeps ASCII digits and dots only, so "1,234.50" becomes "1234.50"; full-width digits are dropped
// too, which QChar::isDigit would have let through.
QString filterWorkflowNumber(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || c == u'.') kept.append(c);
    return kept;
}

std::optional<QDate> tryParseWorkflowDate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QDate strict = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (strict.isValid()) return strict;
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate);
    // Text with a time part gives the date as written, without converting it to local time.
    if (iso.isValid()) return iso.date();
    const QDate isoDate = QDate::fromString(trimmed, Qt::ISODate);
    if (isoDate.isValid()) return isoDate;
    return std::nullopt;
}

// Takes the first two parts split at the colon and ignores the rest, so "9:05:59" gives 09:05.
// Text without a colon or with a non-numeric part gives nullopt.
std::optional<QTime> tryParseWorkflowTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QStringList parts = trimmed.split(u':');
    if (parts.size() < 2) return std::nullopt;
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = parts[0].toInt(&hourOk);
    const int minute = parts[1].toInt(&minuteOk);
    if (!hourOk || !minuteOk) return std::nullopt;
    // No range check on the text; a picker can only open on a real time, so 24:75 wraps.
    const QTime time = QTime(0, 0).addSecs(((hour * 60 + minute) % (24 * 60) + 24 * 60) % (24 * 60) * 60);
    return time;
}

// Tries the strict patterns first, then ISO, then a bare date.
std::optional<QDateTime> tryParseWorkflowDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime strict = QDateTime::fromString(trimmed, QString::fromLatin1(pattern));
        if (strict.isValid()) return strict;
    }
    QString iso = trimmed;
    const qsizetype space = iso.indexOf(u' ');
    // Only the first space becomes the ISO separator, so "2024-03-05 10:20:30Z" is read as
    // "2024-03-05T10:20:30Z".
    if (space >= 0) iso[space] = u'T';
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (parsed.isValid()) return parsed;
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    // startOfDay gives the first moment that exists on that date, which matters in zones where a
    // clock change skips midnight.
    if (date.isValid()) return date.startOfDay();
    return std::nullopt;
}

QDate workflowPickerFirstDate() { return QDate(2000, 1, 1); }

// The range ends on 1 January ten years ahead, so any day in 2025 gives 2035-01-01.
QDate workflowPickerLastDate(const QDate& today) { return QDate(today.year() + 10, 1, 1); }

QDate workflowPickerInitialDate(const std::optional<QDate>& parsed, const QDate& today) {
    const QDate wanted = parsed ? *parsed : today;
    // Stored dates outside the picker's range open on the nearest bound: 1999-12-31 opens on
    // 2000-01-01. std::clamp returns a reference, possibly to one of the temporary bounds;
    // returning by value copies it before they are destroyed.
    return std::clamp(wanted, workflowPickerFirstDate(), workflowPickerLastDate(today));
}

// Pads both parts to two digits, so 9 and 5 give "09:05", which tryParseWorkflowTime reads back.
QString formatWorkflowTime(int hour, int minute) {
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

}  // namespace orvane
