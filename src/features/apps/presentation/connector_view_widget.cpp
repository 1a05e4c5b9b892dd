/*
 * Turns a ConnectorView into widgets and the user's input back into a ConnectorAction for the
 * callback. setView derives schema_ and draft_ from the view, then rebuild picks one of four
 * bodies and builds it from scratch. Edits go through storeValue into draft_, which is what a
 * later rebuild and emitAction read, so the field widgets are not the source of truth. Form
 * buttons pass through emitAction, which may validate and collects values, while taps on skills,
 * rows and chips go straight to reportAction. Handlers and coroutines hold a QPointer to the view,
 * since it can be gone by the time they run.
 */
#include "features/apps/presentation/connector_view_widget.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_date_time_picker.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_transient_bar.h"
#include "core/widgets/app_dialog_buttons.h"
#include "domain/chat/markdown_plain_text.h"
#include "features/apps/presentation/connector_view_parts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QUrl>

namespace orvane {

namespace {

constexpr int kWorkspaceCardMaxWidth = 720;
constexpr int kWorkspaceSkillLimit = 6;
constexpr int kSelectHeight = 40;
constexpr int kTextareaMinLines = 3;
constexpr int kTextareaMaxLines = 5;

QString jsonText(const Json& object, const char* key) { return json::readString(object, key); }

// The kind is matched without regard to case, and an unknown or missing one falls back to the
// primary colour. The tint is stronger on a dark theme, 0.22 against 0.10.
QColor noticeTint(const Json& block, const AppTheme& theme) {
    const QString kind = json::firstText(block, {"kind", "level"}).toLower();
    const QColor base = kind == u"warning" || kind == u"warn"   ? QColor(0xF5, 0x9E, 0x0B)
                        : kind == u"error" || kind == u"danger" ? theme.colors().error
                        : kind == u"success"                    ? QColor(0x10, 0xB9, 0x81)
                                                                : theme.colors().primary;
    return withAlpha(base, theme.isDark() ? 0.22 : 0.10);
}

// The object name in the selector limits the style to the frame itself; a bare QFrame rule would
// also put the border on labels inside, because QLabel is a QFrame. The layout is a QVBoxLayout,
// and callers rely on that when they cast it to add nested layouts.
QFrame* boxFrame(QWidget* parent, const AppTheme& theme, std::optional<QColor> fill = std::nullopt, bool border = true) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("connectorBox"));
    frame->setStyleSheet(QStringLiteral("QFrame#connectorBox { background: %1; border: %2; border-radius: 10px; }")
                             .arg(fill.value_or(theme.colors().surface).name(QColor::HexArgb),
                                  border ? QStringLiteral("1px solid ") + theme.colors().divider.name(QColor::HexArgb)
                                         : QStringLiteral("none")));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    return frame;
}

// The colour goes into the palette, which leaves the style sheet free for callers such as the
// badges that set a background. The label has no parent until a layout takes it.
QLabel* styledLabel(const QString& text, const AppTheme& theme, AppTextRole role, const QColor& color) {
    QLabel* label = plainLabel(text);
    label->setWordWrap(true);
    label->setFont(theme.font(role));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A frameless scroll area that shows the page's own background.
QScrollArea* transparentScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("connectorViewScroll"));  // the view scrolls in it
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QString blockText(const Json& block) { return json::firstText(block, {"value", "text", "content"}); }

// Returns an empty list when "items" is not an array and skips entries that are not objects, so
// callers may read keys without checking. Positions in the result can therefore differ from those
// in the JSON.
std::vector<Json> blockItems(const Json& block) {
    std::vector<Json> items;
    const Json& value = json::valueAt(block, "items");
    if (!value.is_array()) return items;
    for (const Json& item : value)
        if (item.is_object()) items.push_back(item);
    return items;
}

QString pickerPlaceholder(const QString& type) {
    if (type == u"date") return QStringLiteral("请选择日期");
    if (type == u"time") return QStringLiteral("请选择时间");
    return QStringLiteral("请选择日期时间");
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Reads hours and minutes and ignores the rest: "09:05:30" gives 9:05. Only the first two
// characters of the minutes count, so a suffix after them does no harm. Text without a colon, a
// part that is not a number, or a time out of range such as "25:10" gives nullopt.
std::optional<QTime> leadingTime(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2) return std::nullopt;
    bool okHours = false, okMinutes = false;
    const int hours = parts[0].trimmed().toInt(&okHours);
    const int minutes = parts[1].trimmed().left(2).toInt(&okMinutes);
    if (!okHours || !okMinutes) return std::nullopt;
    const QTime time(hours, minutes);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

QCoro::Task<bool> confirmUrlInDialog(QWidget* parent, QString host) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("打开外部链接"),
                                QStringLiteral("即将在浏览器中打开：%1").arg(host), QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text keeps markup in the host from being rendered, as the default format would detect
    // and interpret it.
    box->setTextFormat(Qt::PlainText);
    QPushButton* openButton = box->addButton(QStringLiteral("打开"), QMessageBox::AcceptRole);
    QPushButton* cancelButton = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    styleDialogButtons(cancelButton, openButton);
    // The button is read when it is clicked: the box's result code of a custom button is not
    // its role.
    auto opened = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [opened, openButton](QAbstractButton* clicked) { *opened = clicked == openButton; });
    // The box deletes itself on close, so after this point only the shared flag is read, not the
    // box or its buttons. Closing the dialog without a click leaves the flag false and counts as a
    // refusal.
    const int result = co_await awaitDialog(box);
    co_return result != kDialogGone && *opened;
}

}  // namespace

