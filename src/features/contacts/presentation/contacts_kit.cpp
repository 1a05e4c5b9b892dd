/*
 * Builds the labels, divider, scrolling column and info rows of the contacts screens and runs
 * their server actions one at a time. contactLabel sets text as given, while contactTextLabel cuts
 * it to a number of lines; ContactInfoRow puts one of each side by side. runContactOperation is a
 * coroutine that may resume after its owner is destroyed, so it follows the owner through a
 * QPointer and touches the busy flag only while that is set.
 */
#include "features/contacts/presentation/contacts_kit.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMaxColumnWidth = 640;
constexpr int kMargin = 32;

}  // namespace

QLabel* contactLabel(const QString& text, QWidget* parent, int pixelSize, bool bold) {
    auto* l = plainLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    if (bold) font.setWeight(QFont::DemiBold);
    l->setFont(font);
    return l;
}

AppElidedLabel* contactTextLabel(const QString& text, QWidget* parent, int pixelSize, int maxLines, bool bold) {
    auto* l = new AppElidedLabel(text, parent, maxLines);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    if (bold) font.setWeight(QFont::DemiBold);
    l->setFont(font);
    return l;
}

QFrame* contactDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The flag is set before the first suspension, so a second click during the await ends at the
// first check, without a redraw or a second operation. A failure is caught here, so the flag is
// cleared on that path too.
QCoro::Task<void> runContactOperation(QWidget* owner, bool* busy, std::function<void()> redraw,
                                      std::function<QCoro::Task<void>()> operation) {
    if (*busy) co_return;
    QPointer<QWidget> self(owner);
    *busy = true;
    redraw();
    try {
        co_await operation();
    } catch (const std::exception& error) {
        // The owner may have been destroyed during the await; the bar needs it both as its place
        // and for the theme colour.
        if (self) showTransientBar(self, actionErrorText(error), AppTheme::of(self).colors().error);
    }
    if (!self) co_return;  // `busy` and `redraw` went with it
    *busy = false;
    redraw();
}

QVBoxLayout* addPanelColumn(QWidget* panel, QVBoxLayout* outer) {
    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* columnHost = new QWidget(page);
    columnHost->setMaximumWidth(kMaxColumnWidth);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch(1);
    // On a page 1000 wide, 936 remain inside the margins; the column stops at 640 and each stretch
    // takes about 148. On a page 500 wide, the 1000 to 1 weight gives the column nearly all of the
    // 436.
    pageLayout->addWidget(columnHost, 1000);  // as wide as allowed, centred by the stretches
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    return column;
}

// A value of blanks only counts as empty, so "  " shows the same placeholder as "".
ContactInfoRow::ContactInfoRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent),
      label_(label),
      value_(value.trimmed().isEmpty() ? QStringLiteral("未设置") : value.trimmed()) {
    setMinimumHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* key = contactLabel(label_, this, 12);
    key->setFixedWidth(kLabelWidth);
    setThemedTextColor(key, &AppColors::onSurfaceVariant);
    // The signature and the announcement take two lines, the rest one; the label cuts what the
    // server sends to those lines before laying anything out.
    const bool twoLines = label == QStringLiteral("个性签名") || label == QStringLiteral("群公告");
    AppElidedLabel* text = contactTextLabel(value_, this, 14, twoLines ? 2 : 1);
    // Takes back the text the label really holds, so value() agrees with what was kept after the
    // cut.
    value_ = text->fullText();
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(key, 0, Qt::AlignTop);
    row->addWidget(text, 1);
}

// A null context shows nothing, so callers may pass a guarded pointer whose widget is gone.
void showContactMessage(QWidget* context, const QString& text) {
    if (context) showTransientBar(context, text, AppTheme::of(context).colors().notice);
}

}  // namespace orvane

#include "moc_contacts_kit.cpp"
