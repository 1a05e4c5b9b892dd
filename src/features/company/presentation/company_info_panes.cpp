/*
 * Shows three read views of a company: its address book, its figures and its audit log. The panes
 * each watch a provider in their constructor and turn what arrives into an error with a retry, a
 * loading state, a message or content in a CompanyStateArea; the retry invalidates the provider.
 * The address book flattens the department tree into lines, which the delegate paints and the pane
 * hit-tests by row number. A new keyword, a toggled department or a width that changes the columns
 * builds those lines again from the data already held. The audit pane can also export its log
 * through replaceable file functions.
 */
#include "features/company/presentation/company_info_panes.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_file_dialog.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_workspace_rules.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace orvane {

namespace {

constexpr int kSummaryHeight = 32;
constexpr int kHeadingHeight = 36;
constexpr int kLeaderCardWidth = 200;
constexpr int kLeaderCardHeight = 64;
constexpr int kLeaderGap = 12;
constexpr int kDepartmentHeight = 44;
constexpr int kMemberLineHeight = 52;
constexpr int kLevelIndent = 8;
constexpr int kDepartmentBadge = 28;
constexpr int kLeaderAvatar = 40;
constexpr int kMemberAvatar = 32;
constexpr int kMetricIcon = 20;
constexpr int kAuditIcon = 21;
constexpr int kAuditDividerIndent = 60;
const QColor kContactTile(0xFF0F62FE);

// Only the default: levels 0 and 1 start open, deeper ones closed. addDepartment flips the result
// for ids in toggled_.
bool startsExpanded(const CompanyDepartment& department) {
    return department.level < 2;
}

// How many lines the departments can take at most: a heading each, and their members
// `perLine` to a line as if every department were open.
qsizetype contactsLineBound(const QList<CompanyDepartment>& departments, int perLine) {
    qsizetype lines = 0;
    // The members are divided rounding up: 5 members at 2 to a line give (5 + 1) / 2 = 3 lines, so
    // with its heading the department counts 4 before its children.
    for (const CompanyDepartment& d : departments)
        lines += 1 + (d.members.size() + perLine - 1) / perLine + contactsLineBound(d.children, perLine);
    return lines;
}

// Works on its own copy, so the option's font stays unchanged for the next text drawn from it.
QFont sized(QFont font, int pixelSize, int weight = QFont::Normal) {
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Draws one person inside box, either as a bordered leader card or as a plain member entry. The
// box comes from personRects, so whatever is drawn here stays within the area that reacts to a
// click.
void paintPerson(QPainter& p, const QRect& box, const CompanyMember& member, const QImage& picture, int avatarSize,
                 const QFont& base, const AppColors& colors, bool card) {
    if (card) {
        p.setPen(QPen(colors.outlineVariant, 1));
        p.setBrush(colors.surface);
        // A pen one pixel wide straddles its path; moving the path in by half a pixel keeps the
        // border inside the box and sharp.
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    const int pad = card ? 12 : 0;
    const QRectF avatar(box.left() + pad, box.center().y() - avatarSize / 2.0, avatarSize, avatarSize);
    // The member's picture once it has loaded; the letter tile while it loads or without one.
    AppAvatar::paintImageOrTile(p, avatar, picture, member.displayName(), kContactTile, avatarSize / 2.0);
    const int textLeft = int(avatar.right()) + 10;
    // What is left between the avatar and the right padding. Both texts are elided to it, so a
    // long name or job title cannot run into the next person.
    const int textWidth = box.right() - pad - textLeft;
    const QFont nameFont = sized(base, 14, card ? QFont::DemiBold : QFont::Medium);
    const QFont jobFont = sized(base, 12);
    const bool hasJob = !member.jobTitle.isEmpty();
    // With a job title the two lines take 39 pixels (20 for the name, 18 for the job, 1 between),
    // so the name starts 19 above the centre. Alone, its 20 pixels start 10 above.
    const int nameTop = hasJob ? box.center().y() - 19 : box.center().y() - 10;
    p.setFont(nameFont);
    p.setPen(colors.onSurface);
    p.drawText(QRect(textLeft, nameTop, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               elidedShownLine(QFontMetrics(nameFont), member.displayName(), Qt::ElideRight, textWidth));
    if (hasJob) {
        p.setFont(jobFont);
        p.setPen(kCompanyGrey);
        p.drawText(QRect(textLeft, nameTop + 21, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedShownLine(QFontMetrics(jobFont), member.jobTitle, Qt::ElideRight, textWidth));
    }
}

}  // namespace

// ---- address book ----

void CompanyContactsModel::setLines(QList<CompanyContactsLine> lines) {
    // The reset makes the view drop its old indexes and ask for the row heights again, which a new
    // set of lines needs because the kinds differ in height.
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}
int CompanyContactsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : int(lines_.size());
}
// Empty for every role, because the delegate takes the line straight from the pane by row number.
// A default delegate on this model would show blank rows.
QVariant CompanyContactsModel::data(const QModelIndex&, int) const {
    return {};
}

CompanyContactsDelegate::CompanyContactsDelegate(CompanyContactsPane* pane) : QStyledItemDelegate(pane), pane_(pane) {}

QSize CompanyContactsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& lines = pane_->lines();
    // A row past the end of the lines gets an invalid size instead of reading outside the list.
    if (index.row() >= lines.size()) return {};
    int height = kMemberLineHeight;
    switch (lines[index.row()].kind) {
    case CompanyContactsLine::Kind::Summary: height = kSummaryHeight; break;
    case CompanyContactsLine::Kind::Heading: height = kHeadingHeight; break;
    // The gap is part of the row: 64 + 12 = 76 pixels high, while personRects makes the cards 64
    // high, so the space falls below them.
    case CompanyContactsLine::Kind::Leaders: height = kLeaderCardHeight + kLeaderGap; break;
    case CompanyContactsLine::Kind::Department: height = kDepartmentHeight; break;
    case CompanyContactsLine::Kind::Members: height = kMemberLineHeight; break;
    }
    return {option.rect.width(), height};
}

// The one source of person positions, used by paint, clickAt and memberRect; change the geometry
// here and not in one of them. Entry i belongs to line.members[i]. Other kinds of line give an
// empty list, so nobody is found on them. The rectangles are in the coordinates of the row passed
// in.
QList<QRect> CompanyContactsDelegate::personRects(const CompanyContactsLine& line, const QRect& row, bool twoColumns) {
    QList<QRect> rects;
    const int left = row.left() + CompanyContactsPane::kInset;
    const int width = row.width() - 2 * CompanyContactsPane::kInset;
    if (line.kind == CompanyContactsLine::Kind::Leaders) {
        // Cards keep a fixed width and step by 200 + 12, so the third one starts 424 pixels after
        // the first. How many fit was settled when rebuild cut the leaders into rows.
        for (int i = 0; i < line.members.size(); ++i)
            rects << QRect(left + i * (kLeaderCardWidth + kLeaderGap), row.top(), kLeaderCardWidth, kLeaderCardHeight);
    } else if (line.kind == CompanyContactsLine::Kind::Members) {
        // With 600 pixels and two columns the people start 300 apart and are 292 wide, leaving 8
        // between them. With one column the entry takes the full width.
        const int column = twoColumns ? width / 2 : width;
        for (int i = 0; i < line.members.size(); ++i)
            rects << QRect(left + i * column, row.top(), column - (twoColumns ? 8 : 0), row.height());
    }
    return rects;
}

void CompanyContactsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto& lines = pane_->lines();
    if (index.row() >= lines.size()) return;
    const CompanyContactsLine& line = lines[index.row()];
    const AppColors& colors = AppTheme::of(pane_).colors();
    QPainter& p = *painter;
    // The view uses one painter for its rows, so fonts, pens and hints set here are put back at
    // the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QRect inner = row.adjusted(CompanyContactsPane::kInset, 0, -CompanyContactsPane::kInset, 0);
    switch (line.kind) {
    case CompanyContactsLine::Kind::Summary:
        p.setFont(sized(option.font, 12));
        p.setPen(kCompanyGrey);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, line.text);
        break;
    case CompanyContactsLine::Kind::Heading:
        p.setFont(sized(option.font, 14, QFont::DemiBold));
        p.setPen(colors.onSurface);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, line.text);
        break;
    case CompanyContactsLine::Kind::Leaders:
    case CompanyContactsLine::Kind::Members: {
        const bool card = line.kind == CompanyContactsLine::Kind::Leaders;
        const QList<QRect> rects = personRects(line, row, pane_->memberAreaWidth() >= CompanyContactsPane::kTwoColumnWidth);
        for (int i = 0; i < rects.size(); ++i) {
            // An address made of spaces counts as none and does not reach the cache. The empty
            // image then leads to the letter tile.
            const QString url = line.members[i].avatarUrl.trimmed();
            const QImage picture = url.isEmpty() ? QImage() : pane_->avatars()->image(url);
            paintPerson(p, rects[i], line.members[i], picture, card ? kLeaderAvatar : kMemberAvatar, option.font,
                        colors, card);
        }
        break;
    }
    case CompanyContactsLine::Kind::Department: {
        // The level was limited to 0 to 32 in addDepartment, so the indent stays within 256 pixels
        // however deep the tree claims to be.
        int x = inner.left() + line.level * kLevelIndent;
        AppIcon::paint(p, QRectF(x, row.top(), 16, row.height()),
                       line.expanded ? AppIcons::kChevronDown : AppIcons::kChevronRight, 14, kCompanyGrey);
        x += 20;
        const QRectF badge(x, row.center().y() - kDepartmentBadge / 2.0, kDepartmentBadge, kDepartmentBadge);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colors.primary, 0.12));
        p.drawEllipse(badge);
        AppIcon::paint(p, badge, AppIcons::kUsers, 14, colors.primary);
        x += kDepartmentBadge + 10;
        const QFont nameFont = sized(option.font, 14, QFont::DemiBold);
        const QString count = QStringLiteral("  %1人").arg(line.count);
        const QFont countFont = sized(option.font, 12);
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
        // The name takes its natural width or the space left beside the count, whichever is
        // smaller. If it measures 120 but 80 remain, it is elided to 80 and the count still
        // follows it directly. The lower bound of 0 covers panes too narrow for either.
        const int nameWidth = qMax(
            0,
            qMin(QFontMetrics(nameFont).horizontalAdvance(shownLineFor(line.department.name, inner.width())),
                 inner.right() - x - countWidth));
        p.setFont(nameFont);
        p.setPen(colors.onSurface);
        p.drawText(QRect(x, row.top(), nameWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedShownLine(QFontMetrics(nameFont), line.department.name, Qt::ElideRight, nameWidth));
        p.setFont(countFont);
        p.setPen(kCompanyGrey);
        p.drawText(QRect(x + nameWidth, row.top(), countWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter, count);
        break;
    }
    }
    p.restore();
}