ConnectorPickers ConnectorPickers::dialogs() {
    ConnectorPickers pickers;
    pickers.pickDate = &pickAppDate;
    // The third argument tells whether the time is the second step of a date and time choice; this
    // dialog has no use for it and drops it.
    pickers.pickTime = [](QWidget* parent, QTime initial, bool) { return pickAppTime(parent, initial); };
    return pickers;
}

ConnectorViewWidget::ConnectorViewWidget(std::shared_ptr<const ConnectorView> view, OnAction onAction,
                                         bool allowWorkspace, bool enabled, QWidget* parent)
    : QWidget(parent),
      onAction_(std::move(onAction)),
      allowWorkspace_(allowWorkspace),
      enabled_(enabled),
      pickers_(ConnectorPickers::dialogs()) {
    // The layout has to exist before setView, because rebuild adds the body to it.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    setView(std::move(view));
}

ConnectorViewWidget::~ConnectorViewWidget() = default;

// Replaces the shown view and rebuilds everything below it. A null view becomes an empty one, so
// view_ can be dereferenced everywhere else. When `allowWorkspace` is not given, the current
// setting stays.
void ConnectorViewWidget::setView(std::shared_ptr<const ConnectorView> view,
                                  std::optional<bool> allowWorkspace, bool keepDraft) {
    const bool allow = allowWorkspace.value_or(allowWorkspace_);
    // Compares pointers, not contents: an equal view in a new object is still rebuilt. A null view
    // never takes this exit, which is how the constructor gets its first body.
    if (view && view == view_ && allow == allowWorkspace_) return;
    allowWorkspace_ = allow;
    view_ = view ? std::move(view) : std::make_shared<const ConnectorView>();
    schema_ = adaptConnectorFormSchema(view_->blocks, view_->inputs);
    // The old draft is taken out before the new one is seeded, since both live in draft_.
    const Json typed = std::move(draft_);
    draft_ = connectorStartingDraft(schema_.inputs);
    // Typed values survive only for ids the new schema still has. With a draft of name and phone
    // and new inputs name and city, name keeps its typed value, phone is dropped and city has
    // whatever the starting draft gave it.
    if (keepDraft && typed.is_object()) {
        for (const Json& input : schema_.inputs) {
            const std::string id = jsonText(input, "id").toStdString();
            if (const Json* value = json::findPresent(typed, id)) draft_[id] = *value;
        }
    }
    // Old messages belong to the previous inputs. The rebuild comes last because the builders read
    // view_, schema_ and draft_.
    messages_ = ViewInputMessages();
    rebuild();
}

// Switches the existing controls without a rebuild, so focus, cursor and scroll position are kept.
void ConnectorViewWidget::setInteractive(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    applyEnabled();
}

bool ConnectorViewWidget::event(QEvent* event) {
    const bool result = QWidget::event(event);
    const QEvent::Type type = event->type();
    // A switch of the application's theme reaches a widget with a palette of its own as a
    // style change only.
    if ((type == QEvent::ParentChange || type == QEvent::PaletteChange || type == QEvent::StyleChange ||
         type == QEvent::Show) &&
        content_ &&
        AppTheme::isDarkFor(this) != builtDark_) {
        rebuild();
    }
    return result;
}

void ConnectorViewWidget::rebuild() {
    builtDark_ = AppTheme::isDarkFor(this);
    // These containers point into the old body and must be emptied before the builders fill them
    // again.
    fields_.clear();
    errorLabels_.clear();
    formControls_.clear();
    // Deletion is deferred because a rebuild can start inside a click handler of a widget in this
    // body, when onAction_ answers by calling setView; deleting at once would destroy the sender
    // during its own signal.
    if (content_) content_->deleteLater();
    body_ = chooseConnectorBody(*view_, schema_, allowWorkspace_);
    QWidget* built = nullptr;
    switch (body_) {
    case ConnectorBody::Loading: built = buildLoading(); break;
    case ConnectorBody::Notice: built = buildNotice(); break;
    case ConnectorBody::Form: built = buildForm(); break;
    case ConnectorBody::Workspace: built = buildWorkspace(); break;
    }
    content_ = built;
    layout_->addWidget(built);
    // The builders create controls enabled, so the current state is applied once they are
    // registered.
    applyEnabled();
}

QWidget* ConnectorViewWidget::buildLoading() {
    const AppTheme& theme = AppTheme::of(this);
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->addStretch();
    row->addWidget(new AppProgressSpinner(18, 2));
    row->addWidget(styledLabel(QStringLiteral("加载中…"), theme, AppTextRole::BodyMedium, theme.colors().onSurfaceVariant));
    row->addStretch();
    return box;
}

