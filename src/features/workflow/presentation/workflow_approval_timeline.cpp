/*
 * Paints approval steps as a vertical rail of dots with names, status tags and approvers beside
 * it. Most of it is drawn in paintEvent, while the approvers' comments are child widgets that
 * placeComments lays into the room the painting leaves free. stepContentHeight, placeComments and
 * paintEvent repeat the same vertical arithmetic, so a change to a gap or a font in one has to be
 * made in the others, or comments will cover painted text. Avatars load in the background into
 * images_, keyed by trimmed URL, and a repaint shows them when they arrive.
 */
#include "features/workflow/presentation/workflow_approval_timeline.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_image_loader.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "features/workflow/presentation/workflow_card_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QPointer>
#include <QUrl>
#include <QtMath>

#include <functional>

namespace orvane {

namespace {

// The content column starts at 28 + 12 = 40 px and the approver texts at 40 + 24 + 8 = 72 px. That
// last 8 is written out in approverTextWidth, placeComments and paintEvent, so it has to change in
// all three.
constexpr int kWfRailWidth = 28;
constexpr int kWfRailGap = 12;
constexpr int kWfDot = 22;
constexpr int kWfAvatar = 24;
constexpr int kWfStepGap = 18;
constexpr int kWfApproverGap = 8;
constexpr int kWfCommentLines = 8;  // a comment shown before it scrolls inside

const QColor kWfTimelineGreen(0x24, 0xA1, 0x48);
const QColor kWfTimelineGrey(0x8D, 0x8D, 0x8D);
const QColor kWfAvatarBlue(0x0F, 0x62, 0xFE);
const QColor kWfCurrentFill(0xED, 0xF5, 0xFF);
const QColor kWfCurrentFillDark(0x1E, 0x40, 0xAF);
const QColor kWfCurrentBorderDark(0x78, 0xA9, 0xFF);
const QColor kWfTagBlue(0xD0, 0xE2, 0xFF);
const QColor kWfTagPaleRed(0xFF, 0xF1, 0xF1);
const QColor kWfNeutralFill(0xF2, 0xF4, 0xF8);

// Green and grey are fixed colours, while red follows the theme's error colour; a tone without a
// case of its own turns grey.
QColor toneColour(WorkflowTone tone, const AppColors& c) {
    switch (tone) {
        case WorkflowTone::green: return kWfTimelineGreen;
        case WorkflowTone::red: return c.error;
        default: return kWfTimelineGrey;
    }
}

// Takes a full code point, since an icon beyond U+FFFF needs two QChars.
QString glyph(char32_t code) { return QString::fromUcs4(&code, 1); }

// Other schemes, and a relative path with no scheme, are not loaded; such an approver keeps the
// disc with the initial.
bool loadableAvatar(const QString& url) {
    const QString scheme = QUrl(url).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Lays out one approver row: the width left for the texts beside the avatar and the action.
int approverTextWidth(const WorkflowApprover& a, int width, const QFont& smallBold) {
    const int actionWidth = QFontMetrics(smallBold).horizontalAdvance(workflowApproverActionLabel(a.action, a.tag));
    // At a width of 360 with an action 40 px wide this leaves 360 - 40 - 24 - 8 - 40 - 8 = 240. On
    // a narrow widget it can drop to zero or below, so callers raise it to 1 before asking a
    // comment for its height.
    return width - (kWfRailWidth + kWfRailGap) - kWfAvatar - 8 - actionWidth - 8;
}

// The parameters are taken by value because the coroutine outlives the call that started it. The
// timeline may be destroyed during the wait, so the QPointer is checked before `done` touches it.
QCoro::Task<void> loadAvatar(QPointer<WorkflowApprovalTimeline> timeline, QString url,
                             std::function<void(WorkflowApprovalTimeline&, QImage)> done) {
    QImage image = co_await AppImageLoader::instance().load(url, AppAvatar::decodeWidthFor(kWfAvatar));
    if (timeline) done(*timeline, std::move(image));
}

}  // namespace

WorkflowApprovalTimeline::WorkflowApprovalTimeline(QList<WorkflowStep> steps, QWidget* parent)
    : QWidget(parent), steps_(std::move(steps)) {
    // The height depends on the width through the comments, and layouts consult heightForWidth
    // only if the policy announces it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("workflowApprovalTimeline"));
    // A comment is someone's own words, shown whole: a view of its own, scrolling when long.
    const QFont small = AppTheme::of(this).font(AppTextRole::BodySmall);
    for (const WorkflowStep& step : std::as_const(steps_)) {
        for (const WorkflowApprover& approver : step.approvers) {
            if (approver.comment.isEmpty()) {
                // An approver without a comment still takes a slot, because commentView finds a
                // view by counting approvers.
                comments_.append(nullptr);
                continue;
            }
            auto* comment = new AppFullText(approver.comment, this, kWfCommentLines);
            comment->setObjectName(QStringLiteral("workflowTimelineComment"));
            comment->setFont(small);
            comment->setStyleSheet(QStringLiteral("AppFullText { color: %1; }").arg(kWfTimelineGrey.name()));
            comments_.append(comment);
        }
    }
    loadAvatars();
}

// comments_ is one flat list across the steps. With 2 approvers in step 0, approver 1 of step 1
// sits at 2 + 1 = 3. Both arguments must be valid indexes: an approver past the end of its step
// would reach into the next one. Null means there is no comment.
AppFullText* WorkflowApprovalTimeline::commentView(int step, int approver) const {
    int index = 0;
    for (int i = 0; i < step; ++i) index += steps_[i].approvers.size();
    index += approver;
    return index < comments_.size() ? comments_[index] : nullptr;
}

// Walks the steps as paintEvent does, with `y` at the top of the step, `row` at the top of the
// approver and `line` below the last text, and sets the geometry of the comment views. The width
// has to be final, as it decides the heights.
void WorkflowApprovalTimeline::placeComments() {
    if (comments_.isEmpty()) return;
    const AppTheme& theme = AppTheme::of(this);
    const QFont small = theme.font(AppTextRole::BodySmall);
    QFont smallBold = small;
    smallBold.setWeight(QFont::DemiBold);
    const int nameHeight = QFontMetrics(theme.font(AppTextRole::TitleSmall)).height();
    const int smallHeight = QFontMetrics(small).height();
    const int tiny = QFontMetrics(theme.font(AppTextRole::LabelSmall)).height();
    const int left = kWfRailWidth + kWfRailGap + kWfAvatar + 8;
    int y = 0;
    for (int i = 0; i < steps_.size(); ++i) {
        const WorkflowStep& step = steps_[i];
        int row = y + qMax(kWfDot, nameHeight);
        for (int j = 0; j < step.approvers.size(); ++j) {
            const WorkflowApprover& a = step.approvers[j];
            row += kWfApproverGap;
            // Skips the nickname, which is painted on one line.
            int line = row + smallHeight;
            if (AppFullText* comment = commentView(i, j)) {
                const int textWidth = qMax(1, approverTextWidth(a, width(), smallBold));
                const int height = comment->heightForWidth(textWidth);
                line += 2;
                comment->setGeometry(left, line, textWidth, height);
                line += height;
            }
            // The time is painted below the comment, so its height counts towards where the next
            // approver starts.
            if (!a.time.isEmpty()) line += 2 + tiny;
            row = qMax(row + kWfAvatar, line);
        }
        y += stepContentHeight(i, width()) + kWfStepGap;
    }
}

void WorkflowApprovalTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the comments' heights and with them the position of everything below.
    placeComments();
}

void WorkflowApprovalTimeline::loadAvatars() {
    for (const WorkflowStep& step : std::as_const(steps_)) {
        for (const WorkflowApprover& a : step.approvers) {
            const QString url = a.avatar.trimmed();
            if (url.isEmpty() || !loadableAvatar(url) || images_.contains(url)) continue;
            // The empty image marks the URL as requested, so approvers sharing a picture cause one
            // load. It has to be stored before the load starts, or it could overwrite a result.
            // After a failed load it stays, and the painting keeps the initial.
            images_.insert(url, QImage());
            fireAndForget(loadAvatar(QPointer<WorkflowApprovalTimeline>(this), url,
                                     [url](WorkflowApprovalTimeline& timeline, QImage image) {
                                         if (image.isNull()) return;
                                         timeline.images_.insert(url, std::move(image));
                                         timeline.update();
                                     }),
                          QStringLiteral("workflow timeline avatar"));
        }
    }
}

// The height of one step without the gap after it. With small text 16 px and tiny text 12 px high,
// an approver with a 48 px comment and a time takes 8 + (16 + 2 + 48 + 2 + 12) = 88, and one with
// neither takes 8 + 24 = 32, since the avatar sets the minimum.
int WorkflowApprovalTimeline::stepContentHeight(int index, int width) const {
    const WorkflowStep& step = steps_[index];
    const AppTheme& theme = AppTheme::of(this);
    const QFont small = theme.font(AppTextRole::BodySmall);
    QFont smallBold = small;
    smallBold.setWeight(QFont::DemiBold);
    const int name = qMax(kWfDot, QFontMetrics(theme.font(AppTextRole::TitleSmall)).height());
    const int smallHeight = QFontMetrics(small).height();
    const int tiny = QFontMetrics(theme.font(AppTextRole::LabelSmall)).height();
    int h = name;
    for (int j = 0; j < step.approvers.size(); ++j) {
        const WorkflowApprover& a = step.approvers[j];
        int column = smallHeight;
        if (AppFullText* comment = commentView(index, j))
            column += 2 + comment->heightForWidth(qMax(1, approverTextWidth(a, width, smallBold)));
        if (!a.time.isEmpty()) column += 2 + tiny;
        h += kWfApproverGap + qMax(kWfAvatar, column);
    }
    return h;
}

// Gaps count between steps and not after the last, so three steps add two gaps of 18. No steps
// give a height of 0.
int WorkflowApprovalTimeline::heightForWidth(int width) const {
    int h = 0;
    for (int i = 0; i < steps_.size(); ++i) {
        h += stepContentHeight(i, width);
        if (i + 1 < steps_.size()) h += kWfStepGap;
    }
    return h;
}

// 360 is a nominal width; the real height follows from heightForWidth.
QSize WorkflowApprovalTimeline::sizeHint() const { return QSize(360, heightForWidth(360)); }

void WorkflowApprovalTimeline::paintEvent(QPaintEvent*) {
    if (steps_.isEmpty()) return;
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const bool dark = theme.isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = theme.font(AppTextRole::TitleSmall);
    const QFont small = theme.font(AppTextRole::BodySmall);
    const QFont tiny = theme.font(AppTextRole::LabelSmall);
    QFont smallBold = small;
    smallBold.setWeight(QFont::DemiBold);
    QFont icons(AppTheme::iconFontFamily());
    icons.setPixelSize(13);
    const int contentLeft = kWfRailWidth + kWfRailGap;
    const int contentWidth = width() - contentLeft;
    int y = 0;
    for (int i = 0; i < steps_.size(); ++i) {
        const WorkflowStep& step = steps_[i];
        const int height = stepContentHeight(i, width());
        const bool last = i + 1 == steps_.size();

        // The dot and the line down to the next step.
        const QRectF dot((kWfRailWidth - kWfDot) / 2.0, y, kWfDot, kWfDot);
        // The look for a status other than the three below: a neutral dot with the step's number,
        // counted from 1.
        QColor fill = dark ? c.surfaceContainerHighest : kWfNeutralFill;
        QColor border = c.outline;
        QString mark = QString::number(i + 1);
        QColor markColour = kWfTimelineGrey;
        bool iconMark = false;
        if (step.status == u"DONE") {
            fill = border = kWfTimelineGreen;
            mark = glyph(AppIcons::kCheck);
            markColour = Qt::white;
            iconMark = true;
        } else if (step.status == u"REJECTED") {
            fill = border = c.error;
            mark = glyph(AppIcons::kX);
            markColour = Qt::white;
            iconMark = true;
        } else if (step.status == u"CURRENT") {
            fill = dark ? kWfCurrentFillDark : kWfCurrentFill;
            border = dark ? kWfCurrentBorderDark : kWfAvatarBlue;
            mark = glyph(AppIcons::kRefreshCw);
            markColour = border;
            iconMark = true;
        }
        p.setPen(QPen(border, 1.5));
        p.setBrush(fill);
        // Pulled in by half the 1.5 px pen, so the outline stays within the dot's square.
        p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        QFont markFont = iconMark ? icons : smallBold;
        p.setFont(markFont);
        p.setPen(markColour);
        p.drawText(dot, Qt::AlignCenter, mark);
        if (!last) {
            QColor line = c.divider;
            // The line takes the colour of the step it leaves, not of the one it leads to.
            if (step.status == u"DONE") line = withAlpha(kWfTimelineGreen, 0.45);
            if (step.status == u"REJECTED") line = withAlpha(c.error, 0.45);
            p.setPen(QPen(line, 1.5));
            const qreal x = kWfRailWidth / 2.0;
            // Keeps 4 px clear of both dots: for a step at 0 with a height of 60 it runs from 26
            // to 74, and the next dot begins at 78.
            p.drawLine(QPointF(x, y + kWfDot + 4), QPointF(x, y + height + kWfStepGap - 4));
        }

        // The name and the status tag.
        const QString label = workflowStepStatusLabel(step.status);
        // Measured before the name is drawn, because the name gets what the tag leaves; it stays 0
        // for a status without a label.
        int tagWidth = 0;
        if (!label.isEmpty()) {
            QFont tagFont = tiny;
            tagFont.setWeight(QFont::DemiBold);
            // 12 px of padding, 6 on either side of the centred label.
            tagWidth = QFontMetrics(tagFont).horizontalAdvance(label) + 12;
            const QRect tag(width() - tagWidth, y + 2, tagWidth, kWfDot - 4);
            QColor fg = c.onSurfaceVariant, bg = c.surfaceContainerHighest;
            if (step.status == u"DONE") {
                fg = kWfTimelineGreen;
                bg = withAlpha(kWfTimelineGreen, 0.12);
            } else if (step.status == u"REJECTED") {
                fg = c.error;
                bg = kWfTagPaleRed;
            } else if (step.status == u"CURRENT") {
                fg = c.primary;
                bg = withAlpha(kWfTagBlue, 0.55);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(tag, 2, 2);
            p.setPen(fg);
            p.setFont(tagFont);
            p.drawText(tag, Qt::AlignCenter, label);
        }
        p.setFont(nameFont);
        p.setPen(c.onSurface);
        const QFontMetrics nm(nameFont);
        const int nameWidth = contentWidth - tagWidth - 8;
        p.drawText(QRect(contentLeft, y, nameWidth, kWfDot), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedShownLine(nm, step.name.isEmpty() ? QStringLiteral("节点") : step.name,
                                   Qt::ElideRight, nameWidth));

        // The approvers.
        int row = y + qMax(kWfDot, nm.height());
        const QFontMetrics sm(small);
        const QFontMetrics tm(tiny);
        for (const WorkflowApprover& a : step.approvers) {
            row += kWfApproverGap;
            const QString shownName = a.nickname.isEmpty() ? QStringLiteral("待定") : a.nickname;
            const QRectF avatar(contentLeft, row, kWfAvatar, kWfAvatar);
            // The key is trimmed as in loadAvatars. An unknown URL, a pending load and a failed
            // one all give a null image and so the initial.
            const QImage picture = images_.value(a.avatar.trimmed());
            if (!picture.isNull()) {
                AppAvatar::paintCover(p, avatar, picture, kWfAvatar / 2.0);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(kWfAvatarBlue);
                p.drawEllipse(avatar);
                p.setPen(Qt::white);
                p.setFont(tiny);
                // A character outside the basic plane, such as an emoji, takes two QChars, and
                // cutting it in half would draw a broken glyph. The fallback name keeps at(0)
                // valid.
                p.drawText(avatar, Qt::AlignCenter, shownName.left(shownName.at(0).isHighSurrogate() ? 2 : 1));
            }

            const QString action = workflowApproverActionLabel(a.action, a.tag);
            const int actionWidth = QFontMetrics(smallBold).horizontalAdvance(action);
            p.setFont(smallBold);
            p.setPen(toneColour(workflowApproverActionTone(a.action, a.tag), c));
            p.drawText(QRect(width() - actionWidth, row, actionWidth, sm.height()), Qt::AlignRight, action);

            const int left = contentLeft + kWfAvatar + 8;
            const int textWidth = approverTextWidth(a, width(), smallBold);
            int line = row;
            p.setFont(small);
            p.setPen(c.onSurface);
            // Elided to one line, since the height calculation allows the nickname exactly one.
            p.drawText(QRect(left, line, textWidth, sm.height()), Qt::AlignLeft,
                       elidedShownLine(sm, a.nickname.isEmpty() ? QStringLiteral("待定审批人") : a.nickname,
                                       Qt::ElideRight, textWidth));
            line += sm.height();
            p.setPen(kWfTimelineGrey);
            if (!a.comment.isEmpty()) {
                line += 2;  // the comment's own view lies here (placeComments)
                // The approver's index comes from its address in the list, so `a` has to stay a
                // reference; a copy would give a meaningless difference.
                if (AppFullText* comment = commentView(i, int(&a - step.approvers.constData())))
                    line += comment->heightForWidth(qMax(1, textWidth));
            }
            if (!a.time.isEmpty()) {
                line += 2;
                p.setFont(tiny);
                p.drawText(QRect(left, line, textWidth, tm.height()), Qt::AlignLeft, a.time);
                line += tm.height();
            }
            // A short text column still leaves room for the whole avatar before the next approver.
            row = qMax(row + kWfAvatar, line);
        }
        y += height + (last ? 0 : kWfStepGap);
    }
}

}  // namespace orvane

#include "moc_workflow_approval_timeline.cpp"