CompanyContactsPane::CompanyContactsPane(ProviderContainer& container, CompanySummary company, QWidget* parent)
    : QWidget(parent), container_(container), company_(std::move(company)) {
    setObjectName(QStringLiteral("companyContactsPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new PaneToolbar(QStringLiteral("组织通讯录"), QStringLiteral("搜索姓名、职位或部门"),
                               [this](const QString& text) { setKeyword(text); }, nullptr, this);
    layout->addWidget(toolbar_);
    area_ = new CompanyStateArea(this);
    view_ = new QListView(area_);
    view_->setObjectName(QStringLiteral("companyContactsList"));
    view_->setFrameShape(QFrame::NoFrame);
    setCompanyListGround(view_);
    // Summary, heading, card, department and member lines differ in height. With uniform sizes the
    // view would give them all one height.
    view_->setUniformItemSizes(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setMouseTracking(true);
    model_ = new CompanyContactsModel(this);
    view_->setModel(model_);
    view_->setItemDelegate(new CompanyContactsDelegate(this));
    // Mouse events of an item view go to its viewport, not to the view, so the filter has to sit
    // there.
    view_->viewport()->installEventFilter(this);
    // Given the larger of the two avatar sizes, since leader cards and member lines share this
    // cache.
    avatars_ = new RowAvatarCache(kLeaderAvatar, this);
    // A picture that arrives late changes no line, so a repaint is enough and the rows stay where
    // they are.
    connect(avatars_, &RowAvatarCache::loaded, view_->viewport(), [this] { view_->viewport()->update(); });
    area_->setContent(view_);
    layout->addWidget(area_, 1);
    // Comes after the view, model and area are set up, because the callback can run inside watch()
    // and rebuild uses all three.
    subscriptions_.push_back(container_.watch(companyContactsProvider(company_.id), this,
                                              [this](const AsyncValue<CompanyContacts>& v) {
                                                  // False means this update calls for no change on
                                                  // screen, so the lines stay as they are.
                                                  if (!takeCompanyLoad(contacts_, v)) return;
                                                  rebuild();
                                              }));
    // The watch has usually delivered the loaded book already; building its lines again
    // would double the cost of the first paint.
    if (!built_) rebuild();
}

void CompanyContactsPane::setKeyword(const QString& text) {
    // Stored trimmed and in lower case, so " Sales " searches as "sales". The book already held is
    // filtered again; nothing is fetched.
    keyword_ = text.trimmed().toLower();
    rebuild();
}

// Measured on the viewport, so a vertical scroll bar that takes up room is already left out.
int CompanyContactsPane::memberAreaWidth() const {
    return view_->viewport()->width() - 2 * kInset;
}

// N cards need N * 200 + (N - 1) * 12 pixels; adding one gap to the width makes that a plain
// division. 624 gives 636 / 212 = 3 cards, 623 gives 2. The minimum of 1 matters beyond layout:
// rebuild divides by this number and steps its loop by it.
int CompanyContactsPane::leadersPerRow() const {
    return qMax(1, (memberAreaWidth() + kLeaderGap) / (kLeaderCardWidth + kLeaderGap));
}

void CompanyContactsPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout of the lines depends on the width only through these two.
    if (twoColumns_ != (memberAreaWidth() >= kTwoColumnWidth) || leadersPerRow_ != leadersPerRow()) rebuild();
}

// toggled_ holds the departments that differ from their default, not the open ones. A second click
// removes the id and so restores the default. rebuild leaves the set alone, so the choices survive
// a search or a reload.
void CompanyContactsPane::toggleDepartment(const QString& id) {
    if (toggled_.contains(id))
        toggled_.remove(id);
    else
        toggled_.insert(id);
    rebuild();
}

// Appends the department's heading, then its members, then its children in the same way, so the
// lines follow the tree depth first. A closed department adds its heading alone, which hides its
// whole subtree.
void CompanyContactsPane::addDepartment(const CompanyDepartment& department, QList<CompanyContactsLine>& lines) const {
    CompanyContactsLine head;
    head.kind = CompanyContactsLine::Kind::Department;
    // Just the fields that painting and clicks use are copied, so a heading line does not carry
    // the members and children of its department.
    head.department.id = department.id;
    head.department.name = department.name;
    head.department.level = department.level;
    head.level = int(std::clamp<qint64>(department.level, 0, 32));
    head.count = department.totalMemberCount();
    // Unequal acts as a flip: a level 1 department in toggled_ gives true != true, closed; a level
    // 3 one gives false != true, open.
    head.expanded = startsExpanded(department) != toggled_.contains(department.id);
    // Read before head is moved into the list, as both are needed afterwards.
    const bool expanded = head.expanded;
    const int level = head.level;
    lines << std::move(head);
    if (!expanded) return;
    const int perLine = twoColumns_ ? 2 : 1;
    // Five members in two columns make lines of 2, 2 and 1; mid() stops at the end of the list by
    // itself.
    for (int i = 0; i < department.members.size(); i += perLine) {
        CompanyContactsLine members;
        members.kind = CompanyContactsLine::Kind::Members;
        members.level = level;
        members.members = department.members.mid(i, perLine);
        lines << std::move(members);
    }
    for (const CompanyDepartment& child : department.children) addDepartment(child, lines);
}

// Turns the held load state, keyword, toggles and width into what the pane shows. Everything that
// changes one of these ends up here, so the lines are replaced as a whole and not patched.
void CompanyContactsPane::rebuild() {
    built_ = true;
    // Both are stored before the early returns, so resizeEvent compares against the latest width
    // even while an error or the loading state shows. The line building below depends on them too.
    twoColumns_ = memberAreaWidth() >= kTwoColumnWidth;
    leadersPerRow_ = leadersPerRow();
    // Checked ahead of the value, so an error wins if both are present.
    if (contacts_.hasError()) {
        area_->showError(companyErrorText(contacts_.error()),
                         [this] { container_.invalidate(companyContactsProvider(company_.id)); });
        return;
    }
    if (!contacts_.hasValue()) {
        area_->showLoading();
        return;
    }
    const CompanyContacts& book = contacts_.value();
    QList<CompanyMember> leaders;
    for (const CompanyMember& m : book.leaders)
        if (companyContactMatches(m, keyword_)) leaders << m;
    const QList<CompanyDepartment> departments = filterCompanyDepartments(book.departments, keyword_);
    // Only a search can end in this message. Without a keyword an empty book still shows its
    // summary line.
    if (!keyword_.isEmpty() && leaders.isEmpty() && departments.isEmpty()) {
        // Drops the earlier lines, so memberRect and lineTexts do not go on reporting people who
        // no longer match.
        model_->setLines({});
        area_->showMessage(QStringLiteral("没有匹配的成员或部门"));
        return;
    }
    QList<CompanyContactsLine> lines;
    // Thousands of lines: grown step by step, the list would move them all several times.
    lines.reserve(2 + (leaders.size() + leadersPerRow_ - 1) / leadersPerRow_ +
                  contactsLineBound(departments, twoColumns_ ? 2 : 1));
    CompanyContactsLine summary;
    // The number comes from the company passed to the constructor, not from the filtered book, so
    // it does not shrink while searching.
    summary.text = company_.name + QStringLiteral(" · ") + QString::number(company_.memberCount) + QStringLiteral(" 人");
    lines << std::move(summary);
    if (!leaders.isEmpty()) {
        CompanyContactsLine heading;
        heading.kind = CompanyContactsLine::Kind::Heading;
        heading.text = QStringLiteral("公司领导");
        lines << std::move(heading);
        for (int i = 0; i < leaders.size(); i += leadersPerRow_) {
            CompanyContactsLine row;
            row.kind = CompanyContactsLine::Kind::Leaders;
            row.members = leaders.mid(i, leadersPerRow_);
            lines << std::move(row);
        }
    }
    for (const CompanyDepartment& d : departments) addDepartment(d, lines);
    model_->setLines(std::move(lines));
    area_->showContent();
}

// Finds where a person is drawn, in viewport coordinates. The first match wins, and leaders come
// first, so someone who is also in a department gets the card's rectangle. Empty if nobody has the
// id or if the person's department is closed, since no line exists for them then.
QRect CompanyContactsPane::memberRect(const QString& userId) const {
    const auto& lines = model_->lines();
    for (int r = 0; r < lines.size(); ++r) {
        const QRect row = view_->visualRect(model_->index(r));
        const QList<QRect> rects = CompanyContactsDelegate::personRects(lines[r], row, twoColumns_);
        for (int i = 0; i < rects.size(); ++i)
            if (lines[r].members[i].userId == userId) return rects[i];
    }
    return {};
}

bool CompanyContactsPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) clickAt(mouse->position().toPoint());
    }
    // The base filter returns false, so the view still receives the event after the click has been
    // handled.
    return QWidget::eventFilter(watched, event);
}