// The title is left out when blank, but the message line is always there, with a "no content" text
// in place of a blank one. The stretches above and below centre the text.
QWidget* ConnectorViewWidget::buildNotice() {
    const AppTheme& theme = AppTheme::of(this);
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addStretch();
    const QString title = view_->title.trimmed();
    if (!title.isEmpty()) {
        QLabel* label = styledLabel(title, theme, AppTextRole::TitleMedium, theme.colors().onSurface);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    const QString message = view_->message.trimmed();
    QLabel* text = styledLabel(message.isEmpty() ? QStringLiteral("暂无内容") : message, theme, AppTextRole::BodySmall,
                               theme.colors().onSurfaceVariant);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return box;
}

// Builds the widget for one block, chosen by its "type", and calls itself for the children of a
// section. An unknown type yields nullptr, so each caller must test the result before adding it to
// a layout.
QWidget* ConnectorViewWidget::buildBlock(const Json& block) {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const QString kind = jsonText(block, "type");
    QPointer<ConnectorViewWidget> self(this);
    auto tapAction = [self](const Json& object) {
        if (self) self->reportAction(object);
    };
    if (kind == u"text" || kind == u"markdown" || kind == u"notice") {
        const bool notice = kind == u"notice";
        // A notice is told apart by its tinted fill and has no border; text and markdown get the
        // plain bordered box.
        QFrame* box = boxFrame(this, theme, notice ? std::optional<QColor>(noticeTint(block, theme)) : std::nullopt, !notice);
        const QString text = kind == u"markdown" ? aiReplyToPlainText(blockText(block)) : blockText(block);
        // An empty markdown block stays empty, whatever the converter would make of empty text.
        box->layout()->addWidget(styledLabel(kind == u"markdown" && blockText(block).isEmpty() ? QString() : text, theme,
                                             AppTextRole::BodyMedium, c.onSurface));
        return box;
    }
    if (kind == u"divider") {
        auto* rule = new QFrame(this);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name(QColor::HexArgb)));
        return rule;
    }
    if (kind == u"section") {
        QFrame* box = boxFrame(this, theme);
        const QString title = jsonText(block, "title");
        if (!title.trimmed().isEmpty()) box->layout()->addWidget(styledLabel(title, theme, AppTextRole::TitleMedium, c.onSurface));
        const Json& nested = json::valueAt(block, "blocks");
        if (nested.is_array()) {
            // A child that is not an object or has an unknown type is skipped, and the rest of the
            // section is still shown.
            for (const Json& child : nested) {
                if (!child.is_object()) continue;
                if (QWidget* w = buildBlock(child)) box->layout()->addWidget(w);
            }
        }
        return box;
    }
    if (kind == u"keyValue" || kind == u"kv") {
        QFrame* box = boxFrame(this, theme);
        for (const Json& item : blockItems(block)) {
            auto* row = new QHBoxLayout();
            row->addWidget(styledLabel(json::firstText(item, {"label", "key"}), theme, AppTextRole::BodySmall,
                                       c.onSurfaceVariant), 1);
            QLabel* value = styledLabel(json::firstText(item, {"value", "text"}), theme, AppTextRole::BodyMedium, c.onSurface);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(value);
            // addLayout is not part of QLayout, hence the cast; boxFrame guarantees the type.
            static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
        }
        return box;
    }
    if (kind == u"profile") {
        QFrame* box = boxFrame(this, theme);
        auto* row = new QHBoxLayout();
        // A missing name and an empty one differ: without either key the dash is shown, while a
        // present but empty name leaves the line blank and gives the avatar "A" to work with.
        const QString name = json::findPresent(block, "title") || json::findPresent(block, "name")
                                 ? json::firstText(block, {"title", "name"})
                                 : QStringLiteral("—");
        auto* avatar = new AppAvatar(name.isEmpty() ? QStringLiteral("A") : name,
                                     json::firstText(block, {"avatarUrl", "avatar"}).trimmed(), 40,
                                     withAlpha(c.primary, 0.6), true);
        avatar->setObjectName(QStringLiteral("connectorProfileAvatar"));
        row->addWidget(avatar, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout();
        column->addWidget(styledLabel(name, theme, AppTextRole::TitleMedium, c.onSurface));
        const QString subtitle = jsonText(block, "subtitle");
        if (!subtitle.isEmpty()) column->addWidget(styledLabel(subtitle, theme, AppTextRole::BodySmall, c.onSurfaceVariant));
        const QString badge = connectorTrimmedText(block, "badge");
        if (!badge.isEmpty()) {
            QLabel* label = styledLabel(badge, theme, AppTextRole::LabelSmall, c.primary);
            label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; padding: 1px 6px;")
                                     .arg(withAlpha(c.primary, 0.12).name(QColor::HexArgb)));
            label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            // Aligned, the badge's own narrow maximum does not cap the column: the name and
            // the owner's line keep the row's width.
            column->addWidget(label, 0, Qt::AlignLeft);
        }
        row->addLayout(column, 1);
        static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
        return box;
    }
    if (kind == u"actionGrid") {
        // A skill may wrap its action in a nested "action" object, which is then what gets
        // reported. If that key is missing or holds something other than an object, the skill
        // itself serves as the action.
        return new ConnectorSkillGrid(blockItems(block), [tapAction](const Json& skill) {
            const Json* nested = json::findPresent(skill, "action");
            tapAction(nested && nested->is_object() ? *nested : skill);
        }, this);
    }
    if (kind == u"list") {
        // The row object is reported as it is, matching the list block, which decides from the
        // same object whether a row can be tapped.
        return new ConnectorListBlock(blockItems(block), tapAction, this);
    }
    if (kind == u"messageHistory") {
        QFrame* box = boxFrame(this, theme);
        for (const Json& item : blockItems(block)) {
            box->layout()->addWidget(styledLabel(jsonText(item, "role") == u"user" ? QStringLiteral("我") : QStringLiteral("助手"),
                                                 theme, AppTextRole::BodySmall, c.onSurfaceVariant));
            box->layout()->addWidget(styledLabel(json::firstText(item, {"text", "content"}), theme, AppTextRole::BodyMedium,
                                                 c.onSurface));
            const QString time = json::firstText(item, {"time", "sendTime"}).trimmed();
            if (!time.isEmpty()) box->layout()->addWidget(styledLabel(time, theme, AppTextRole::BodySmall, c.onSurfaceVariant));
        }
        return box;
    }
    return nullptr;
}

