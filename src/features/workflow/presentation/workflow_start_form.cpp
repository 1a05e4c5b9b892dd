/*
 * Shows the start form for one company's approvals and sends the request, on a stack of pages for
 * loading, failure, no templates, choosing and the form itself. The template subscription drives
 * it: onTemplates picks the page, ensureSelection keeps or picks the template, selectTemplate
 * makes the field controllers and buildForm the rows that edit them. Typed text is read back from
 * the controllers and title_, so controllers must exist before rows. submit checks the required
 * fields and hands copies to the coroutine runSubmit, which touches the form again only if it
 * still exists.
 */
#include "features/workflow/presentation/workflow_start_form.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_launch_pane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {


QLabel* formLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // template names and labels come from the server
    label->setText(text);
    return label;
}

// The application's sheet colours every label, so a tint goes into the label's own sheet.
void formTint(QLabel* label, QColor AppColors::*role) { setThemedTextColor(label, role); }

// For a fixed colour that is no theme role. QColor::name() gives "#rrggbb", so an alpha value in
// the colour is dropped.
void formTint(QLabel* label, const QColor& colour) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

// A field row: the label (a red "*" first when required), the input under it, the field's
// message (hidden until it has one) and a thin line.
QWidget* startFieldRow(const QString& label, bool required, QWidget* input, QWidget* parent, QLabel** error) {
    // The caller gets the message label through `error` and decides when it shows; the row owns
    // it, so the pointer is good only as long as the row.
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(2);
    if (required) {
        auto* star = formLabel(QStringLiteral("*"), row);
        formTint(star, &AppColors::error);
        caption->addWidget(star);
    }
    auto* text = formLabel(label, row);
    QFont font = text->font();
    font.setWeight(QFont::Medium);
    text->setFont(font);
    caption->addWidget(text);
    caption->addStretch();
    layout->addLayout(caption);
    // The input arrives with another parent; as a child of the row it is deleted together with it
    // when the rows are rebuilt.
    input->setParent(row);
    layout->addWidget(input);
    *error = formLabel({}, row);
    (*error)->setObjectName(QStringLiteral("workflowFieldError"));
    (*error)->setWordWrap(true);
    formTint(*error, &AppColors::error);
    (*error)->hide();
    layout->addWidget(*error);
    layout->addWidget(companyDivider(row));
    return row;
}

}  // namespace

