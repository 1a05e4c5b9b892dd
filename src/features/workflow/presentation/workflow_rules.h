#pragma once

// The rules of the workflow section that need no screen: template categories and their
// grouping, the grids' column maths, the list's search filter and row texts, which instance
// the list shows, the divider's width clamp, the one-time widening of the window, the detail's
// labels, and the form controls' type resolution, number filter and value parsers. Pure
// functions, tested as tables.

#include "domain/workflow/workflow_models.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

namespace orvane {

// ---- categories ----
// The trimmed code, or "_other" when it is blank.
QString workflowGroupKey(const QString& category);
// The distinct group keys: those of the fixed order first, in that order, then the others
// as first met. Case counts: "Leave" is its own trailing group.
QStringList groupWorkflowCategories(const QList<WorkflowTemplate>& templates);
QString workflowCategoryLabel(const QString& code);
char32_t workflowCategoryIcon(const QString& code);

// Columns and tile width of a wrapping grid with 12 between tiles.
struct WorkflowGridMetrics {
    int columns = 0;
    double tileWidth = 0;
};
inline constexpr int kWorkflowGridGap = 12;
WorkflowGridMetrics workflowGridMetrics(double width, int pitch, int minColumns, int maxColumns);
inline WorkflowGridMetrics workflowLaunchGridMetrics(double width) { return workflowGridMetrics(width, 160, 2, 6); }
inline WorkflowGridMetrics workflowManageGridMetrics(double width) { return workflowGridMetrics(width, 272, 2, 4); }

// The launch pane's templates for a search text (name only, trimmed, case ignored).
QList<WorkflowTemplate> filterLaunchTemplates(const QList<WorkflowTemplate>& templates, const QString& search);
// What the launch pane says when nothing is left to show.
QString workflowLaunchEmptyText(bool anyTemplate, bool mayManage);
// The grey second line of a management tile: the category label, " · " and the trimmed
// description when there is one.
QString workflowManageTileSubtitle(const WorkflowTemplate& workflowTemplate);

// ---- the list ----
// The instances whose title, template, initiator, number or current node hold the trimmed,
// lower-cased search text; the order stays.
QList<WorkflowInstance> filterWorkflowItems(const QList<WorkflowInstance>& items, const QString& search);
QString workflowRowTitle(const WorkflowInstance& instance);
QString workflowRowType(const WorkflowInstance& instance);
QString workflowRowApplicant(const WorkflowInstance& instance);
QString workflowRowTime(const WorkflowInstance& instance);
QString workflowRowStatus(const WorkflowInstance& instance);
// "yyyy-MM-dd HH:mm" in local time, "" for none.
QString workflowLocalMinute(const std::optional<QDateTime>& time);

// The rows and the shown instance of a loaded list: none shown means the empty state.
struct WorkflowListView {
    QList<WorkflowInstance> rows;
    std::optional<WorkflowInstance> shown;
};
WorkflowListView workflowListView(const QList<WorkflowInstance>& loaded, const QString& search,
                                  const std::optional<WorkflowInstance>& selected, const QString& wantedId);
QString workflowEmptyText(const QString& tab);

inline constexpr double kWorkflowListMinWidth = 340;
inline constexpr double kWorkflowListMaxWidth = 720;
inline constexpr double kWorkflowListInitialWidth = 560;
double clampWorkflowListWidth(double width);

// The list never makes the window wider: in a narrow area it gives way to the detail beside it
// down to its narrowest (still wide enough for a title and the status column).
inline constexpr double kWorkflowListNarrowest = 240;
inline constexpr int kWorkflowDetailNarrowest = 280;
inline constexpr int kWorkflowListDividerWidth = 5;
// The list's width in an area `areaWidth` wide (the divider included), for the chosen `width`.
int workflowShownListWidth(double width, int areaWidth);

// "99+" above 99, "" at 0 or below.
QString workflowBadgeText(int count);

// ---- the detail beside the list ----
QString workflowDetailStatusLabel(const QString& status);
QString workflowDetailStepTag(const QString& status);
// "" when no label is drawn (empty or "PENDING").
QString workflowDetailApproverAction(const QString& action);
// The number, then "  ·  " and the local creation minute when there is one.
QString workflowDetailMetaLine(const WorkflowInstance& instance);

// ---- form controls ----
enum class WorkflowControlKind { select, date, time, dateTime, number, textArea, text };
WorkflowControlKind workflowControlKind(const WorkflowFormField& field);
QString workflowControlPlaceholder(const WorkflowFormField& field);
// Keeps only 0-9 and ".".
QString filterWorkflowNumber(const QString& text);
std::optional<QDate> tryParseWorkflowDate(const QString& text);
std::optional<QTime> tryParseWorkflowTime(const QString& text);
std::optional<QDateTime> tryParseWorkflowDateTime(const QString& text);
// The pickers' range: 1 January 2000 to 1 January of the year after next ten.
QDate workflowPickerFirstDate();
QDate workflowPickerLastDate(const QDate& today);
// The picker's initial date: the parsed one (or today), moved into the range.
QDate workflowPickerInitialDate(const std::optional<QDate>& parsed, const QDate& today);
// "HH:mm", each part two digits.
QString formatWorkflowTime(int hour, int minute);

}  // namespace orvane