// Builds the caption, the field and a hidden error label for one input, and registers the field
// and the error label under the input's id. storeValue, refreshErrors and pick later find them by
// that id, so ids need to be unique within a form.
QWidget* ConnectorViewWidget::buildInput(const Json& input) {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const QString id = jsonText(input, "id");
    const QString type = jsonText(input, "type");
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QString caption = json::findPresent(input, "label") ? jsonText(input, "label") : id;
    // Only the JSON value true counts; the text "true" or the number 1 does not. The star is just
    // a mark, and nothing is enforced here.
    const bool required = json::valueAt(input, "required") == Json(true);
    QLabel* label = styledLabel(caption + (required ? QStringLiteral(" *") : QString()), theme, AppTextRole::LabelLarge,
                                c.onSurface);
    column->addWidget(label);
    // The draft comes before the input's own value, so a rebuild after a theme change shows what
    // the user had entered.
    const Json* drafted = json::findPresent(draft_, id.toStdString());
    const QString current = drafted ? json::textOf(*drafted) : jsonText(input, "value");
    // An input is enabled unless the key is exactly false, so a missing key means enabled.
    const bool inputEnabled = json::valueAt(input, "isEnabled") != Json(false);
    QPointer<ConnectorViewWidget> self(this);
    QWidget* field = nullptr;
    if (type == u"select") {
        QList<AppSelectOption> options;
        const Json& list = json::valueAt(input, "options");
        if (list.is_array()) {
            for (const Json& option : list) {
                if (!option.is_object()) continue;
                const QString value = jsonText(option, "value");
                // An option without a value could not be told from no choice at all, since an
                // empty value shows the placeholder. One without a label shows its value.
                if (value.isEmpty()) continue;
                options.append({value, json::findPresent(option, "label") ? jsonText(option, "label") : value});
            }
        }
        const QString placeholder = json::findPresent(input, "placeholder") ? jsonText(input, "placeholder") : QStringLiteral("请选择");
        auto* select = new AppSelect(current.isEmpty() ? QVariant() : QVariant(current), options,
                                     [self, id](const QVariant& value) {
                                         if (self) self->storeValue(id, value.toString().toStdString());
                                     },
                                     placeholder, true, kSelectHeight, std::nullopt,
                                     theme.isDark() ? theme.fieldFill() : QColor(Qt::white));
        field = select;
    } else if (type == u"date" || type == u"time" || type == u"datetime") {
        auto* button = new QPushButton(box);
        button->setObjectName(QStringLiteral("connectorPickerField"));
        const QString placeholder = json::findPresent(input, "placeholder") ? jsonText(input, "placeholder") : pickerPlaceholder(type);
        button->setText(current.isEmpty() ? placeholder : current);
        button->setProperty("placeholderShown", current.isEmpty());
        const char32_t glyph = type == u"date" ? AppIcons::kCalendar : AppIcons::kClock;
        button->setToolTip(QString::fromUcs4(&glyph, 1));
        button->setStyleSheet(QStringLiteral("QPushButton#connectorPickerField { text-align: left; padding: 8px 10px; "
                                             "border: 1px solid %1; border-radius: 8px; color: %2; background: %3; }")
                                  .arg(c.outlineVariant.name(QColor::HexArgb),
                                       (current.isEmpty() ? c.onSurfaceVariant : c.onSurface).name(QColor::HexArgb),
                                       theme.fieldFill().name(QColor::HexArgb)));
        // Captures the id and not the input, because schema_ can be replaced before the click;
        // pick looks the input up again.
        connect(button, &QPushButton::clicked, this, [self, id] {
            if (self) self->openPicker(id);
        });
        field = button;
    } else {
        const QString placeholder = jsonText(input, "placeholder");
        // -1 stands for no limit, which is also the result for text that does not parse. A
        // fractional number is cut towards zero, so 10.7 allows 10 characters.
        const qint64 maxLength = [&] {
            const Json* raw = json::findPresent(input, "maxLength");
            if (!raw) return qint64(-1);
            if (raw->is_number()) return qint64(raw->get<double>());
            return json::parseIntText(json::textOf(*raw)).value_or(-1);
        }();
        if (type == u"textarea") {
            auto* edit = new QPlainTextEdit(box);
            edit->setPlainText(current);
            edit->setPlaceholderText(placeholder);
            // The box is between three and five text lines high, plus 16 for its margins: a line
            // spacing of 20 gives 76 to 116. Longer text scrolls inside.
            const int line = edit->fontMetrics().lineSpacing();
            edit->setMinimumHeight(line * kTextareaMinLines + 16);
            edit->setMaximumHeight(line * kTextareaMaxLines + 16);
            // Connected after the initial text is set, so showing a value does not write it to the
            // draft.
            connect(edit, &QPlainTextEdit::textChanged, this, [self, id, edit, maxLength] {
                if (!self) return;
                QString text = edit->toPlainText();
                // QPlainTextEdit has no length limit of its own. Setting the shortened text emits
                // textChanged again, and that nested call stores the value, so the outer one
                // returns without storing. With a limit of 5, "abcdef" is cut and the nested call
                // stores "abcde". The cursor is moved because setPlainText puts it back at the
                // start.
                if (maxLength >= 0 && text.size() > maxLength) {
                    text.truncate(qsizetype(maxLength));
                    edit->setPlainText(text);
                    edit->moveCursor(QTextCursor::End);
                    return;
                }
                self->storeValue(id, text.toStdString());
            });
            field = edit;
        } else {
            auto* edit = new QLineEdit(current, box);
            edit->setPlaceholderText(placeholder);
            // The minimum is taken in 64 bits before the cast, so a huge limit cannot overflow
            // int; 32767 is the default limit of QLineEdit.
            if (maxLength >= 0) edit->setMaxLength(int(std::min<qint64>(maxLength, 32767)));
            if (type == u"number") {
                // Allows an optional minus, digits and at most one point, so "1.2.3" and "1e5"
                // cannot be typed. Unfinished entries such as "-" or "3." do pass and reach the
                // draft as text.
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral(R"(-?[0-9]*\.?[0-9]*)")), edit));
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            } else {
                const QString keyboard = jsonText(input, "inputType").toLower();
                // These hints steer an on-screen keyboard; they do not check what is entered.
                if (keyboard == u"tel" || keyboard == u"phone") edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
                if (keyboard == u"email") edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
                if (keyboard == u"url") edit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
            }
            // textEdited fires for the user's edits only, not for text set by code.
            connect(edit, &QLineEdit::textEdited, this, [self, id](const QString& text) {
                if (self) self->storeValue(id, text.toStdString());
            });
            field = edit;
        }
    }
    // applyEnabled reads this property to combine the input's own state with that of the whole
    // view.
    field->setProperty("inputEnabled", inputEnabled);
    // The picker button keeps its name because its style sheet selects by it.
    field->setObjectName(field->objectName().isEmpty() ? QStringLiteral("connectorField") : field->objectName());
    column->addWidget(field);
    fields_.insert(id, field);
    formControls_.append(field);
    QLabel* error = styledLabel(QString(), theme, AppTextRole::BodySmall, c.error);
    error->hide();
    column->addWidget(error);
    errorLabels_.insert(id, error);
    return box;
}