StartCompanyWorkflowForm::StartCompanyWorkflowForm(ProviderContainer& container, WorkflowStartDraft draft,
                                                   Callbacks callbacks, QWidget* parent)
    : QWidget(parent), container_(container), draft_(std::move(draft)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("startCompanyWorkflowForm"));
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The pages are added in the order loading, failure, empty, choosing, form. showState uses the
    // state's number as the page index, so a page inserted or moved here needs the same change in
    // Shown.
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new AppProgressSpinner(24, 2, std::nullopt, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* failed = new QWidget(stack_);
    auto* failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch();
    failure_ = formLabel({}, failed);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    formTint(failure_, &AppColors::error);
    failedLayout->addWidget(failure_);
    retry_ = new QPushButton(QStringLiteral("重试"), failed);
    retry_->setProperty("variant", "text");
    // In a dialog an auto-default button can be pressed by Enter typed in another field, which
    // would start a reload by accident.
    retry_->setAutoDefault(false);
    connect(retry_, &QPushButton::clicked, this, [this] { reloadTemplates(); });
    failedLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    failedLayout->addStretch();
    stack_->addWidget(failed);

    auto* empty = new QWidget(stack_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    emptyTitle_ = formLabel(draft_.companyName + QStringLiteral("暂无可用审批表单"), empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setFont(theme.font(AppTextRole::TitleMedium));
    emptyLayout->addWidget(emptyTitle_);
    auto* hint = formLabel(QStringLiteral("默认请假/报销等会自动下发，请稍后重试或联系管理员配置"), empty);
    hint->setAlignment(Qt::AlignCenter);
    formTint(hint, kCompanyGrey);
    emptyLayout->addWidget(hint);
    auto* back = new QPushButton(QStringLiteral("返回"), empty);
    back->setProperty("variant", "text");
    connect(back, &QPushButton::clicked, this, [this] {
        // The callbacks are optional, and calling an empty std::function throws, so each one is
        // tested before its call.
        if (callbacks_.onCancel) callbacks_.onCancel();
    });
    emptyLayout->addWidget(back, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    stack_->addWidget(empty);

    auto* choosing = new QWidget(stack_);
    auto* choosingLayout = new QVBoxLayout(choosing);
    choosingLayout->addWidget(new AppProgressSpinner(24, 2, std::nullopt, choosing), 0, Qt::AlignCenter);
    stack_->addWidget(choosing);

    formPage_ = new QWidget(stack_);
    auto* page = new QVBoxLayout(formPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* chrome = new QWidget(formPage_);
    chrome->setFixedHeight(52);
    auto* chromeRow = new QHBoxLayout(chrome);
    chromeRow->setContentsMargins(8, 0, 8, 0);
    auto* backButton = makeAppIconButton(AppIcons::kChevronRight, QStringLiteral("返回"), chrome);
    backButton->setObjectName(QStringLiteral("workflowFormBack"));
    // There is one chevron glyph for both directions: the right-pointing one is turned by 180
    // degrees to point left.
    backButton->setIcon(AppIcon::icon(AppIcons::kChevronRight, 16, colors.onSurfaceVariant).pixmap(16).transformed(
        QTransform().rotate(180)));
    auto* caption = formLabel(QStringLiteral("发起审批"), chrome);
    caption->setFont(theme.font(AppTextRole::TitleMedium));
    auto* close = makeAppIconButton(AppIcons::kX, QStringLiteral("关闭"), chrome);
    close->setObjectName(QStringLiteral("workflowFormClose"));
    for (QToolButton* b : {backButton, close})
        connect(b, &QToolButton::clicked, this, [this] {
            if (callbacks_.onCancel) callbacks_.onCancel();
        });
    chromeRow->addWidget(backButton);
    chromeRow->addWidget(caption);
    chromeRow->addStretch();
    chromeRow->addWidget(close);
    page->addWidget(chrome);
    page->addWidget(companyDivider(formPage_));
    // One of the two template lists failed: the form offers what the other brought and says so.
    partial_ = new QWidget(formPage_);
    auto* partialRow = new QHBoxLayout(partial_);
    partialRow->setContentsMargins(24, 8, 24, 0);
    partialText_ = formLabel({}, partial_);
    partialText_->setWordWrap(true);
    formTint(partialText_, &AppColors::error);
    partialRow->addWidget(partialText_, 1);
    partialRetry_ = new QPushButton(QStringLiteral("重试"), partial_);
    partialRetry_->setProperty("variant", "text");
    partialRetry_->setAutoDefault(false);
    connect(partialRetry_, &QPushButton::clicked, this, [this] { reloadTemplates(); });
    partialRow->addWidget(partialRetry_);
    partial_->hide();
    page->addWidget(partial_);

    auto* scroll = new QScrollArea(formPage_);
    scroll->setObjectName(QStringLiteral("workflowFormScroll"));
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* scrollBody = new QWidget(scroll);
    auto* scrollLayout = new QVBoxLayout(scrollBody);
    scrollLayout->setContentsMargins(24, 20, 24, 20);
    auto* card = new QFrame(scrollBody);
    card->setObjectName(QStringLiteral("workflowFormCard"));
    // The id selector keeps the border on the card. A bare declaration would be inherited by the
    // labels and inputs inside it and frame each of them.
    card->setStyleSheet(QStringLiteral("#workflowFormCard { border: 1px solid %1; border-radius: 8px; }")
                            .arg(colors.divider.name()));
    // Together with the minimum set near the end of the constructor this keeps the card between
    // 420 and 720 wide.
    card->setMaximumWidth(720);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(4);
    templateName_ = formLabel({}, card);
    templateName_->setAlignment(Qt::AlignCenter);
    QFont headline = theme.font(AppTextRole::TitleLarge);
    headline.setWeight(QFont::DemiBold);
    templateName_->setFont(headline);
    cardLayout->addWidget(templateName_);
    companyName_ = formLabel(draft_.companyName, card);
    companyName_->setAlignment(Qt::AlignCenter);
    companyName_->setFont(theme.font(AppTextRole::BodySmall));
    formTint(companyName_, kCompanyGrey);
    cardLayout->addWidget(companyName_);
    change_ = new QPushButton(QStringLiteral("更换审批单"), card);
    change_->setProperty("variant", "text");
    change_->setObjectName(QStringLiteral("workflowChangeTemplate"));
    connect(change_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onChangeTemplate) callbacks_.onChangeTemplate();
    });
    cardLayout->addWidget(change_, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(8);
    cardLayout->addWidget(companyDivider(card));
    title_ = new QLineEdit(card);
    title_->setObjectName(QStringLiteral("workflowTitleField"));
    title_->setFrame(false);
    makeCompactField(title_);
    title_->setMinimumHeight(40);
    title_->setPlaceholderText(QStringLiteral("请输入审批标题"));
    cardLayout->addWidget(startFieldRow(QStringLiteral("审批标题"), true, title_, card, &titleError_));
    // Typing takes the message away at once, without checking the field again; submit does the
    // next check. The label is the connection's context, so the connection ends with it.
    connect(title_, &QLineEdit::textChanged, titleError_, [label = titleError_] { label->hide(); });
    // Stays empty until a template is chosen; buildForm fills it, and refills it on each later
    // choice. The title row above is not part of it and survives a change of template.
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    cardLayout->addLayout(rows_);
    errorLabel_ = formLabel({}, card);
    errorLabel_->setObjectName(QStringLiteral("workflowFormError"));
    errorLabel_->setWordWrap(true);
    formTint(errorLabel_, &AppColors::error);
    errorLabel_->hide();
    cardLayout->addSpacing(8);
    cardLayout->addWidget(errorLabel_);
    scrollLayout->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    scrollLayout->addStretch();
    scroll->setWidget(scrollBody);
    page->addWidget(scroll, 1);
    page->addWidget(companyDivider(formPage_));
    auto* bottom = new QWidget(formPage_);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 10, 16, 10);
    bottomRow->addStretch();
    submit_ = new AppPrimaryButton(QStringLiteral("提交"), [this] { submit(); }, AppIcons::kSend, 120, bottom);
    submit_->setObjectName(QStringLiteral("workflowSubmit"));
    bottomRow->addWidget(submit_);
    page->addWidget(bottom);
    stack_->addWidget(formPage_);
    card->setMinimumWidth(420);

    // Subscribing comes last because onTemplates writes to widgets of several pages, which must
    // all exist by the first value.
    subscriptions_.push_back(container_.watch(companyScopeWorkflowTemplatesProvider(draft_.companyId), this,
                                              [this](const AsyncValue<QList<WorkflowTemplate>>& value) {
                                                  onTemplates(value);
                                              }));
}

StartCompanyWorkflowForm::~StartCompanyWorkflowForm() = default;

// Null for a key the current template lacks. The pointer goes stale when buildForm makes new rows,
// so callers should not keep it.
WorkflowFormControl* StartCompanyWorkflowForm::fieldControl(const QString& key) const { return controls_.value(key); }

// Only the failure and empty pages have a text to report; the other states give an empty string.
QString StartCompanyWorkflowForm::stateText() const {
    if (shown_ == Shown::Error) return failure_->text();
    if (shown_ == Shown::Empty) return emptyTitle_->text();
    return {};
}

// The number of the state is the page's index in stack_, see the order in the constructor.
void StartCompanyWorkflowForm::showState(Shown state) {
    shown_ = state;
    stack_->setCurrentIndex(int(state));
}

// isHidden() looks at the widget's own flag. isVisible() would also be false while the form page
// or the whole window is not on screen, and the text would be lost then.
QString StartCompanyWorkflowForm::partialFailureText() const {
    return partial_->isHidden() ? QString() : partialText_->text();
}

// Only marks the provider's value as outdated; the result comes back through the subscription into
// onTemplates, for both retry buttons.
void StartCompanyWorkflowForm::reloadTemplates() {
    container_.invalidate(companyScopeWorkflowTemplatesProvider(draft_.companyId));
}

// Maps each provider value to a page. The order of the tests matters: a running reload must not
// disturb an open form, an error wins over an older value that may come with it, and only then is
// the list looked at. The error page merely covers the form: chosen_, the title and the
// controllers stay, so a later good list brings back what was typed if the template is still
// offered.
void StartCompanyWorkflowForm::onTemplates(const AsyncValue<QList<WorkflowTemplate>>& value) {
    // Runs before the early return below, so that the button is also disabled while a reload goes
    // on behind the open form.
    partialRetry_->setEnabled(!value.isLoading());
    if (value.isLoading() && (shown_ == Shown::Form || shown_ == Shown::Choosing)) return;  // keep the form
    // Asked only for a usable list, since a full failure has its own page. An empty text hides the
    // strip again after a reload that went well.
    const QString partial = value.hasValue() && !value.hasError()
                                ? workflowPartialTemplatesText(container_, draft_.companyId)
                                : QString();
    partialText_->setText(partial);
    partial_->setVisible(!partial.isEmpty());
    if (value.hasError()) {
        failure_->setText(companyErrorText(value.error()));
        showState(Shown::Error);
        return;
    }
    const QList<WorkflowTemplate>* list = value.valueOrNull();
    if (!list) {
        showState(Shown::Loading);
        return;
    }
    // Stored before the selection, because the queued first choice reads templates_ when it runs,
    // not the list that came with this call.
    templates_ = *list;
    if (templates_.isEmpty()) {
        showState(Shown::Empty);
        return;
    }
    ensureSelection(templates_);
    // The first choice is only queued at this point, so the choosing page stands in until the
    // timer calls back into this method.
    if (!chosen_) {
        showState(Shown::Choosing);
        return;
    }
    // With a single template there is nothing to change to.
    change_->setVisible(templates_.size() > 1);
    showState(Shown::Form);
}

// Has three outcomes: the chosen template is still in the list and nothing visible changes, no
// choice was made yet and one is queued, or the chosen one is gone and is replaced at once. For
// the first list [A, B] and a draft with template B, B is queued; if a later reload brings only
// [A], the form switches to A with a message.
void StartCompanyWorkflowForm::ensureSelection(const QList<WorkflowTemplate>& list) {
    if (list.isEmpty()) return;
    // Compared by id alone. chosen_ stays the copy picked earlier and is not swapped for the
    // reloaded one, so it keeps matching the rows on screen.
    if (chosen_) {
        for (const WorkflowTemplate& t : list) {
            if (t.id != chosen_->id) continue;
            // Still offered: everything typed stays; only missing fields get a controller.
            for (const WorkflowFormField& field : chosen_->form)
                if (!controllers_.contains(field.key))
                    controllers_.insert(field.key, new WorkflowFieldController({}, this));
            return;
        }
    }
    // The first template is the fallback when the draft names none, or names one that this
    // company's list does not have.
    WorkflowTemplate candidate = list.first();
    if (draft_.workflowTemplate && !draft_.workflowTemplate->id.isEmpty()) {
        for (const WorkflowTemplate& t : list)
            if (t.id == draft_.workflowTemplate->id) candidate = t;
    }
    // The flag is never reset, so the first choice is queued once, even if several lists arrive
    // before the timer fires.
    if (!scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, [this, candidate] {
            selectTemplate(candidate, false);
            // Runs the stored list through the same path again; chosen_ is set now, so it ends on
            // the form page, or replaces the template if a newer list has already dropped it.
            onTemplates(AsyncValue<QList<WorkflowTemplate>>::data(templates_));
        });
        return;
    }
    // Without this a second list arriving before the timer would read the name of a template not
    // chosen yet.
    if (!chosen_) return;  // the first choice is still due
    // The chosen template went away with a reload: the typed title stays, the form says so.
    const QString gone = chosen_->name;
    // The message has to follow the selection, because selectTemplate clears the error. The name
    // was copied before for a similar reason: chosen_ is overwritten there.
    selectTemplate(candidate, true);
    setError(QStringLiteral("审批表单「%1」已不可用，已换为「%2」，请重新填写").arg(gone, candidate.name));
}

// Makes `chosen` the current template with fresh controllers, then rebuilds the rows. Each field
// starts with the draft's value for its key, or empty when the draft has none. That holds for a
// replacement template too: text typed into the old fields is dropped, and the draft's values
// apply again wherever the keys match.
void StartCompanyWorkflowForm::selectTemplate(const WorkflowTemplate& chosen, bool keepTitle) {
    // Deleted later rather than now, since the old rows still use these controllers until
    // buildForm clears them.
    for (WorkflowFieldController* c : std::as_const(controllers_)) c->deleteLater();
    controllers_.clear();
    for (const WorkflowFormField& field : chosen.form)
        controllers_.insert(field.key, new WorkflowFieldController(draft_.initialValues.value(field.key), this));
    chosen_ = chosen;
    // Even with keepTitle a blank title is filled again. A draft title of "  " trims to nothing,
    // so a template named "Leave" gives the title "Leave"; a draft title "Trip" would win over the
    // name.
    if (!keepTitle || title_->text().trimmed().isEmpty()) {
        const QString title = draft_.title.trimmed();
        title_->setText(title.isEmpty() ? chosen.name : title);
    }
    setError({});
    buildForm();
}

// Expects controllers_ to be filled for chosen_ already, as each control is built around its
// field's controller. The controllers belong to the form and not to the rows, so the text does not
// depend on the widgets made here.
void StartCompanyWorkflowForm::buildForm() {
    clearCompanyLayout(rows_);
    // Both maps point into the rows just cleared and must not keep their entries.
    controls_.clear();
    fieldErrors_.clear();
    if (!chosen_) return;
    templateName_->setText(chosen_->name);
    QWidget* card = templateName_->parentWidget();
    for (const WorkflowFormField& field : chosen_->form) {
        auto* control = new WorkflowFormControl(field, controllers_.value(field.key), card);
        control->setObjectName(QStringLiteral("workflowField_") + field.key);
        controls_.insert(field.key, control);
        QLabel* error = nullptr;
        rows_->addWidget(startFieldRow(field.label, field.required, control, card, &error));
        fieldErrors_.insert(field.key, error);
        // The label is the context object, so a controller that outlives its row no longer calls
        // into a deleted label.
        if (WorkflowFieldController* c = controllers_.value(field.key))
            connect(c, &WorkflowFieldController::textChanged, error, [error] { error->hide(); });
    }
}

// An empty text clears the error and hides its label. error_ is held apart from the label because
// submit also sets it while the label stays hidden.
void StartCompanyWorkflowForm::setError(const QString& text) {
    error_ = text;
    errorLabel_->setText(text);
    errorLabel_->setVisible(!text.isEmpty());
}

// Hides the messages but leaves their texts; submit writes a new text before it shows one again.
void StartCompanyWorkflowForm::clearFieldErrors() {
    titleError_->hide();
    for (QLabel* label : std::as_const(fieldErrors_)) label->hide();
}

// Does nothing before a template is chosen or while a request is running, so a second click cannot
// start the approval twice. Checks first, and sends only when no required field is blank; spaces
// alone count as blank.
void StartCompanyWorkflowForm::submit() {
    if (!chosen_ || submitting_) return;
    // Every required field left empty says so at the field; the form scrolls to the first.
    clearFieldErrors();
    QStringList missing;
    QLabel* first = nullptr;
    // The text is counted even when there is no label to show it on, so a missing label cannot let
    // an incomplete form through.
    const auto mark = [&](QLabel* label, const QString& text) {
        missing << text;
        if (!label) return;
        label->setText(text);
        label->show();
        if (!first) first = label;
    };
    if (title_->text().trimmed().isEmpty()) mark(titleError_, QStringLiteral("请填写审批标题"));
    for (const WorkflowFormField& field : chosen_->form) {
        if (!field.required) continue;
        WorkflowFieldController* c = controllers_.value(field.key);
        // A field without a controller has no text to send and counts as empty.
        if (!c || c->text().trimmed().isEmpty()) mark(fieldErrors_.value(field.key), QStringLiteral("请填写") + field.label);
    }
    if (!missing.isEmpty()) {
        // The title is checked before the fields, which follow in form order. With a blank title
        // and a blank required field "天数", missing holds "请填写审批标题" and "请填写天数", and error_ takes
        // the former.
        error_ = missing.first();
        errorLabel_->hide();  // the messages stand at their fields
        if (!first) return;
        // Scrolls to the whole row, not just the message, so that the caption and the input come
        // into view with it.
        QWidget* row = first->parentWidget();
        // The new message changes the layout first; scroll once it has settled.
        QTimer::singleShot(0, scroll_, [scroll = QPointer<QScrollArea>(scroll_), row = QPointer<QWidget>(row)] {
            if (scroll && row) scroll->ensureWidgetVisible(row, 0, 24);
        });
        return;
    }
    // Set before the coroutine starts; runSubmit resets it once the request has ended, whether it
    // succeeded or failed.
    submitting_ = true;
    setError({});
    submit_->setLabel(QStringLiteral("提交中…"));
    submit_->setEnabled(false);
    QList<WorkflowFormValue> values;
    // Optional fields are sent as well, with an empty text when nothing was entered, so the values
    // match the template's fields one for one and in order.
    for (const WorkflowFormField& field : chosen_->form) {
        WorkflowFieldController* c = controllers_.value(field.key);
        values.append({field.key, field.label, c ? c->text().trimmed() : QString()});
    }
    // The template and title go along as copies: a reload during the request may replace chosen_,
    // and the user may go on typing, without changing what is sent.
    fireAndForget(runSubmit(QPointer<StartCompanyWorkflowForm>(this), std::move(values), *chosen_,
                            title_->text().trimmed()),
                  QStringLiteral("StartCompanyWorkflowForm.submit"));
}

// Static in style: it works through the guarded pointer instead of `this`, since the form can be
// closed while the request runs. All parameters are values and live in the coroutine's frame
// across the wait.
QCoro::Task<void> StartCompanyWorkflowForm::runSubmit(QPointer<StartCompanyWorkflowForm> self,
                                                      QList<WorkflowFormValue> values, WorkflowTemplate chosen,
                                                      QString title) {
    // Everything needed from the form for the request is fetched before the wait, while the form
    // is known to exist.
    auto repository = self->container_.read(workflowRepositoryProvider);
    const QString companyId = self->draft_.companyId;
    std::optional<WorkflowInstance> started;
    std::exception_ptr failure;
    try {
        auto request = repository->start(std::move(values), companyId, std::move(chosen), std::move(title));
        started = co_await std::move(request);
    } catch (...) {
        // Kept for later so that success and failure share the check and the button reset below.
        failure = std::current_exception();
    }
    // Must stay the first step after the wait; with the form gone there is nobody to tell, and the
    // result is dropped.
    if (!self) co_return;
    self->submitting_ = false;
    self->submit_->setLabel(QStringLiteral("提交"));
    self->submit_->setEnabled(true);
    if (failure) {
        // The title and the fields are left as typed, so the user can submit again.
        self->setError(companyErrorText(failure));
        co_return;
    }
    // Comes last, as the callback may close the form; no member is used after it. Without a
    // failure `started` holds the new instance, so it can be dereferenced.
    if (self->callbacks_.onSubmitted) self->callbacks_.onSubmitted(*started);
}

}  // namespace orvane

#include "moc_workflow_start_form.cpp"