// Takes a point in viewport coordinates and returns true if it toggled a department or opened a
// chat. A department reacts over its whole row; a person only inside their rectangle, so the gaps
// between cards do nothing.
bool CompanyContactsPane::clickAt(const QPoint& point) {
    const QModelIndex index = view_->indexAt(point);
    if (!index.isValid()) return false;
    const CompanyContactsLine& line = model_->lines()[index.row()];
    if (line.kind == CompanyContactsLine::Kind::Department) {
        // Copied because toggleDepartment rebuilds the lines, which destroys the one that line
        // refers to.
        const QString id = line.department.id;
        toggleDepartment(id);
        return true;
    }
    const QList<QRect> rects = CompanyContactsDelegate::personRects(line, view_->visualRect(index), twoColumns_);
    for (int i = 0; i < rects.size(); ++i) {
        if (!rects[i].contains(point)) continue;
        // A copy, so the arguments of the call do not depend on a line that a rebuild may replace.
        const CompanyMember m = line.members[i];
        openMemberChat(container_, m.userId, m.displayName(), m.avatarUrl);
        return true;
    }
    return false;
}

// Gives the lines as plain text, in list order and including rows scrolled out of view. Texts are
// complete here, while painting may elide them.
QStringList CompanyContactsPane::lineTexts() const {
    QStringList texts;
    for (const CompanyContactsLine& line : model_->lines()) {
        switch (line.kind) {
        case CompanyContactsLine::Kind::Summary:
        case CompanyContactsLine::Kind::Heading: texts << line.text; break;
        case CompanyContactsLine::Kind::Department:
            texts << (line.expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + line.department.name +
                         QStringLiteral("  %1人").arg(line.count);
            break;
        case CompanyContactsLine::Kind::Leaders:
        case CompanyContactsLine::Kind::Members: {
            QStringList names;
            for (const CompanyMember& m : line.members) names << m.displayName();
            texts << names.join(QStringLiteral(" | "));
            break;
        }
        }
    }
    return texts;
}

// ---- statistics ----

CompanyStatisticsPane::CompanyStatisticsPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyStatisticsPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PaneToolbar(QStringLiteral("数据统计"), {}, {}, nullptr, this));
    area_ = new CompanyStateArea(this);
    auto* scroll = new QScrollArea(area_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent; the scroll area takes ownership in setWidget.
    list_ = new QWidget;
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(16, 0, 16, 16);
    listLayout->setSpacing(0);
    scroll->setWidget(list_);
    area_->setContent(scroll);
    layout->addWidget(area_, 1);
    subscriptions_.push_back(container_.watch(
        companyStatisticsProvider(companyId_), this, [this, listLayout](const AsyncValue<CompanyStatistics>& v) {
            // While a reload runs, the figures or the error already on screen stay until the
            // outcome arrives.
            if (v.isLoading() && area_->shown() != CompanyStateArea::Shown::Loading) return;
            if (v.hasError())
                return area_->showError(companyErrorText(v.error()), [this] {
                    container_.invalidate(companyStatisticsProvider(companyId_));
                });
            if (!v.hasValue()) return area_->showLoading();
            // The rows are built anew for each value. Without clearing first, another nine would
            // be added below the old ones.
            clearCompanyLayout(listLayout);
            metrics_.clear();
            const CompanyStatistics& s = v.value();
            const std::pair<QString, qint64> rows[] = {
                {QStringLiteral("在职成员"), s.activeMemberCount},
                {QStringLiteral("近 7 天新加入"), s.newJoin7dCount},
                {QStringLiteral("部门总数"), s.departmentCount},
                {QStringLiteral("待审批加入申请"), s.pendingJoinRequestCount},
                {QStringLiteral("待处理邀请"), s.pendingInviteCount},
                {QStringLiteral("历史成员"), s.historyMemberCount},
                {QStringLiteral("子公司"), s.subsidiaryCount},
                {QStringLiteral("角色"), s.roleCount},
                {QStringLiteral("已发布公告"), s.announcementCount},
            };
            // Matched to rows by position. A new figure needs its icon at the same place here, or
            // the loop reads past the end of this array.
            const char32_t icons[] = {AppIcons::kUsers,    AppIcons::kUserPlus, AppIcons::kContact,
                                      AppIcons::kClock,    AppIcons::kMail,     AppIcons::kUserX,
                                      AppIcons::kBuilding, AppIcons::kShieldCheck, AppIcons::kMegaphone};
            for (int i = 0; i < int(std::size(rows)); ++i) {
                auto* row = new QWidget(list_);
                row->setMinimumHeight(kMetricMinHeight);
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(12);
                auto* icon = new QLabel(row);
                // The colour is fixed in the pixmap when the row is built, unlike in the
                // delegates, which look it up on each paint.
                icon->setPixmap(AppIcon::pixmap(icons[i], kMetricIcon, AppTheme::of(this).colors().secondary));
                h->addWidget(icon);
                h->addWidget(plainLabel(rows[i].first, row), 1);
                auto* value = plainLabel(QString::number(rows[i].second), row);
                value->setFont(sized(value->font(), 18, QFont::DemiBold));
                h->addWidget(value);
                listLayout->addWidget(row);
                listLayout->addWidget(companyDivider(list_));
                // Kept beside the widgets so metricTexts can answer without searching the layout.
                metrics_ << rows[i].first + QStringLiteral(": ") + QString::number(rows[i].second);
            }
            // Takes up the spare height, so the rows stay together at the top.
            listLayout->addStretch();
            area_->showContent();
        }));
}