// Builds either a column of choice cards or a wrapping row of buttons. Each click handler carries
// the position of its action among the object entries of view_->actions; emitAction filters the
// list in the same way, and the two filters must stay alike. With an object, a string and an
// object, the second button has position 1 and means the third entry.
QWidget* ConnectorViewWidget::buildActionRow() {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    std::vector<Json> actions;
    for (const Json& action : view_->actions)
        if (action.is_object()) actions.push_back(action);
    bool allCallbacks = true;
    for (const Json& action : actions) allCallbacks = allCallbacks && isConnectorCallback(action);
    QPointer<ConnectorViewWidget> self(this);
    // Cards are used when there is nothing to fill in and the user picks between two or more
    // callbacks. A single action, any input or any action of another sort leads to ordinary
    // buttons.
    if (schema_.inputs.empty() && actions.size() > 1 && allCallbacks) {
        auto* column = new QWidget(this);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        for (size_t i = 0; i < actions.size(); ++i) {
            const char32_t chevron = AppIcons::kChevronRight;
            auto* card = new QPushButton(plainActionText(connectorActionLabel(actions[i])), column);
            card->setObjectName(QStringLiteral("connectorChoiceCard"));
            card->setProperty("chevron", QString::fromUcs4(&chevron, 1));
            card->setFont(theme.font(AppTextRole::TitleMedium));
            card->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 14px; border: 1px solid %1; "
                                               "border-radius: 10px; background: %2; color: %3; }")
                                    .arg(c.outlineVariant.name(QColor::HexArgb), c.surface.name(QColor::HexArgb),
                                         c.onSurface.name(QColor::HexArgb)));
            connect(card, &QPushButton::clicked, this, [self, i] {
                // true marks the click as a choice, which emitAction passes on to the builder of
                // the display text.
                if (self) self->emitAction(int(i), true);
            });
            layout->addWidget(card);
            formControls_.append(card);
        }
        return column;
    }
    auto* row = new ConnectorWrapRow(this);
    for (size_t i = 0; i < actions.size(); ++i) {
        auto* button = new QPushButton(plainActionText(connectorActionLabel(actions[i])));
        const QString style = json::findPresent(actions[i], "style") ? jsonText(actions[i], "style").toLower() : QStringLiteral("default");
        button->setObjectName(QStringLiteral("connectorButton"));
        button->setProperty("buttonStyle", style);
        // "primary" fills the button and uses the fill as its border, "danger" colours the text
        // and border, and any other style looks like the default.
        const QString fill = style == u"primary" ? c.primary.name(QColor::HexArgb) : QStringLiteral("transparent");
        const QString text = style == u"primary" ? c.onPrimary.name(QColor::HexArgb)
                             : style == u"danger" ? c.error.name(QColor::HexArgb)
                                                  : c.onSurface.name(QColor::HexArgb);
        const QString border = style == u"primary" ? fill : (style == u"danger" ? c.error : c.outline).name(QColor::HexArgb);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 7px 16px; border-radius: 8px; background: %1; color: %2; "
                                             "border: 1px solid %3; } QPushButton:disabled { color: %4; border-color: %4; }")
                                  .arg(fill, text, border, c.outlineVariant.name(QColor::HexArgb)));
        connect(button, &QPushButton::clicked, this, [self, i] {
            if (self) self->emitAction(int(i), false);
        });
        row->addWidget(button);
        // Registered so that applyEnabled turns the button off with the rest of the form.
        formControls_.append(button);
    }
    return row;
}

