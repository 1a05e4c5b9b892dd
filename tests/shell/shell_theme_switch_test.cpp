// Every section built before a theme switch looks as one built in the new theme: the shell's
// pages are built in the light theme, the application switches to dark and back (at the
// smallest and at the default window), and after each switch every page is compared with the
// same page of a shell built afresh in that theme.
#include "shell_fixture.h"

#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/ui_snapshot.h"
#include "support/layout_guard.h"

#include <QStackedWidget>

using namespace shell_test;

namespace {

const std::vector<DesktopSection> kEverySection{DesktopSection::chats,         DesktopSection::contacts,
                                                DesktopSection::company,       DesktopSection::notifications,
                                                DesktopSection::favorites,     DesktopSection::workflow,
                                                DesktopSection::profile};

QWidget* pageOf(DesktopShell& shell, DesktopSection section) {
    const QString name = section == DesktopSection::chats ? QStringLiteral("chatsSection")
                                                          : QStringLiteral("section_") + desktopSectionName(section);
    return shell.findChild<QWidget*>(name);
}

// Loads that fail at once (the endpoints are offline) have shown their failure.
void settle(QWidget* page) {
    drainEvents(10);
    waitUntil(
        [page] {
            for (auto* spinner : page->findChildren<AppProgressSpinner*>())
                if (spinner->isVisibleTo(page)) return false;
            return true;
        },
        3000);
    drainEvents(5);
}

}  // namespace

TEST_F(ShellTest, EveryPageBuiltBeforeAThemeSwitchLooksAsOneBuiltInTheNewTheme) {
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")) qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
    make();
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    show();
    std::vector<Conversation> list;
    for (int i = 0; i < 4; ++i) list.push_back(conversation(QString::number(i), QStringLiteral("会话 %1").arg(i), i));
    feed(list);
    realtimeSink->add(RealtimeState::connected);
    for (DesktopSection section : kEverySection) {
        container->set(desktopSectionProvider, section);
        settle(window.get());
    }
    for (const QSize& size : layout_guard::windowSizes()) {
        for (const AppTheme* target : {&AppTheme::dark(), &AppTheme::light()}) {
            const QString variant = QStringLiteral("%1x%2-%3")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(target->isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
            window->resize(size);
            theme.apply(*target);
            // Each page as the switch left it, shown in its place (a section built afresh on
            // every entry keeps its last page until it is entered again).
            std::vector<layout_guard::Look> switched;
            for (DesktopSection section : kEverySection) {
                QWidget* page = pageOf(*shell, section);
                ASSERT_NE(page, nullptr) << desktopSectionName(section).toStdString();
                static_cast<QStackedWidget*>(page->parentWidget())->setCurrentWidget(page);
                settle(page);
                switched.push_back(layout_guard::lookOf(page));
            }
            QWidget freshWindow;
            freshWindow.resize(window->size());
            auto* fresh = new DesktopShell(*container, sections, DesktopShellHooks{}, &freshWindow);
            auto* layout = new QHBoxLayout(&freshWindow);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(fresh);
            freshWindow.show();
            for (size_t i = 0; i < kEverySection.size(); ++i) {
                const QString name = desktopSectionName(kEverySection[i]);
                container->set(desktopSectionProvider, kEverySection[i]);
                QWidget* page = pageOf(*fresh, kEverySection[i]);
                ASSERT_NE(page, nullptr) << name.toStdString();
                settle(page);
                const layout_guard::Look built = layout_guard::lookOf(page);
                const QStringList leftovers = layout_guard::themeLeftovers(switched[i], built);
                // Both kept for a person to look at.
                switched[i].shot.save(ui_test::snapshotDir() +
                                      QStringLiteral("/theme-switch-%1-%2-switched.png").arg(name, variant));
                built.shot.save(ui_test::snapshotDir() + QStringLiteral("/theme-switch-%1-%2-fresh.png").arg(name, variant));
                EXPECT_TRUE(leftovers.isEmpty()) << variant.toStdString() << " " << name.toStdString() << ":\n"
                                                 << leftovers.join(QLatin1Char('\n')).toStdString();
            }
            delete fresh;
            drainEvents();
        }
    }
}