QStringList CompanyStatisticsPane::metricTexts() const {
    return metrics_;
}

// ---- audit log ----

void writeCompanyTextFile(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("无法写入文件：%1").arg(file.errorString()).toStdString());
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure and skips the commit, so a cut-off file does not replace
    // the old one.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("无法写入文件：%1").arg(file.errorString()).toStdString());
}

CompanyExportFile CompanyExportFile::platform() {
    CompanyExportFile f;
    f.choosePath = [](QWidget* context, QString title, QString suggested) -> QCoro::Task<QString> {
        auto waiting = awaitFileDialog(context, title, suggested, QStringLiteral("CSV (*.csv)"),
                                       QFileDialog::AcceptSave, QFileDialog::AnyFile);
        const QStringList chosen = co_await std::move(waiting);
        // value(0) turns an empty selection into an empty string, which exportLog takes as a
        // choice not to save.
        co_return chosen.value(0);
    };
    f.write = &writeCompanyTextFile;
    return f;
}

void CompanyAuditModel::setEntries(QList<CompanyAuditRecord> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}
int CompanyAuditModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}
QVariant CompanyAuditModel::data(const QModelIndex&, int) const {
    return {};
}

namespace {

// Paints an audit record as an icon, an action title over a subtitle, and the IP at the right.
// Like the address book's delegate it reads the record by row number from the model; owner_ serves
// to look up the theme.
class AuditDelegate : public QStyledItemDelegate {
public:
    AuditDelegate(CompanyAuditModel* model, QWidget* owner) : QStyledItemDelegate(owner), model_(model), owner_(owner) {}
    // No width of its own: the list gives each row its viewport's width. The option's rect is
    // the whole list, scroll bar included, and a row that wide would scroll sideways.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, CompanyAuditPane::kRowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= model_->entries().size()) return;
        const CompanyAuditRecord& e = model_->entries()[index.row()];
        const AppColors& colors = AppTheme::of(owner_).colors();
        QPainter& p = *painter;
        p.save();
        const QRect row = option.rect;
        AppIcon::paint(p, QRectF(row.left() + 18, row.top(), 24, row.height()), AppIcons::kShieldCheck, kAuditIcon,
                       colors.onSurfaceVariant);
        const QFont ipFont = sized(option.font, 12);
        // Includes a 16 pixel gap before the address. Without an address it is 0 and the texts may
        // use that space.
        const int ipWidth = e.ip.isEmpty() ? 0 : QFontMetrics(ipFont).horizontalAdvance(e.ip) + 16;
        const int left = row.left() + kAuditDividerIndent;
        // In a row 400 wide starting at 0, with an address 84 wide, ipWidth is 100 and the texts
        // get 399 - 16 - 100 - 60 = 223 pixels.
        const int width = row.right() - 16 - ipWidth - left;
        const QFont titleFont = sized(option.font, 14, QFont::Medium);
        p.setFont(titleFont);
        p.setPen(colors.onSurface);
        p.drawText(QRect(left, row.top() + 10, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedShownLine(QFontMetrics(titleFont), companyAuditActionText(e.action), Qt::ElideRight,
                                   width));
        const QFont subFont = sized(option.font, 12);
        p.setFont(subFont);
        p.setPen(kCompanyGrey);
        p.drawText(QRect(left, row.top() + 32, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedShownLine(QFontMetrics(subFont), companyAuditSubtitle(e), Qt::ElideRight, width));
        if (ipWidth > 0) {
            p.setFont(ipFont);
            // Drawn with the grey pen still set from the subtitle.
            p.drawText(QRect(row.right() - 16 - ipWidth, row.top(), ipWidth, row.height()),
                       Qt::AlignRight | Qt::AlignVCenter, e.ip);
        }
        // bottom() is the last pixel line inside the row, so the next row does not paint over the
        // divider. It starts at the texts' left edge and runs to the row's right end.
        p.fillRect(QRect(left, row.bottom(), row.width() - kAuditDividerIndent, 1), colors.divider);
        p.restore();
    }

private:
    CompanyAuditModel* model_;
    QWidget* owner_;
};

}  // namespace

CompanyAuditPane::CompanyAuditPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyAuditPane"));
    exportFile = CompanyExportFile::platform();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    export_ = companyOutlinedButton(QStringLiteral("导出 CSV"), this);
    export_->setObjectName(QStringLiteral("companyAuditExport"));
    export_->setIcon(AppIcon::icon(AppIcons::kDownload, 16, kCompanyBlue));
    // The click handler cannot wait for the coroutine, so it is started and left to run; exportLog
    // reports its own failures to the user.
    connect(export_, &QPushButton::clicked, this,
            [this] { fireAndForget(exportLog(), QStringLiteral("CompanyAudit.export")); });
    layout->addWidget(new PaneToolbar(QStringLiteral("审计日志"), {}, {}, export_, this));
    area_ = new CompanyStateArea(this);
    view_ = new QListView(area_);
    view_->setObjectName(QStringLiteral("companyAuditList"));
    view_->setFrameShape(QFrame::NoFrame);
    setCompanyListGround(view_);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    // Holds because the delegate gives all rows the same height. A row height that depends on the
    // record would need this turned off.
    view_->setUniformItemSizes(true);
    model_ = new CompanyAuditModel(this);
    view_->setModel(model_);
    view_->setItemDelegate(new AuditDelegate(model_, this));
    area_->setContent(view_);
    layout->addWidget(area_, 1);
    subscriptions_.push_back(container_.watch(
        companyAuditLogProvider(companyId_), this, [this](const AsyncValue<QList<CompanyAuditRecord>>& v) {
            if (v.isLoading() && area_->shown() != CompanyStateArea::Shown::Loading) return;
            if (v.hasError())
                return area_->showError(companyErrorText(v.error()),
                                        [this] { container_.invalidate(companyAuditLogProvider(companyId_)); });
            if (!v.hasValue()) return area_->showLoading();
            // An empty log is a valid answer and gets its own message instead of a blank list.
            if (v.value().isEmpty()) return area_->showMessage(QStringLiteral("暂无审计记录"));
            model_->setEntries(v.value());
            area_->showContent();
        }));
}