// Stacks title, message, blocks, inputs and actions in one scrolling page, leaving out a blank
// title or message and blocks without a widget. The final stretch keeps a short form at the top.
QWidget* ConnectorViewWidget::buildForm() {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    auto* scroll = transparentScrollArea(this);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    if (!view_->title.trimmed().isEmpty()) column->addWidget(styledLabel(view_->title, theme, AppTextRole::TitleMedium, c.onSurface));
    if (!view_->message.trimmed().isEmpty())
        column->addWidget(styledLabel(view_->message, theme, AppTextRole::BodySmall, c.onSurfaceVariant));
    for (const Json& block : visibleConnectorBlocks(schema_.blocks))
        if (QWidget* w = buildBlock(block)) column->addWidget(w);
    for (const Json& input : schema_.inputs) column->addWidget(buildInput(input));
    if (!view_->actions.empty()) column->addWidget(buildActionRow());
    column->addStretch();
    scroll->setWidget(page);
    return scroll;
}

// Builds the start page: a header with a greeting, an introduction, a card of skills and a row of
// chips. Skills come from both the visible blocks and the view's actions, and the card or the chip
// row is left out when it would be empty. No inputs are shown here, so taps go to reportAction
// without validation.
QWidget* ConnectorViewWidget::buildWorkspace() {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const Json visible = visibleConnectorBlocks(schema_.blocks);
    std::vector<Json> skills = collectConnectorSkills(visible, view_->actions);
    const std::vector<Json> chips = collectConnectorChips(view_->actions);
    QPointer<ConnectorViewWidget> self(this);

    auto* scroll = transparentScrollArea(this);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    // The view's message serves as the greeting; without one the greeting is made from the title,
    // and without a title a general text is used.
    QString greeting = view_->message.trimmed();
    if (greeting.isEmpty()) {
        greeting = view_->title.trimmed().isEmpty() ? QStringLiteral("你好，我是你的AI助手")
                                                    : QStringLiteral("你好，我是") + view_->title.trimmed();
    }
    auto* header = new QHBoxLayout();
    const char32_t headerGlyph = AppIcons::kPuzzle;
    QLabel* icon = new QLabel(QString::fromUcs4(&headerGlyph, 1));
    QFont iconFont(AppTheme::iconFontFamily());
    iconFont.setPixelSize(18);
    icon->setFont(iconFont);
    header->addWidget(icon);
    header->addWidget(styledLabel(QStringLiteral("工作台"), theme, AppTextRole::TitleMedium, c.onSurface));
    QLabel* greetingLabel = styledLabel(greeting, theme, AppTextRole::BodySmall, c.onSurfaceVariant);
    greetingLabel->setObjectName(QStringLiteral("connectorGreeting"));
    header->addWidget(greetingLabel, 1);
    column->addLayout(header);
    auto* rule = new QFrame(page);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name(QColor::HexArgb)));
    column->addWidget(rule);

    QFrame* intro = boxFrame(page, theme);
    QLabel* badge = styledLabel(QStringLiteral("AI"), theme, AppTextRole::LabelSmall, c.onPrimary);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; padding: 1px 6px;").arg(c.primary.name(QColor::HexArgb)));
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    intro->layout()->addWidget(badge);
    intro->layout()->addWidget(styledLabel(QStringLiteral("需要我协助处理什么？"), theme, AppTextRole::TitleMedium, c.onSurface));
    intro->layout()->addWidget(styledLabel(QStringLiteral("选择一项能力，或直接描述你要处理的事项。"), theme,
                                           AppTextRole::BodySmall, c.onSurfaceVariant));
    column->addWidget(intro);

    if (!skills.empty()) {
        // Cut before the count label is made, so the number matches the tiles: 9 skills show 6
        // tiles and a count of 6.
        if (skills.size() > size_t(kWorkspaceSkillLimit)) skills.resize(kWorkspaceSkillLimit);
        QFrame* card = boxFrame(page, theme);
        card->setMaximumWidth(kWorkspaceCardMaxWidth);
        auto* title = new QHBoxLayout();
        title->addWidget(styledLabel(QStringLiteral("常用能力"), theme, AppTextRole::TitleMedium, c.onSurface), 1);
        QLabel* count = styledLabel(QString::number(skills.size()) + QStringLiteral(" 项"), theme, AppTextRole::BodySmall,
                                    c.onSurfaceVariant);
        count->setObjectName(QStringLiteral("connectorSkillCount"));
        title->addWidget(count);
        static_cast<QVBoxLayout*>(card->layout())->addLayout(title);
        card->layout()->addWidget(new ConnectorSkillGrid(skills, [self](const Json& skill) {
            // The grid and the chips are not in formControls_, so applyEnabled does not reach
            // them. Their handlers test enabled_ at the time of the tap, and a disabled view
            // ignores it.
            if (!self || !self->enabled_) return;
            const Json* nested = json::findPresent(skill, "action");
            self->reportAction(nested && nested->is_object() ? *nested : skill);
        }, card));
        auto* centre = new QHBoxLayout();
        // The card's stretch factor gives it the width up to its maximum of 720, and the side
        // stretches share the rest: at 900 available, 90 on each side.
        centre->addStretch();
        centre->addWidget(card, 100);
        centre->addStretch();
        column->addLayout(centre);
    }
    if (!chips.empty()) {
        auto* row = new ConnectorWrapRow(page);
        for (const Json& chip : chips) {
            auto* button = new QPushButton(plainActionText(connectorChipLabel(chip)));
            button->setObjectName(QStringLiteral("connectorChip"));
            button->setStyleSheet(QStringLiteral("QPushButton { padding: 5px 14px; border-radius: 14px; background: %1; "
                                                 "color: %2; border: 1px solid %3; }")
                                      .arg(c.surface.name(QColor::HexArgb), c.onSurfaceVariant.name(QColor::HexArgb),
                                           c.outlineVariant.name(QColor::HexArgb)));
            // The chip is captured by value because the list it comes from ends with this method.
            connect(button, &QPushButton::clicked, this, [self, chip] {
                if (self && self->enabled_) self->reportAction(chip);
            });
            row->addWidget(button);
        }
        column->addWidget(row);
    }
    column->addStretch();
    scroll->setWidget(page);
    return scroll;
}

// A control is on when both the view and its own input allow it, so enabling the view does not
// wake an input marked as disabled. Action buttons lack the property and count as allowed.
// AppSelect is switched through its own setter.
void ConnectorViewWidget::applyEnabled() {
    for (const QPointer<QWidget>& control : formControls_) {
        if (!control) continue;
        const bool own = control->property("inputEnabled").isValid() ? control->property("inputEnabled").toBool() : true;
        const bool on = enabled_ && own;
        if (auto* select = qobject_cast<AppSelect*>(control.data())) {
            select->setSelectEnabled(on);
        } else {
            control->setEnabled(on);
        }
    }
}

// Every edit lands here. Changing a field removes its own error message at once, without checking
// the new value; messages of other fields stay until the next validation. The kept entries are
// copied into a fresh set, and the labels are refreshed only if a message was dropped.
void ConnectorViewWidget::storeValue(const QString& inputId, const Json& value) {
    draft_[inputId.toStdString()] = value;
    if (messages_.contains(inputId)) {
        ViewInputMessages kept;
        for (const auto& [id, message] : messages_.entries())
            if (id != inputId) kept.insert(id, message);
        messages_ = kept;
        refreshErrors();
    }
}

// Goes through all labels, so a field whose message is gone is cleared and hidden in the same
// pass.
void ConnectorViewWidget::refreshErrors() {
    for (auto it = errorLabels_.begin(); it != errorLabels_.end(); ++it) {
        const QString message = messages_.value(it.key());
        it.value()->setText(message);
        it.value()->setVisible(!message.isEmpty());
    }
}

void ConnectorViewWidget::reportAction(const Json& actionObject) {
    if (!onAction_) return;
    // The copy keeps the callable alive if the handler destroys this view. Callers should not
    // touch members after this call for the same reason.
    const OnAction callback = onAction_;
    callback(ConnectorAction::fromJson(actionObject));
}

// Handles a click on a form button or choice card: checks the draft, collects the values, and
// reports the action with them and a display text. A disabled view or a position outside the list
// does nothing.
void ConnectorViewWidget::emitAction(int position, bool asChoice) {
    if (!enabled_) return;
    std::vector<Json> actions;
    for (const Json& action : view_->actions)
        if (action.is_object()) actions.push_back(action);
    if (position < 0 || size_t(position) >= actions.size()) return;
    const Json& action = actions[size_t(position)];
    // Only callbacks are held back by invalid input; other actions are reported whatever the
    // fields contain. The new result replaces messages_ even when it is empty, which clears errors
    // from an earlier try.
    if (isConnectorCallback(action)) {
        Json inputs = Json::array();
        for (const Json& input : schema_.inputs) inputs.push_back(input);
        messages_ = validateViewInputs(inputs, draft_);
        refreshErrors();
        if (!messages_.isEmpty()) return;
    }
    const Json values = collectConnectorValues(schema_.inputs, draft_);
    Json all = Json::array();
    for (const Json& a : actions) all.push_back(a);
    const QString display = buildConnectorDisplayText(action, position, asChoice, schema_.inputs, values, all);
    reportAction(connectorEmittedAction(action, values, display));
}