// Uses the same title and subtitle functions as the delegate, but without eliding.
QStringList CompanyAuditPane::rowTexts() const {
    QStringList texts;
    for (const CompanyAuditRecord& e : model_->entries())
        texts << companyAuditActionText(e.action) + QStringLiteral(" | ") + companyAuditSubtitle(e) +
                     QStringLiteral(" | ") + e.ip;
    return texts;
}

// Fetches the log, asks for a path and writes the file, in that order, so no dialog opens for an
// empty log. The pane may be destroyed during either wait; self tells, and it is checked after
// each one before a member is used.
QCoro::Task<void> CompanyAuditPane::exportLog() {
    // Makes a second call a no-op while one is under way, also for callers that do not go through
    // the disabled button.
    if (exporting_) co_return;
    QPointer<CompanyAuditPane> self(this);
    exporting_ = true;
    export_->setEnabled(false);
    // Copied into the coroutine, so the functions stay alive while the dialog is open even if the
    // pane goes away.
    const CompanyExportFile file = exportFile;
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    bool written = false;
    bool empty = false;
    try {
        auto fetching = repository->exportAuditLog(companyId_);
        const QString text = co_await fetching;
        empty = text.isEmpty();
        // Guards the uses of this and companyId_ just below, after the first wait.
        if (self && !text.isEmpty()) {
            auto choosing =
                file.choosePath(this, QStringLiteral("导出审计日志"), companyAuditExportFileName(companyId_));
            const QString path = co_await std::move(choosing);
            // Leaves without resetting anything, as the flag and the button are gone with the
            // pane.
            if (!self) co_return;
            if (!path.isEmpty()) {
                file.write(path, text);
                written = true;
            }
        }
    } catch (...) {
        // Kept for later, so the button is released in one place for success and failure alike.
        // Errors from fetching, choosing and writing all end up here.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Reset before the outcome is shown, so the user can try again after a failure.
    exporting_ = false;
    export_->setEnabled(true);
    if (failure) {
        showCompanyError(this, failure);
    } else if (written) {
        showCompanyNotice(this, QStringLiteral("审计日志已导出"));
    } else if (empty) {
        // If a log was fetched but no path chosen, none of the three branches applies and the
        // export ends without a message.
        showCompanyNotice(this, QStringLiteral("暂无可导出的审计日志"));
    }
}

}  // namespace orvane

#include "moc_company_info_panes.cpp"