void ConnectorViewWidget::openPicker(const QString& inputId) {
    // A click handler cannot wait for a coroutine, so the task is started and left to finish by
    // itself.
    fireAndForget(pick(inputId), QStringLiteral("connector picker"));
}

// Runs the date and time dialogs for one input and stores the result as text. The id is taken by
// value because the coroutine outlives the call that started it. The view can be deleted during
// each wait, so `self` is tested after every co_await before any member is used, and a cancelled
// dialog leaves the draft unchanged.
QCoro::Task<void> ConnectorViewWidget::pick(QString inputId) {
    if (!enabled_) co_return;
    const Json* found = nullptr;
    for (const Json& input : schema_.inputs)
        if (jsonText(input, "id") == inputId) found = &input;
    if (!found || json::valueAt(*found, "isEnabled") == Json(false)) co_return;
    // Copied because `found` points into schema_, which setView may replace while a dialog is
    // open. The pickers are copied below so that their callables outlive the view.
    const Json input = *found;
    const QString type = jsonText(input, "type");
    const Json* drafted = json::findPresent(draft_, inputId.toStdString());
    const QString current = drafted ? json::textOf(*drafted) : jsonText(input, "value");
    QPointer<ConnectorViewWidget> self(this);
    const ConnectorPickers pickers = pickers_;
    QString picked;
    if (type == u"time") {
        // Without a readable time in the field, the dialog starts at the current one.
        const QTime initial = leadingTime(current).value_or(QTime::currentTime());
        const auto time = co_await pickers.pickTime(this, initial, false);
        if (!self || !time) co_return;
        picked = twoDigits(time->hour()) + QLatin1Char(':') + twoDigits(time->minute());
    } else {
        const QDateTime parsed = json::parseDateTime(current.trimmed());
        const QDate today = QDate::currentDate();
        const QDate first(2000, 1, 1), last(today.year() + 10, 1, 1);
        QDate initial = parsed.isValid() ? parsed.date() : today;
        // An old or far-off value would lie outside the range given to the dialog: one from 1995
        // opens at the first day allowed.
        initial = std::clamp(initial, first, last);
        const auto date = co_await pickers.pickDate(this, initial, first, last);
        if (!self || !date) co_return;
        // Padded with zeros to a fixed width, so month 3 and day 7 become "03" and "07".
        const QString day = QStringLiteral("%1-%2-%3").arg(date->year(), 4, 10, QLatin1Char('0')).arg(twoDigits(date->month()), twoDigits(date->day()));
        // The second step asks for the time. Nothing has been stored yet, so cancelling here also
        // discards the date just chosen. Seconds are not asked for and are written as 00.
        if (type == u"datetime") {
            const QTime initialTime = parsed.isValid() ? parsed.time() : QTime::currentTime();
            const auto time = co_await pickers.pickTime(this, initialTime, true);
            if (!self || !time) co_return;
            picked = day + QLatin1Char(' ') + twoDigits(time->hour()) + QLatin1Char(':') + twoDigits(time->minute()) +
                     QStringLiteral(":00");
        } else {
            picked = day;
        }
    }
    storeValue(inputId, picked.toStdString());
    // The button is looked up now and not before the dialogs, as a rebuild in the meantime may
    // have replaced it.
    if (auto* button = qobject_cast<QPushButton*>(fields_.value(inputId))) {
        button->setText(picked);
        button->setProperty("placeholderShown", false);
    }
}

// Two views count as the same form when state and title match and their adapted inputs have the
// same ids and types in the same order. Labels, options and values may differ. Views without
// inputs are never the same form, even if all else is equal.
bool isSameConnectorForm(const ConnectorView& a, const ConnectorView& b) {
    if (a.normalizedState() != b.normalizedState() || a.title != b.title) return false;
    const ConnectorFormSchema first = adaptConnectorFormSchema(a.blocks, a.inputs);
    const ConnectorFormSchema second = adaptConnectorFormSchema(b.blocks, b.inputs);
    if (first.inputs.empty() || first.inputs.size() != second.inputs.size()) return false;
    for (size_t i = 0; i < first.inputs.size(); ++i) {
        if (jsonText(first.inputs[i], "id") != jsonText(second.inputs[i], "id") ||
            jsonText(first.inputs[i], "type") != jsonText(second.inputs[i], "type"))
            return false;
    }
    return true;
}

// Opens a link after the user agrees. `confirm` and `open` can be supplied by the caller; when
// empty, the dialog above and the system's browser are used. A null context is allowed: a refused
// link then shows no message, and the question is asked without a parent.
QCoro::Task<void> openConnectorUrl(QWidget* context, ConnectorAction action,
                                   std::function<QCoro::Task<bool>(QWidget*, const QString&)> confirm,
                                   std::function<void(const QUrl&)> open) {
    const QUrl url(action.url(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        if (context) showTransientBar(context, QStringLiteral("无法打开链接"), AppTheme::of(context).colors().error);
        co_return;
    }
    if (!confirm) confirm = &confirmUrlInDialog;
    // Lets the code after the wait tell a context that was destroyed from one that was null to
    // begin with.
    const QPointer<QWidget> guard(context);
    const bool agreed = co_await confirm(context, url.host());
    // A screen that went away meanwhile opens nothing.
    if (!agreed || (context && !guard)) co_return;
    if (open) {
        open(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

}  // namespace orvane

#include "moc_connector_view_widget.cpp"
